/*
 * Encodes small generated videos with the writer, walks the resulting bytes with the dump reader
 * and compares what comes out with the references the encoder returns beside the file. `decode` is
 * the shared path: it gathers the reported frames, and the tests set its pictures, palettes,
 * rectangles and sound against `SmkEncoded`. Other tests read the header and unpack the trees
 * directly, to show that a fixture really reaches the case it stands for. Cut and altered copies
 * are walked as well. The game's videos are written to a temporary folder and read back, and their
 * titles are checked dot by dot against the font.
 */
#include "tools/writers/smk_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/writers/smk_dump.h"
#include "video/smk_trees.h"

namespace {

// `pictures` and `palettes` grow by one entry per reported frame, so an index means the same frame
// in both; `rects` is one text for the whole file.
struct Decoded {
  int ok = 0;
  SmkDumpResult res;
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<SmkPalette> palettes;
  std::string rects;
};

// Copies what each callback is given, so that it can be compared once the walk is over. After a
// failed walk `ok` is 0 and the frames reported so far remain.
Decoded decode(const std::vector<uint8_t>& file) {
  Decoded d;
  d.ok = smk_dump_walk(file.data(), file.size(), &d.res, [&d](const SmkDumpFrame& f) {
    d.pictures.emplace_back(f.picture, f.picture + static_cast<size_t>(f.width) * f.height);
    SmkPalette p;
    std::copy(f.palette, f.palette + 768, p.begin());
    d.palettes.push_back(p);
    // One line per rectangle: frame, x, y, width, height. It must match the format of
    // `smk_rects_text` exactly, since the two are compared as plain text.
    for (const SmkRect& r : f.rects)
      d.rects += std::to_string(f.index) + " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                 std::to_string(r.width) + " " + std::to_string(r.height) + "\n";
  });
  return d;
}

TEST(SmkWriter, EveryFixtureDecodesToItsReference) {
  for (const std::string& name : smk_fixture_names()) {
    SmkVideoSource src = smk_fixture(name);
    ASSERT_GT(src.width, 0u) << name;
    SmkEncoded enc = smk_encode(src);
    Decoded d = decode(enc.file);
    ASSERT_EQ(d.ok, 1) << name;
    EXPECT_EQ(d.pictures, enc.pictures) << name;
    EXPECT_EQ(d.palettes, enc.palettes) << name;
    for (int n = 0; n < 7; ++n) EXPECT_EQ(d.res.pcm[n], enc.pcm[n]) << name << " track " << n;
    std::string want;
    // For these sources the rectangle text is built differently, and the decoded pictures are not
    // held against the source pictures below.
    bool halved = src.interlaced || src.doubled;
    for (uint32_t e = 0; e < enc.maps.size(); ++e)
      want += smk_rects_text(e, enc.maps[e], src.width, src.height, halved);
    EXPECT_EQ(d.rects, want) << name;
    // The pictures the writer was given come back (lossless).
    const uint32_t frames = static_cast<uint32_t>(src.pictures.size());
    // Bounded by the source's count, because the encoder may hold one more picture than it was
    // given: the ring frame.
    for (uint32_t f = 0; f < frames && !halved; ++f) EXPECT_EQ(enc.pictures[f], src.pictures[f]) << name << " " << f;
    EXPECT_EQ(smk_encode(src).file, enc.file) << name << ": the same bytes every run";
  }
}

// Unpacks the trees outside the walk, because `decode` would pass just as well if no code outgrew
// its lookup table.
TEST(SmkWriter, AllPathsHasCodesLongerThanEveryLookupWidth) {
  SmkEncoded enc = smk_encode(smk_fixture("all-paths"));
  SmkHeader h;
  ASSERT_EQ(smk_header_read(enc.file.data(), enc.file.size(), &h), 1);
  // 64-bit words give the storage the alignment the cast to `SmkTreeSet` needs. The + 1 covers the
  // division's remainder: 20 bytes give 3 words, which is 24 bytes.
  std::vector<uint64_t> set(smk_tree_set_size(h.tree_size) / 8 + 1);
  std::vector<uint8_t> scratch(kSmkTreeScratchMin + h.tree_block_size + 8);
  uint64_t e = smk_header_entries(h);
  // The tree block follows the header and 5 bytes per entry, ring frame included: with 6 entries
  // it starts 30 bytes after the header.
  std::copy(enc.file.begin() + kSmkHeaderSize + 5 * e, enc.file.begin() + kSmkHeaderSize + 5 * e + h.tree_block_size,
            scratch.begin() + kSmkTreeBlockOffset);
  auto* s = reinterpret_cast<SmkTreeSet*>(set.data());
  ASSERT_EQ(smk_trees_unpack(scratch.data(), h.tree_block_size, s, h.tree_size[0], h.tree_size[1], h.tree_size[2],
                             h.tree_size[3]),
            1);
  for (int t = 0; t < 4; ++t) {
    const uint32_t* lookup = smk_tree_lookup(s, t);
    bool branch = false;
    // Each lookup entry carries a byte offset from the start of the set in its upper 24 bits. If
    // the cell there has the marker in its low 16 bits, it is a branch, so the code goes on beyond
    // the bits looked up. One such entry per tree is enough.
    for (uint32_t i = 0; i < (1u << kSmkLookupBits[t]); ++i) {
      uint32_t cell;
      std::memcpy(&cell, reinterpret_cast<uint8_t*>(s) + (lookup[i] >> 8), 4);
      branch = branch || (cell & 0xFFFF) == s->marker;
    }
    EXPECT_TRUE(branch) << "tree " << t;
  }
  // Each escape of the colour and full trees is used.
  for (int t : {1, 2})
    for (int k = 0; k < 3; ++k) EXPECT_GT(enc.escape_uses[t][k], 0u) << "tree " << t << " escape " << k;
  EXPECT_EQ(e, 6u);  // five frames and the ring frame
  EXPECT_EQ(enc.pictures.back(), enc.pictures.front());
}

TEST(SmkWriter, AbsentAndSingleLeafTrees) {
  SmkEncoded absent = smk_encode(smk_fixture("absent-trees"));
  SmkHeader h;
  ASSERT_EQ(smk_header_read(absent.file.data(), absent.file.size(), &h), 1);
  EXPECT_EQ(h.tree_block_size, 1u);  // four 0 bits
  for (uint32_t s : h.tree_size) EXPECT_EQ(s, 16u);
  // No video data at all: the frame is the palette chunk only.
  EXPECT_EQ(smk_get32(absent.file.data() + kSmkHeaderSize), 4u * 193);
  SmkEncoded single = smk_encode(smk_fixture("single-leaf"));
  ASSERT_EQ(smk_header_read(single.file.data(), single.file.size(), &h), 1);
  // One leaf and three escape cells beyond it, for colour, pattern and type.
  EXPECT_EQ(h.tree_size[0], 16u);
  // Four cells of 4 bytes make the 16: the leaf and its three escapes.
  EXPECT_EQ(h.tree_size[1], 16u);
  EXPECT_EQ(h.tree_size[3], 16u);
}

TEST(SmkWriter, TruncatedAndDamagedFilesAreWalkedSafely) {
  SmkEncoded enc = smk_encode(smk_fixture("all-paths"));
  // Starts at 0, so the empty file must be refused too.
  for (size_t n = 0; n < enc.file.size(); n += 37) {
    std::vector<uint8_t> cut(enc.file.begin(), enc.file.begin() + n);
    Decoded d = decode(cut);
    EXPECT_EQ(d.ok, 0) << n;  // the frame sizes no longer fit the file
  }
  std::vector<uint8_t> bad = enc.file;
  // The damage adds up: `bad` is not restored, so the second pass has bytes 104 and 115 altered,
  // the third 126 as well. XOR with a nonzero value changes the byte each time. The result is
  // ignored because an altered file may still decode; the walk just has to come to an end.
  for (size_t i = 104; i < bad.size(); i += 11) {
    bad[i] ^= 0x5A;
    decode(bad);
  }
}

TEST(SmkWriter, GameVideos) {
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/thalwick-videos-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ASSERT_TRUE(smk_write_game_videos(dir));
  struct Want {
    const char* file;
    uint32_t width, height;
  };
  const Want want[] = {{"MORDAX.SMK", 320, 200}, {"LOGO.SMK", 320, 200}, {"THALWIK.SMK", 320, 200},
                       {"outro.smk", 320, 200},  {"cut1.smk", 320, 200}, {"m1st1.smk", 320, 200},
                       {"TEXT.SMK", 640, 480}};
  for (const Want& w : want) {
    std::string path = dir + "/video/english/" + w.file;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << w.file;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    Decoded d = decode(bytes);
    ASSERT_EQ(d.ok, 1) << w.file;
    ASSERT_FALSE(d.pictures.empty());
    EXPECT_EQ(d.pictures[0].size(), static_cast<size_t>(w.width) * w.height) << w.file;
    EXPECT_TRUE(smk_track_present(d.res.header, 0)) << w.file;
    // The rate acts as a duration per frame, hence the product: 20 frames at 100 just reach 2000.
    EXPECT_GE(d.res.header.frames * static_cast<uint32_t>(d.res.header.frame_rate), 2000u) << w.file;
    EXPECT_FALSE(d.res.pcm[0].empty()) << w.file;
    // The title is drawn in colour 255 from frame 8 on.
    const std::vector<uint8_t>& last = d.pictures.back();
    EXPECT_NE(std::count(last.begin(), last.end(), 255), 0) << w.file;
  }
  // Compares lengths, not contents.
  EXPECT_EQ(smk_encode(smk_game_video("LOGO.SMK")).file.size(),
            std::filesystem::file_size(dir + "/video/english/LOGO.SMK"));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Every letter of every game video's title is drawn: each character cell of
// the last frame holds the text colour where its letter has a bit, and the
// letters of the font differ from one another.
TEST(GameVideoFont, EveryTitleLetterIsDrawn) {
  const char* files[] = {"MORDAX.SMK", "LOGO.SMK", "THALWIK.SMK", "TEXT.SMK", "outro.smk", "cut1.smk", "m1st1.smk"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string title = smk_game_video_title(file);
    ASSERT_FALSE(title.empty());
    const SmkVideoSource v = smk_game_video(file);
    ASSERT_FALSE(v.pictures.empty());
    const std::vector<uint8_t>& px = v.pictures.back();
    // A letter is 5 dots wide plus one of space. Width 320 gives scale 5 and cells of 30 pixels;
    // 640 gives 10 and 60.
    const uint32_t scale = v.width / 64, cell = 6 * scale;
    // The title is centred: four letters at width 320 start at (320 - 120) / 2 = 100. The
    // subtraction is unsigned, so a title must fit the width, which means 10 characters at both
    // sizes.
    const uint32_t x0 = (v.width - static_cast<uint32_t>(title.size()) * cell) / 2, y0 = v.height / 8;
    for (size_t i = 0; i < title.size(); ++i) {
      // A space takes up a cell but has no glyph to look up.
      if (title[i] == ' ') continue;
      uint8_t rows[7];
      ASSERT_TRUE(smk_video_font_glyph(title[i], rows)) << "no letter " << title[i];
      for (uint32_t r = 0; r < 7; ++r)
        for (uint32_t c = 0; c < 5; ++c) {
          const uint32_t x = x0 + static_cast<uint32_t>(i) * cell + c * scale, y = y0 + r * scale;
          // Samples the top left pixel of each scaled dot.
          const bool lit = px[static_cast<size_t>(y) * v.width + x] == 255;
          // Bit 4 is the leftmost column: a row of binary 10001 lights columns 0 and 4.
          EXPECT_EQ(lit, (rows[r] >> (4 - c) & 1) != 0) << title[i] << " row " << r << " column " << c;
        }
    }
  }
  // Compares each pair once, 630 in all, so a glyph entered twice under different letters is
  // found.
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (size_t a = 0; a < letters.size(); ++a) {
    uint8_t ra[7], rb[7];
    ASSERT_TRUE(smk_video_font_glyph(letters[a], ra)) << letters[a];
    for (size_t b = a + 1; b < letters.size(); ++b) {
      ASSERT_TRUE(smk_video_font_glyph(letters[b], rb));
      EXPECT_NE(std::memcmp(ra, rb, 7), 0) << letters[a] << " and " << letters[b];
    }
  }
}

}  // namespace
