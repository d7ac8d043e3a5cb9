/*
 * Tests the SMK player from open to close by encoding small videos in memory, writing them to a
 * temporary directory and comparing what the player delivers with the encoder's own pictures,
 * palettes and samples. Tests on Player swap the sound hooks for a scripted clock and play
 * position, so a test moves time by assigning fake_ms and fake_position. Tests on Backend leave
 * those hooks alone and run the sound back-end on the headless host's own time. The scripted
 * values are globals, so Player's set-up puts the clock, the position and the stop count back
 * before each test.
 */
#include "video/smk_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/core/mem_aligned.h"
#include "platform/dos.h"
#include "platform/dos_file.h"
#include "platform/sound_kit.h"
#include "tests/platform/host_test.h"
#include "tests/support/game_fixture.h"
#include "tools/writers/smk_writer.h"
#include "video/smk_file.h"

namespace {

// Scripted clock and play position, and the pair failing on demand.
uint32_t fake_ms = 0;
// Counted in bytes of the track, while the player keeps its targets in 1/128 byte: a target of
// 93,139 is reached at position 727.
uint64_t fake_position = 0;
// Tells whether an open that failed still gave the clock back: the tests expect exactly one stop
// per open, refused or closed.
int clock_stops = 0;
int track_opens_refused = 0;
int fail_at = 0;  // the n-th allocation from now fails (0: none)
int alloc_calls = 0;

void fake_clock_start() {}
uint32_t fake_clock_read() { return fake_ms; }
void fake_clock_stop() { ++clock_stops; }
int fake_track_open(SmkTrack*, uint32_t) { return track_opens_refused ? 0 : 1; }
uint64_t fake_play_position(SmkTrack*) { return fake_position; }
// The test for equality refuses a single allocation and lets later ones through, so an open that
// can go on without a track is seen doing so. The count is raised before the comparison, which
// makes fail_at = 1 the first allocation and keeps 0 from matching. alloc_calls has to be zeroed
// before each run.
void* failing_malloc(size_t n) {
  if (++alloc_calls == fail_at) return nullptr;
  return std::malloc(n);
}

// Repeatable noise: the unsigned arithmetic wraps at 32 bits and bits 11 to 18 of the sum become
// the pixel, so the same seed and index give the same picture in each run.
uint8_t pixel(uint32_t seed, uint32_t i) { return static_cast<uint8_t>((seed * 2654435761u + i * 40503u) >> 11); }

// Frames of noise (every block full) or of a few flat bands, each with its own
// palette: frame f sets entries 16f..16f+15 only, so a palette carried over
// from another frame shows.
SmkVideoSource video(uint32_t w, uint32_t h, uint32_t frames, bool ring, int32_t rate, bool noise) {
  SmkVideoSource v;
  v.width = w;
  v.height = h;
  v.frame_rate = rate;
  v.ring = ring;
  // The writer makes the ring frame itself (back to frame 0's picture).
  for (uint32_t f = 0; f < frames; ++f) {
    std::vector<uint8_t> pic(w * h);
    for (uint32_t i = 0; i < w * h; ++i) pic[i] = noise ? pixel(f + 1, i) : static_cast<uint8_t>((i / w / 4 + f) & 7);
    v.pictures.push_back(pic);
    SmkPalette p{};
    const uint32_t g = f;
    // The remainder keeps the group inside the 256 entries, so frame 17 sets entries 16 to 31
    // again. The mask below holds each component to the 0 to 63 of a VGA palette.
    for (uint32_t e = 16 * (g % 16); e < 16 * (g % 16) + 16; ++e)
      for (uint32_t c = 0; c < 3; ++c) p[3 * e + c] = static_cast<uint8_t>((e * 5 + c * 11 + g) & 63);
    v.palettes.push_back(p);
  }
  return v;
}

// Call this once the pictures are in, as it adds one sample buffer per picture. All bytes of a
// buffer have the value f x 3 + 1, so frame 0 is all 1 and frame 1 all 4; a test that needs uneven
// chunks resizes single buffers afterwards.
void add_track(SmkVideoSource& v, uint32_t rate, bool wide, bool stereo, uint32_t bytes) {
  SmkTrackSource& t = v.tracks[0];
  t.present = true;
  t.rate = rate;
  t.wide = wide;
  t.stereo = stereo;
  for (size_t f = 0; f < v.pictures.size(); ++f) t.pcm.push_back(std::vector<uint8_t>(bytes, uint8_t(f * 3 + 1)));
}

// Fixture for tests that script time themselves and need files on disk. The directory belongs to
// one test and goes away with it.
struct Player : HostTest {
  std::filesystem::path dir;
  void SetUp() override {
    HostTest::SetUp();
    // mkdtemp writes the chosen name over the X's, so this must be an array of its own and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/thalwick-smkplayer-XXXXXX";
    dir = mkdtemp(tmpl);
    host_dos_file_reset();
    // The reset comes before the hooks are assigned, so nothing it sets can replace the fakes.
    smk_sound_reset();
    smk_sound_hooks.clock_start = fake_clock_start;
    smk_sound_hooks.clock_read = fake_clock_read;
    smk_sound_hooks.clock_stop = fake_clock_stop;
    smk_sound_hooks.track_open = fake_track_open;
    smk_sound_hooks.play_position = fake_play_position;
    fake_ms = 1000;
    fake_position = 0;
    clock_stops = 0;
    track_opens_refused = 0;
  }
  void TearDown() override {
    // The allocator override is dropped first, so a refusing allocator can't outlive the test that
    // installed it, however that test ended.
    mem_aligned_set_allocator(nullptr);
    smk_sound_reset();
    host_dos_file_reset();
    std::filesystem::remove_all(dir);
    HostTest::TearDown();
  }
  // A second call with the same name replaces the earlier file. A test that needs two files at
  // once passes a name for one of them.
  std::string write(const std::vector<uint8_t>& bytes, const char* name = "V.SMK") {
    std::string path = (dir / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
};

// Decodes the current frame into `out` and checks picture and palette.
void expect_frame(SmkHandle* h, const SmkEncoded& e, uint32_t index, std::vector<uint8_t>& out) {
  // smk_do_frame decodes without moving on, so the caller steps with smk_next_frame. The output
  // has to be set to `out` with no margin, because the whole buffer is compared. For a ring video
  // the index may equal the frame count, where the encoder keeps the ring frame's picture.
  smk_do_frame(h);
  EXPECT_EQ(h->current_frame, index);
  EXPECT_EQ(out, e.pictures[index]) << "frame " << index;
  EXPECT_EQ(0, std::memcmp(h->palette, e.palettes[index].data(), 768)) << "palette of frame " << index;
}

// The ring frame is stored after the last frame and shows frame 0's picture again, so playing goes
// on from it to frame 1: three frames with a ring run 0 1 2 3 1 2 3 1. Without a ring the player
// returns to frame 0 itself, and the noise pictures and partial palettes show any state left from
// the last frame.
TEST_F(Player, FrameSequencesLoopThroughTheRingFrameOrBackToFrameZero) {
  struct Case {
    bool ring;
    uint32_t frames;
    std::vector<uint32_t> sequence;
  };
  const Case cases[] = {
      {false, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
      {false, 3, {0, 1, 2, 0, 1, 2, 0, 1}},
      {true, 1, {0, 1, 1, 1, 1, 1, 1, 1}},
      {true, 3, {0, 1, 2, 3, 1, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    for (uint32_t flags : {0u, kSmkOpenWholeFile}) {
      SCOPED_TRACE(testing::Message() << "ring " << c.ring << " frames " << c.frames << " flags " << flags);
      SmkEncoded e = smk_encode(video(64, 32, c.frames, c.ring, 66, true));
      // The path is a temporary string that lives until the end of this statement, which covers
      // the smk_open call.
      SmkHandle* h = smk_open(write(e.file).c_str(), flags, 1);
      ASSERT_NE(h, nullptr);
      std::vector<uint8_t> out(64 * 32);
      smk_set_output(h, 0, 0, 64, 32, out.data(), 0);
      for (uint32_t want : c.sequence) {
        expect_frame(h, e, want, out);
        smk_next_frame(h);
      }
      smk_close(h);
    }
  }
}

// Replays the DOS log: every read of frame data in ring mode starts on a
// 4096-byte boundary, except the one read that reaches the first boundary.
void expect_aligned_reads(uint16_t handle, uint32_t first_frame_offset) {
  // The file position isn't logged, so it is rebuilt from the DOS calls: a seek (42h) returns the
  // new position and a read (3Fh) moves it by the bytes it returned. Seeks must be handled before
  // the filter that drops all calls but reads.
  uint64_t position = 0;
  int leads = 0;
  for (const DosFileRequest& r : host_dos_file_log()) {
    if (r.handle != handle) continue;
    if ((r.function & 0xFF00) == 0x4200) position = r.result;
    if (r.function != 0x3F00) continue;
    if (position >= first_frame_offset && r.result != 0) {  // a read at the end moves nothing
      EXPECT_LE(r.count, 16384u);
      // A read that starts off a boundary has to end on one. From position 5000, a read of 3192
      // bytes ends at 8192, and the reads after it start aligned.
      if (position % 4096 != 0) {
        EXPECT_EQ((position + r.count) % 4096, 0u) << "read at " << position;
        ++leads;
      }
    }
    position += r.result;
  }
  EXPECT_LE(leads, 2);  // at the open and at the seek back to frame 0
}

TEST_F(Player, EveryReadingModeGivesTheEncodersFrames) {
  SmkEncoded e = smk_encode(video(192, 192, 5, false, 66, true));
  ASSERT_GT(*std::max_element(e.file.begin(), e.file.end()), 0);
  // The same video behind 1000 foreign bytes. A handle placed there shows that the player counts
  // its offsets from where the handle stood and not from the start of the file, which would give
  // 0x5A instead of a header.
  std::vector<uint8_t> container(1000, 0x5A);
  container.insert(container.end(), e.file.begin(), e.file.end());
  const std::string path = write(e.file);
  const std::string boxed = write(container, "BOX.SMK");
  struct Case {
    uint32_t flags;
    int32_t ring;
    bool from_handle;
    bool ringed;
  };
  // The two whole-file rows expect no ring; the others read ahead into one, with the size chosen
  // by the third argument of smk_open. The last two rows pass an open handle instead of a path.
  const Case cases[] = {{kSmkOpenWholeFile, -1, false, false},
                        {0, 1, false, true},
                        {0, -1, false, true},
                        {kSmkOpenFillRing, 1, false, true},
                        {kSmkOpenHandle, 1, true, true},
                        {kSmkOpenHandle | kSmkOpenWholeFile, 1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " ring " << c.ring);
    // Cleared before the file is opened, so the log holds the open and each seek from the start,
    // as expect_aligned_reads needs to rebuild the position.
    host_dos_file_log_clear();
    int32_t fh = -1;
    SmkHandle* h;
    if (c.from_handle) {
      fh = smk_file_open(reinterpret_cast<uintptr_t>(boxed.c_str()), 0, 0);
      ASSERT_GE(fh, 0);
      smk_file_seek_set(fh, 1000);
      // With kSmkOpenHandle the first argument is the handle number carried in a pointer, not an
      // address. It goes through intptr_t so that its value survives the change of width.
      h = smk_open(reinterpret_cast<const void*>(static_cast<intptr_t>(fh)), c.flags, c.ring);
    } else {
      h = smk_open(path.c_str(), c.flags, c.ring);
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->ring_start != nullptr, c.ringed);
    // These two checks guard the test itself. The frame data must start off a boundary, or no lead
    // read would be needed, and one frame must exceed 16384 bytes, the largest single read, so
    // that it takes several.
    EXPECT_NE(h->first_frame_offset % 4096, 0u);
    EXPECT_GT(*std::max_element(h->frame_sizes, h->frame_sizes + 5), 16384u);
    std::vector<uint8_t> out(192 * 192);
    smk_set_output(h, 0, 0, 192, 192, out.data(), 0);
    // The scripted clock stands still unless a test moves it, so the wait loop advances it by a
    // millisecond per try; otherwise it would spin for good.
    for (uint32_t f = 0; f < 5; ++f) {
      while (smk_wait(h)) fake_ms += 1;
      expect_frame(h, e, f, out);
      smk_next_frame(h);
    }
    expect_frame(h, e, 0, out);  // back to frame 0 through a seek
    uint16_t handle = static_cast<uint16_t>(c.from_handle ? fh : 0);
    // A file opened by path has a handle the test never sees, so it is taken from the result of
    // the logged open call (3Dh). This happens before the close, while the frame offset can still
    // be read from h.
    if (!c.from_handle)
      for (const DosFileRequest& r : host_dos_file_log())
        if ((r.function & 0xFF00) == 0x3D00) handle = static_cast<uint16_t>(r.result);
    if (c.ringed) expect_aligned_reads(handle, h->first_frame_offset);
    smk_close(h);
    EXPECT_EQ(smk_closed_allocation(), 0u);
    if (c.from_handle) {
      // The caller's handle stays open.
      EXPECT_EQ(smk_file_seek_cur(fh, 0) > 0, true);
      smk_file_close(fh);
    }
  }
}

// One frame padded with trailing bytes so that the frame data total `total`.
std::vector<uint8_t> padded(uint32_t total) {
  // Brings a one-frame video to an exact amount of frame data: the first 32-bit word after the
  // header, frame 0's size, becomes `total`, and zeros lengthen the file to match. `total` may not
  // be smaller than the encoded frame, since the resize would then cut it; the check catches that.
  SmkEncoded e = smk_encode(video(16, 8, 1, false, 66, false));
  std::vector<uint8_t> f = e.file;
  SmkHeader hd;
  smk_header_read(f.data(), f.size(), &hd);
  const size_t first = smk_first_frame_offset(hd);
  EXPECT_LE(f.size() - first, total);
  smk_put32(f.data() + kSmkHeaderSize, total);
  f.resize(first + total, 0);
  return f;
}

TEST_F(Player, SmallVideosStayWholeInMemory) {
  struct Case {
    int32_t ring;
    uint32_t total;
    uint32_t ring_size;  // 0: whole file
  };
  // Each pair straddles a limit of five quarters of the ring size plus one byte: 8192 x 5 / 4 + 1
  // = 10241 and 12288 x 5 / 4 + 1 = 15361. At the limit the file stays in memory, and one byte
  // more brings in the ring.
  const Case cases[] = {{1, 10241, 0}, {1, 10242, 0x2000}, {-1, 15361, 0}, {-1, 15362, 0x3000}};
  for (const Case& c : cases) {
    SmkHandle* h = smk_open(write(padded(c.total)).c_str(), 0, c.ring);
    ASSERT_NE(h, nullptr) << c.total;
    EXPECT_EQ(h->ring_size, c.ring_size) << c.total;
    // The open is called without flags, so the whole-file flag found here was set by the player
    // when it made that choice.
    EXPECT_EQ((h->stored_flags & kSmkOpenWholeFile) != 0, c.ring_size == 0) << c.total;
    smk_close(h);
  }
}

// The player's memory is the program's to hand over (the game's start-up
// hands its aligned pair): an allocation before any pair was handed over
// stops at once, saying why.
TEST(SmkPlayerDeathTest, AnAllocationBeforeThePairWasHandedOverStops) {
  // The threadsafe style runs the statement in a freshly started copy of the test program.
  // Clearing the memory pair there leaves the pair of this process in place for the tests that
  // follow.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        smk_memory_use(nullptr, nullptr);
        SmkHandle h{};
        smk_alloc(&h, 16);
      },
      "before it was handed its memory");
}

// Round k refuses the k-th allocation of the open. The rounds stop at the first open that makes
// fewer than k allocations, by which time each allocation on the way has been refused once. The
// sound track is there so that its own allocations take part.
TEST_F(Player, EveryAllocationFailureGivesNullAndUndoesTheOpen) {
  SmkVideoSource v = video(64, 32, 4, false, 66, true);
  add_track(v, 11025, false, false, 728);
  SmkEncoded e = smk_encode(v);
  const std::string path = write(e.file);
  for (uint32_t flags : {kSmkOpenTrack0, kSmkOpenTrack0 | kSmkOpenWholeFile, kSmkOpenTrack0 | kSmkOpenHandle}) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " allocation " << k);
      host_dos_file_log_clear();
      clock_stops = 0;
      int32_t fh = -1;
      const void* source = path.c_str();
      if (flags & kSmkOpenHandle) {
        fh = smk_file_open(reinterpret_cast<uintptr_t>(path.c_str()), 0, 0);
        source = reinterpret_cast<const void*>(static_cast<intptr_t>(fh));
      }
      alloc_calls = 0;
      fail_at = k;
      // The refusing allocator is in place just for the open, so closing and the next round work
      // normally. The call count therefore stands still after it and tells whether allocation k
      // was reached.
      mem_aligned_set_allocator(failing_malloc);
      SmkHandle* h = smk_open(source, flags, 1);
      mem_aligned_set_allocator(nullptr);
      const bool failed_inside = alloc_calls >= k;
      // Open and close calls are counted from the log to find a file left open. In the handle case
      // the one open logged is the test's own.
      int opens = 0, closes = 0;
      for (const DosFileRequest& r : host_dos_file_log()) {
        opens += (r.function & 0xFF00) == 0x3D00;
        closes += r.function == 0x3E00;
      }
      if (h) {
        // Only a track's allocations may fail without failing the open.
        EXPECT_TRUE(!failed_inside || (h->stored_flags & kSmkOpenTrack0) == 0);
        EXPECT_LE(h->allocation, h->peak_allocation);
        smk_close(h);
        EXPECT_EQ(smk_closed_allocation(), 0u);
        // A video that opened stops the clock at its close; one that failed has stopped it inside
        // the open. Either way the count is one.
        EXPECT_EQ(clock_stops, 1);
        if (fh != -1) smk_file_close(fh);
        if (!failed_inside) break;
        continue;
      }
      EXPECT_EQ(clock_stops, 1);
      // A file the player opened must be closed again on failure, while a handle passed in stays
      // with the caller, so no close may appear for it.
      EXPECT_EQ(closes, (flags & kSmkOpenHandle) ? 0 : opens);
      if (fh != -1) smk_file_close(fh);
    }
  }
}

TEST_F(Player, OpenFlagsChooseInterlacingAndDoubling) {
  SmkEncoded e = smk_encode(video(16, 8, 1, false, 66, false));
  for (uint32_t header_bits : {0u, 2u, 4u, 6u}) {
    std::vector<uint8_t> f = e.file;
    // The word at offset 20 holds the header's flags, where 2 asks for interlacing and 4 for
    // doubling.
    smk_put32(f.data() + 20, header_bits);
    const std::string path = write(f);
    for (uint32_t open_bits = 0; open_bits < 4; ++open_bits) {
      // Bits 20 and 21 of the open flags override the header: 0 follows it, 1 interlaces, 2
      // doubles and 3 shows the picture plainly. A header with both bits set (6) counts as plain,
      // so header 6 with open bits 0 gives height 8, but header 6 with open bits 1 gives
      // interlacing and height 16.
      const uint32_t show = open_bits == 0 ? header_bits : open_bits == 1 ? 2 : open_bits == 2 ? 4 : 0;
      SmkHandle* h = smk_open(path.c_str(), open_bits << 20, -1);
      ASSERT_NE(h, nullptr);
      const uint32_t want = show == 2 ? kSmkOpenInterlaced : show == 4 ? kSmkOpenDoubled : 0;
      EXPECT_EQ(h->stored_flags & kSmkOpenShowMask, want) << header_bits << " " << open_bits;
      // header.height counts lines as shown, so the 8 stored lines read as 16 once interlaced or
      // doubled.
      EXPECT_EQ(h->header.height, want ? 16u : 8u) << header_bits << " " << open_bits;
      smk_close(h);
    }
  }
}

TEST_F(Player, BrokenFilesAreRefused) {
  SmkEncoded e = smk_encode(video(16, 8, 2, false, 66, false));
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  // Each row changes one 32-bit word of a good file, so a refusal can be put down to that word.
  // Width 6 and height 10 are not multiples of the 4-pixel block, and the last three rows claim
  // more tables, tree data or frame data than the file holds.
  const Case cases[] = {{"no frames", 12, 0},      {"width 0", 4, 0},         {"width 6", 4, 6},
                        {"height 10", 8, 10},      {"frames beyond", 12, 3},  {"tree block beyond", 52, 1u << 30},
                        {"frame beyond", 104, 1u << 20}};
  for (const Case& c : cases) {
    std::vector<uint8_t> f = e.file;
    smk_put32(f.data() + c.offset, c.value);
    clock_stops = 0;
    EXPECT_EQ(smk_open(write(f).c_str(), 0, -1), nullptr) << c.what;
    EXPECT_EQ(clock_stops, 1) << c.what;
  }
  std::vector<uint8_t> f = e.file;
  f[0] = 'X';
  EXPECT_EQ(smk_open(write(f).c_str(), 0, -1), nullptr);
  EXPECT_EQ(smk_open("/nonexistent/V.SMK", 0, -1), nullptr);
}

// The calls without a result at the end have nothing to compare; they pass by returning.
TEST_F(Player, NullHandlesDoNothing) {
  EXPECT_EQ(smk_wait(nullptr), 0);
  EXPECT_EQ(smk_do_frame(nullptr), 0);
  EXPECT_EQ(smk_next_rect(nullptr, 0), 0);
  EXPECT_EQ(smk_sound_on_off(nullptr, 1), 0);
  EXPECT_EQ(smk_has_audio(nullptr, kSmkOpenAllTracks), 0);
  EXPECT_EQ(smk_get_audio(nullptr, nullptr, kSmkOpenAllTracks), 0u);
  smk_next_frame(nullptr);
  smk_goto(nullptr, 3);
  smk_close(nullptr);
  smk_set_output(nullptr, 0, 0, 0, 0, nullptr, 0);
}

TEST_F(Player, GotoCountsFromOneAndIgnoresTheCurrentFrameAndBeyondTheEnd) {
  SmkEncoded e = smk_encode(video(64, 32, 3, false, 66, true));
  SmkHandle* h = smk_open(write(e.file).c_str(), 0, 1);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> out(64 * 32);
  smk_set_output(h, 0, 0, 64, 32, out.data(), 0);
  // Frame numbers given to smk_goto are one higher than current_frame: 3 leads to index 2. 9 is
  // past the three frames and leaves the index at 2, and 0 is taken like 1 and leads to index 0.
  smk_goto(h, 3);
  EXPECT_EQ(h->current_frame, 2u);
  smk_goto(h, 9);
  EXPECT_EQ(h->current_frame, 2u);
  smk_goto(h, 0);
  EXPECT_EQ(h->current_frame, 0u);
  // Cleared by hand, because the goto before it may have reported a palette. If it is still 0
  // after the next goto, the frame was not read again.
  h->palette_changed = 0;
  smk_goto(h, 1);  // the current frame: no reread, no palette report
  EXPECT_EQ(h->palette_changed, 0u);
  smk_close(h);
}

// --- Timing by the clock.

TEST_F(Player, ClockTimingSchedulesFromTheReleaseOrCatchesUp) {
  SmkEncoded e = smk_encode(video(16, 8, 4, false, 66, false));
  const std::string path = write(e.file);
  struct Case {
    uint32_t late;
    uint32_t next_after_release;  // ms from the release to the next frame's due time; 0 at once
  };
  // The first release is due at 1000 + 66 = 1066. Released 10 ms late, at 1076, the next frame is
  // due 66 ms on, at 1142. Released 80 ms late, more than a period behind, the next is due at
  // once. At 200 ms late the player no longer catches up and again counts 66 ms from the release.
  for (const Case c : {Case{10, 66}, Case{80, 0}, Case{200, 66}}) {
    fake_ms = 1000;
    SmkHandle* h = smk_open(path.c_str(), 0, -1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(smk_wait(h), 1);  // the first wait always waits once
    fake_ms = 1065;
    EXPECT_EQ(smk_wait(h), 1);
    fake_ms = 1066 + c.late;
    EXPECT_EQ(smk_wait(h), 0);
    EXPECT_EQ(smk_wait(h), 0);  // released: each frame waits once
    const uint32_t release = fake_ms;
    smk_do_frame(h);
    smk_next_frame(h);
    if (c.next_after_release) {
      // One millisecond before the due time the player still waits, and at the due time it lets
      // go, so the schedule is pinned to the millisecond.
      fake_ms = release + c.next_after_release - 1;
      EXPECT_EQ(smk_wait(h), 1) << c.late;
      fake_ms = release + c.next_after_release;
    }
    EXPECT_EQ(smk_wait(h), 0) << c.late;
    smk_close(h);
  }
}

TEST_F(Player, PeriodZeroWaitsOnceThenNever) {
  SmkEncoded e = smk_encode(video(16, 8, 3, false, 0, false));
  SmkHandle* h = smk_open(write(e.file).c_str(), 0, -1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->frame_period, 0u);
  EXPECT_EQ(smk_wait(h), 1);
  // Five rounds over three frames go past the loop to frame 0, so the loop must not bring a wait
  // back either.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(smk_wait(h), 0);
    smk_do_frame(h);
    smk_next_frame(h);
  }
  smk_close(h);
}

// --- Timing by the sound.

struct SoundTimed : Player {
  SmkEncoded e;
  SmkHandle* h = nullptr;
  std::vector<uint8_t> out = std::vector<uint8_t>(64 * 32);
  // Opens a video whose timing follows track 0: 8-bit mono at 11025 bytes a second, 728 bytes a
  // frame. Frame 1 gets 2000 bytes, so the largest chunk is well above one frame's audio and
  // leaves something to refill. `chunk` marks the frames that carry audio: {1, 1, 0, 1} leaves out
  // frame 2, and an empty list gives audio to all.
  void open(uint32_t flags, std::vector<uint8_t> chunk = {}, uint32_t frames = 4) {
    SmkVideoSource v = video(64, 32, frames, false, 66, true);
    add_track(v, 11025, false, false, 728);
    v.tracks[0].chunk = chunk;
    if (frames > 1) v.tracks[0].pcm[1].resize(2000, 7);
    e = smk_encode(v);
    h = smk_open(write(e.file).c_str(), flags | kSmkOpenTrack0, -1);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->master, 0);
    smk_set_output(h, 0, 0, 64, 32, out.data(), 0);
  }
  void TearDown() override {
    // The video is closed while the scripted hooks are still in place. A test that has closed it
    // already must set h to null, which smk_close accepts.
    smk_close(h);
    Player::TearDown();
  }
};

TEST_F(SoundTimed, TheFirstFrameShowsAtOnceAndTheNextWhenItsSoundHasPlayed) {
  open(0);
  // 11025 bytes/s x 66 ms x 128 / 100000: 93,139 in 1/128 byte.
  EXPECT_EQ(h->tracks[0]->bytes_per_frame, 93139u);
  EXPECT_EQ(smk_wait(h), 0);
  EXPECT_EQ(smk_do_frame(h), 0);
  EXPECT_EQ(h->tracks[0]->held, 728u);
  // The target of 93,139 / 128 = 727.6 bytes is cut to whole bytes, so 726 played still waits and
  // 727 releases.
  fake_position = 726;
  EXPECT_EQ(smk_wait(h), 1);
  fake_position = 727;
  EXPECT_EQ(smk_wait(h), 0);
  EXPECT_EQ(smk_wait(h), 0);  // disarmed
}

TEST_F(SoundTimed, AFrameWhoseSoundIsHalfASecondAheadIsSkipped) {
  for (uint32_t flags : {0u, kSmkOpenNoSkip}) {
    open(flags);
    smk_do_frame(h);
    smk_next_frame(h);
    // A copy of frame 0's picture, to show that a skipped frame leaves the output untouched.
    const std::vector<uint8_t> before = out;
    // Half a second plus the two frames' audio: 5512.5 + 2 x 727.6 bytes.
    fake_position = (11025 * 64 + 2 * 93139) / 128;
    // The position above comes to (705,600 + 186,278) / 128 = 6967 bytes, just at the limit for
    // the second frame. With kSmkOpenNoSkip the same position decodes the frame as usual.
    EXPECT_EQ(smk_do_frame(h), flags ? 0 : 1);
    if (!flags) {
      EXPECT_EQ(out, before);
      EXPECT_EQ(h->frames_skipped, 1u);
      EXPECT_EQ(smk_wait(h), 0);
    }
    smk_close(h);
    // The next round opens into h again and the tear-down closes it, so the pointer must not keep
    // the closed video.
    h = nullptr;
    fake_position = 0;
  }
}

TEST_F(SoundTimed, AFrameWithoutMasterAudioFeedsNothingAndCannotBeSkipped) {
  open(0, {1, 1, 0, 1});
  smk_do_frame(h);
  smk_next_frame(h);
  smk_do_frame(h);
  smk_next_frame(h);
  const uint32_t held = h->tracks[0]->held;
  // Far past any skip limit. The frame is decoded all the same, because without a chunk of the
  // master track there is nothing to measure its lateness by.
  fake_position = 1u << 30;
  EXPECT_EQ(smk_do_frame(h), 0);
  EXPECT_EQ(h->tracks[0]->held, held);
  EXPECT_EQ(h->tracks[0]->no_audio, 1u);
}

TEST_F(SoundTimed, AChunkBeyondTheRingsFreeSpaceIsCut) {
  // Thirty frames keep the 21 steps below clear of the loop to frame 0, which would empty the
  // ring.
  open(0, {}, 30);
  const uint32_t ring = h->tracks[0]->ring_size;
  EXPECT_EQ(ring, 16384u);  // 2 x 727 + 11025 raised to 4096
  for (int i = 0; i < 21; ++i) {  // 728 + 2000 + 19 x 728 bytes, then one more frame
    smk_do_frame(h);
    smk_next_frame(h);
  }
  // After 20 frames the ring holds 728 + 2000 + 18 x 728 = 15,832 bytes and has 552 free. The next
  // chunk of 728 is cut to those 552 and counted as one overflow.
  EXPECT_EQ(h->tracks[0]->held, ring);
  EXPECT_EQ(h->tracks[0]->overflow_count, 1u);
}

TEST_F(SoundTimed, SoundOnRefillsSilenceExceptAtFrameZero) {
  open(0);
  // Refill target: the largest chunk (2000) less one frame's audio (727).
  EXPECT_EQ(h->tracks[0]->refill_target, 2000 - 727);
  // At frame 0 no sound is under way, so turning it off and on adds no silence and the ring stays
  // empty.
  EXPECT_EQ(smk_sound_on_off(h, 0), 1);
  EXPECT_EQ(smk_sound_on_off(h, 1), 1);
  EXPECT_EQ(h->tracks[0]->held, 0u);
  for (int i = 0; i < 3; ++i) {
    smk_do_frame(h);
    smk_next_frame(h);
  }
  EXPECT_EQ(smk_sound_on_off(h, 0), 1);
  EXPECT_EQ(h->tracks[0]->held, 0u);
  EXPECT_EQ(h->tracks[0]->bytes_written, 0u);
  fake_position = 0;
  EXPECT_EQ(smk_sound_on_off(h, 1), 1);
  // The target of 1273 bytes is filled as 1272, the next lower multiple of four. The fill is 0x80
  // because that is the middle level, and so silence, in unsigned 8-bit samples.
  EXPECT_EQ(h->tracks[0]->held, 1272u);
  EXPECT_EQ(h->tracks[0]->ring_start[0], 0x80);
  EXPECT_EQ(h->tracks[0]->ring_start[1271], 0x80);
}

// The file offset of frame `index`'s chunk of track n.
size_t audio_chunk_offset(const std::vector<uint8_t>& file, uint32_t index, uint32_t n) {
  // After the header come one 32-bit size per entry and then one byte per entry that tells what
  // the frame carries, hence the offset of 4 x e + index. The frame's start is the sum of the
  // sizes before it. A result of 0 means no chunk for the track; it can't be a real offset, as the
  // header lies there.
  SmkHeader hd;
  smk_header_read(file.data(), file.size(), &hd);
  const uint64_t e = smk_header_entries(hd);
  uint64_t at = smk_first_frame_offset(hd);
  for (uint32_t i = 0; i < index; ++i) at += smk_get32(file.data() + kSmkHeaderSize + 4 * i);
  SmkFrameChunks c;
  smk_frame_chunks(hd, file[kSmkHeaderSize + 4 * e + index], file.data() + at,
                   smk_get32(file.data() + kSmkHeaderSize + 4 * index), &c);
  return c.audio[n] ? static_cast<size_t>(c.audio[n] - file.data()) : 0;
}

// Distinct bytes for each frame's samples.
std::vector<uint8_t> pcm_of(uint32_t frame, uint32_t bytes) {
  std::vector<uint8_t> p(bytes);
  // The i / 3 term keeps the pattern from repeating after 256 bytes, so samples that land 256
  // bytes off are noticed too.
  for (uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(frame * 50 + i * 7 + i / 3);
  return p;
}

TEST_F(Player, PackedAudioOfPartFramesMovesTheRingByWhatWasWritten) {
  // 16-bit stereo, packed: four bytes a sample frame. Frame 0's chunk says
  // it unpacks to 402 bytes, two more than its 100 sample frames.
  SmkVideoSource v = video(16, 8, 2, false, 66, false);
  SmkTrackSource& t = v.tracks[0];
  t.present = t.compressed = t.wide = t.stereo = true;
  t.rate = 22050;
  t.pcm = {pcm_of(0, 400), pcm_of(1, 400)};
  std::vector<uint8_t> f = smk_encode(v).file;
  const size_t chunk = audio_chunk_offset(f, 0, 0);
  ASSERT_NE(chunk, 0u);
  // Makes sure that chunk + 4 really is the unpacked size before it is overwritten.
  ASSERT_EQ(smk_get32(f.data() + chunk + 4), 400u);
  // 402 is no multiple of the four bytes of a sample frame. If the ring moved by this figure
  // instead of the 400 bytes unpacked, the second chunk would start two bytes late and fail the
  // last comparison.
  smk_put32(f.data() + chunk + 4, 402);
  SmkHandle* h = smk_open(write(f).c_str(), kSmkOpenTrack0, -1);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->master, 0);
  smk_do_frame(h);
  smk_next_frame(h);
  smk_do_frame(h);
  const SmkTrack* r = h->tracks[0];
  // 100 whole sample frames of each chunk, back to back.
  EXPECT_EQ(r->bytes_written, 800u);
  EXPECT_EQ(r->held, 800u);
  EXPECT_EQ(r->write - r->ring_start, 800);
  EXPECT_EQ(std::vector<uint8_t>(r->ring_start, r->ring_start + 400), pcm_of(0, 400));
  EXPECT_EQ(std::vector<uint8_t>(r->ring_start + 400, r->ring_start + 800), pcm_of(1, 400));
  smk_close(h);
}

TEST_F(Player, GetAudioGivesBackAnUnknownPackedSizeAndWritesNothing) {
  SmkVideoSource v = video(16, 8, 1, false, 66, false);
  SmkTrackSource& t = v.tracks[0];
  t.present = t.compressed = true;
  t.rate = 11025;
  t.pcm = {pcm_of(0, 64)};
  const std::vector<uint8_t> f = smk_encode(v).file;
  const size_t chunk = audio_chunk_offset(f, 0, 0);
  ASSERT_NE(chunk, 0u);
  // The size stated in the chunk comes back as the return value in each case, but samples are
  // unpacked just for 64, the size that fits. For the other two the 0xEE fill has to be intact.
  for (uint32_t size : {0xFFFFFFFFu, 0u, 64u}) {
    std::vector<uint8_t> g = f;
    smk_put32(g.data() + chunk + 4, size);
    SmkHandle* h = smk_open(write(g).c_str(), 0, -1);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> out(128, 0xEE);
    EXPECT_EQ(smk_get_audio(h, out.data(), kSmkOpenTrack0), size) << size;
    if (size == 64)
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 64), pcm_of(0, 64));
    else
      EXPECT_EQ(out, std::vector<uint8_t>(128, 0xEE)) << size;
    smk_close(h);
  }
}

TEST_F(Player, ALoopStartsTheWaitTargetAgainAndKeepsTheSkipLead) {
  SmkVideoSource v = video(16, 8, 3, false, 66, false);
  add_track(v, 11025, false, false, 728);
  SmkHandle* h = smk_open(write(smk_encode(v).file).c_str(), kSmkOpenTrack0, -1);
  ASSERT_NE(h, nullptr);
  SmkTrack* t = h->tracks[0];
  // One frame: 11025 x 6600 x 128 / 100000 = 93,139 in 1/128 byte; the
  // half-second lead 11025 x 64 = 705,600.
  ASSERT_EQ(t->bytes_per_frame, 93139u);
  for (int f = 0; f < 3; ++f) {
    smk_do_frame(h);
    smk_next_frame(h);
  }
  // Back at frame 0: the three frames' 3 x 93,139 come off both.
  EXPECT_EQ(h->current_frame, 0u);
  EXPECT_EQ(t->wait_target, 0u);
  EXPECT_EQ(t->skip_threshold, 705600u);
  EXPECT_EQ(t->bytes_written, 0u);
  EXPECT_EQ(t->held, 0u);
  // Frame 0 again: due at 93,139 / 128 = 727 bytes, skipped from
  // (705,600 + 93,139) / 128 = 6240 bytes played on.
  fake_position = 6239;
  EXPECT_EQ(smk_do_frame(h), 0);
  EXPECT_EQ(t->wait_target, 93139u);
  EXPECT_EQ(t->skip_threshold, 798739u);
  // Going to the frame already shown does nothing, so the test leaves frame 0 first; otherwise the
  // next goto would not restart the counters.
  smk_goto(h, 2);
  smk_goto(h, 1);  // frame 0 once more: the new frame 0's counters restart too
  EXPECT_EQ(t->skip_threshold, 705600u);
  fake_position = 6240;
  EXPECT_EQ(smk_do_frame(h), 1);
  smk_close(h);
}

TEST_F(Player, AMasterTrackWithoutAudioFeedsNoOtherTrack) {
  SmkVideoSource v = video(16, 8, 3, false, 66, false);
  add_track(v, 11025, false, false, 728);
  // Frame 2 has no chunk on track 0, the master, but track 1 below has samples for all three
  // frames.
  v.tracks[0].chunk = {1, 1, 0};
  SmkTrackSource& second = v.tracks[1];
  second.present = true;
  second.rate = 11025;
  for (uint32_t f = 0; f < 3; ++f) second.pcm.push_back(pcm_of(f, 300));
  // Track flags are neighbouring bits, so a shift by one asks for track 1.
  SmkHandle* h = smk_open(write(smk_encode(v).file).c_str(), kSmkOpenTrack0 | kSmkOpenTrack0 << 1, -1);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->master, 0);
  ASSERT_NE(h->tracks[1], nullptr);
  smk_do_frame(h);
  smk_next_frame(h);
  smk_do_frame(h);
  smk_next_frame(h);
  EXPECT_EQ(h->tracks[1]->held, 600u);
  // Frame 2 carries track 1's 300 bytes but no master chunk: nobody is fed.
  smk_do_frame(h);
  // Two frames were fed: 2 x 728 = 1456 bytes on the master and 2 x 300 = 600 on track 1. Feeding
  // track 1 alone would let it run ahead of the master, so both keep the totals they had.
  EXPECT_EQ(h->tracks[0]->held, 1456u);
  EXPECT_EQ(h->tracks[1]->held, 600u);
  EXPECT_EQ(h->tracks[1]->bytes_written, 600u);
  EXPECT_EQ(h->tracks[0]->no_audio, 1u);
  EXPECT_EQ(h->tracks[1]->no_audio, 1u);
  smk_close(h);
}

TEST_F(Player, SixteenBitStereoAt15FramesPerSecondNeedsWideCounters) {
  // A positive rate is in milliseconds and a negative one in hundredths of a millisecond, so -6666
  // means 66.66 ms a frame.
  SmkVideoSource v = video(16, 8, 2, false, -6666, false);
  add_track(v, 22050, true, true, 5880);
  SmkHandle* h = smk_open(write(smk_encode(v).file).c_str(), kSmkOpenTrack0, -1);
  ASSERT_NE(h, nullptr);
  // 88200 x 6666 x 128 / 100000.
  EXPECT_EQ(h->tracks[0]->bytes_per_frame, 752564u);
  EXPECT_EQ(h->tracks[0]->skip_threshold, 88200u * 64);
  uint8_t pcm[8192];
  EXPECT_EQ(smk_get_audio(h, pcm, kSmkOpenAllTracks), 5880u);
  EXPECT_EQ(smk_has_audio(h, kSmkOpenTrack0), 1);
  EXPECT_EQ(smk_has_audio(h, kSmkOpenTrack0 << 1), 0);
  smk_close(h);
}

// --- Output and rectangles.

TEST_F(Player, SetOutputStepsFollowThePictureAndTheBuffer) {
  SmkEncoded e = smk_encode(video(16, 8, 1, false, 66, false));
  const std::string path = write(e.file);
  const int32_t pitch = 64, height = 40, left = 4, top = 2;
  std::vector<uint8_t> buffer(pitch * height);
  for (uint32_t show : {0u, kSmkOpenInterlaced, kSmkOpenDoubled}) {
    for (int32_t bottom_up : {0, 1}) {
      // 0x300000 sets both display bits, which forces the plain picture whatever the header asks
      // for.
      SmkHandle* h = smk_open(path.c_str(), show | (show ? 0 : 0x300000), -1);
      ASSERT_NE(h, nullptr);
      smk_set_output(h, left, top, pitch, height, buffer.data(), bottom_up);
      ASSERT_NE(h->output, nullptr);
      // k is the number of lines between the first and last line of a block as drawn: 3 for four
      // lines, 7 when each is doubled.
      const int32_t k = show == kSmkOpenDoubled ? 7 : 3;
      const int32_t step = (show == kSmkOpenInterlaced ? 2 * pitch : pitch) * (bottom_up ? -1 : 1);
      const int32_t line = bottom_up ? height - top - 1 : top;
      SmkOutput* o = h->output;
      EXPECT_EQ(o->destination, buffer.data() + left + pitch * line);
      // Plain and top-down at pitch 64, these come to 3 x 64 - 4 = 188 back to the next block and
      // 4 x 64 - 16 = 240 at the end of a row. Bottom-up the step is -64, which gives -196 and
      // -272.
      EXPECT_EQ(o->block_step_back, k * step - 4);
      EXPECT_EQ(o->span_step_back, k * step);
      EXPECT_EQ(o->row_step, step);
      EXPECT_EQ(o->row_end_step, (k + 1) * step - 16);
      EXPECT_EQ(o->block_rows, 2u);
      EXPECT_EQ(o->blocks_per_row, 4u);
      // A second call reuses the record.
      smk_set_output(h, 0, 0, pitch, height, buffer.data(), bottom_up);
      EXPECT_EQ(h->output, o);
      // A picture that would overrun the buffer gets no output.
      smk_set_output(h, pitch - 12, 0, pitch, height, buffer.data(), bottom_up);
      EXPECT_EQ(h->output, nullptr);
      smk_close(h);
    }
  }
}

struct Rects : Player {
  SmkHandle* h = nullptr;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(256 * 64);
  void open(uint32_t flags) {
    SmkEncoded e = smk_encode(video(256, 16, 1, false, 66, false));
    h = smk_open(write(e.file).c_str(), flags, -1);
    ASSERT_NE(h, nullptr);
  }
  // A fresh output at (8, 4) whose changed-group map says `groups`
  // (row x 4 + group), as a decode leaves it.
  void decoded(std::vector<uint32_t> groups, bool palette) {
    // A second call would reuse the output record, so the first one here drops it; otherwise
    // groups marked for an earlier case could still be set.
    smk_set_output(h, 0, 0, 0, 0, nullptr, 0);
    smk_set_output(h, 8, 4, 264, 64, buffer.data(), 0);
    ASSERT_NE(h->output, nullptr);
    for (uint32_t g : groups) smk_output_map(h->output)[g] = 1;
    // Stands in for a decode: smk_next_rect is given the state and the map that a decoded frame
    // leaves, without a video that changes just these groups.
    h->walk_state = kSmkWalkDecoded;
    h->palette_changed = palette ? 1 : 0;
  }
  // changed_rect describes a rectangle just after smk_next_rect has returned non-zero, so it is
  // copied before the next call replaces it.
  std::vector<std::vector<uint32_t>> all(int32_t mode) {
    std::vector<std::vector<uint32_t>> r;
    while (smk_next_rect(h, mode)) r.push_back({h->changed_rect.x, h->changed_rect.y, h->changed_rect.width,
                                                h->changed_rect.height});
    return r;
  }
  void TearDown() override {
    smk_close(h);
    Player::TearDown();
  }
};

using R = std::vector<std::vector<uint32_t>>;

TEST_F(Rects, ModesMergeWhileMergingPays) {
  open(0);
  struct Case {
    std::vector<uint32_t> groups;
    int32_t mode;
    R want;
  };
  // A group covers 64 x 4 pixels, four to a row, so group g lies at x = 8 + 64 x (g mod 4) and y =
  // 4 + 4 x (g / 4). Group 7 is the last of row 1, at (200, 8), and group 12 the first of row 3,
  // at (8, 16).
  const Case cases[] = {
      {{0, 3}, 0, {{8, 4, 64, 4}, {200, 4, 64, 4}}},   // far apart: two
      {{0, 3}, 1, {{8, 4, 256, 4}}},                   // one around all
      {{0, 3}, 2, {}},                                 // none
      {{0, 1}, 0, {{8, 4, 128, 4}}},                   // adjacent: one
      {{0, 4}, 0, {{8, 4, 64, 8}}},                    // one above the other
      {{0, 7, 12}, 7, {{8, 4, 64, 4}, {200, 8, 64, 4}, {8, 16, 64, 4}}},  // other modes act as 0
      {{}, 0, {}},
  };
  for (const Case& c : cases) {
    decoded(c.groups, false);
    EXPECT_EQ(all(c.mode), c.want) << "mode " << c.mode << " first group " << (c.groups.empty() ? 99 : c.groups[0]);
  }
  // A changed palette without changed pixels is still reported, as one empty rectangle, so that
  // the caller learns of it; the call after that returns 0.
  decoded({}, true);  // only the palette changed
  EXPECT_EQ(all(0), (R{{0, 0, 0, 0}}));
}

TEST_F(Rects, InterlacedRectanglesDoubleTheirLines) {
  open(kSmkOpenInterlaced);
  EXPECT_EQ(h->header.height, 32u);
  decoded({8}, false);  // stored lines 8..11
  EXPECT_EQ(all(0), (R{{8, 4 + 16, 64, 8}}));
}

TEST_F(Player, RemapLayoutsGiveOneMap) {
  // A video palette of distinct colours, and the same colours permuted as the
  // target palette: entry i of the video must go to where its colour went.
  SmkVideoSource v = video(64, 32, 1, false, 66, true);
  for (uint32_t e = 0; e < 256; ++e) {
    // The first component holds the low six bits of e and the second the upper two, so no two
    // entries share a colour and each has one match in the target.
    v.palettes[0][3 * e] = static_cast<uint8_t>(e & 63);
    v.palettes[0][3 * e + 1] = static_cast<uint8_t>(e >> 6);
    v.palettes[0][3 * e + 2] = static_cast<uint8_t>((e * 7) & 63);
  }
  SmkEncoded enc = smk_encode(v);
  const std::string path = write(enc.file);
  // 37 is odd, so i x 37 + 11 modulo 256 reaches each index once and the target is a true
  // permutation. Entry 1 goes to 48.
  auto where = [](uint32_t i) { return (i * 37 + 11) & 255; };
  struct Layout {
    uint32_t flags, size, r, g, b, shift;
  };
  // As the rows show, flag 2 means components shifted up by two bits, 4 reversed colour order, 1
  // entries of four bytes and 8 entries of eight bytes with the components at 2, 4 and 6.
  const Layout layouts[] = {{0, 3, 0, 1, 2, 0}, {2, 3, 0, 1, 2, 2}, {4, 3, 2, 1, 0, 0},
                            {6, 3, 2, 1, 0, 2}, {1, 4, 0, 1, 2, 0}, {8, 8, 2, 4, 6, 2}};
  for (const Layout& l : layouts) {
    for (uint32_t count : {256u, 1u}) {
      std::vector<uint8_t> target(256 * l.size, 0);
      for (uint32_t i = 0; i < 256; ++i) {
        uint8_t* t = target.data() + where(i) * l.size;
        const uint8_t* c = enc.palettes[0].data() + 3 * i;
        t[l.r] = static_cast<uint8_t>(c[0] << l.shift);
        t[l.g] = static_cast<uint8_t>(c[1] << l.shift);
        t[l.b] = static_cast<uint8_t>(c[2] << l.shift);
      }
      SmkHandle* h = smk_open(path.c_str(), 0, -1);
      ASSERT_NE(h, nullptr);
      std::vector<uint8_t> out(64 * 32);
      smk_set_output(h, 0, 0, 64, 32, out.data(), 0);
      smk_color_remap(h, target.data(), count, l.flags);
      smk_do_frame(h);
      for (size_t p = 0; p < out.size(); ++p) {
        // With a count of 1 the pixels keep their own indices, although the target table is filled
        // as before.
        const uint32_t want = count == 1 ? enc.pictures[0][p] : where(enc.pictures[0][p]);
        ASSERT_EQ(out[p], want) << "layout " << l.flags << " count " << count << " pixel " << p;
      }
      smk_close(h);
    }
  }
}

TEST_F(Player, PaletteUploadWritesTheDacAndLeavesInterruptsEnabled) {
  uint8_t pal[768];
  for (uint32_t i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>((i * 13) & 63);
  host_bios_video_mode_set(0x13);
  host_video_log_enable(true);
  // Interrupts are switched off beforehand, so the check after the upload proves that the upload
  // turns them on, not merely that they were never off.
  host_cli();
  smk_vga_palette_upload(pal);
  EXPECT_TRUE(host_interrupts_enabled());
  std::vector<HostVideoLogEntry> dac;
  for (const HostVideoLogEntry& e : host_video_log())
    if (e.call == HOST_LOG_DAC_ENTRY) dac.push_back(e);
  ASSERT_EQ(dac.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(dac[i].a, i);
    // The log packs an entry as red, green and blue from the high byte down, and the values must
    // arrive unscaled in their range of 0 to 63.
    EXPECT_EQ(dac[i].b, uint32_t(pal[3 * i]) << 16 | uint32_t(pal[3 * i + 1]) << 8 | pal[3 * i + 2]);
    EXPECT_EQ(dac[i].c, 0u);
  }
}

// --- The back-end on the headless kit.

struct Backend : HostTest {
  void SetUp() override {
    HostTest::SetUp();
    smk_sound_reset();
  }
  void TearDown() override {
    smk_sound_reset();
    HostTest::TearDown();
  }
};

TEST_F(Backend, InstallsOnceWithAtLeast200Hz) {
  struct Case {
    uint32_t rate, want, divisor;
  };
  // The divisor is the timer chip's 1,193,181 Hz over the rate, cut to a whole number: 5965 for
  // 200 Hz and 1193 for 1000 Hz. Rates below 200 are raised to it, and the later call with 400 is
  // refused and changes nothing.
  for (const Case c : {Case{0, 200, 5965}, Case{150, 200, 5965}, Case{1000, 1000, 1193}}) {
    smk_sound_reset();
    EXPECT_EQ(smk_sound_use_kit(-1, c.rate), 1);
    EXPECT_EQ(smk_clock_rate(), c.want);
    EXPECT_EQ(smk_clock_divisor(), c.divisor);
    EXPECT_EQ(smk_sound_use_kit(5, 400), 0);
    EXPECT_EQ(smk_clock_rate(), c.want);
  }
}

TEST_F(Backend, TracksRefuseWithoutADriver) {
  smk_sound_use_kit(-1, 200);
  SmkTrack t{};
  t.rate = 22050;
  EXPECT_EQ(smk_sound_track_open(&t, 0), 0);
}

TEST_F(Backend, HalvesAreAQuarterSecondAndOneIsFilledPerService) {
  smk_sound_kit_startup();
  smk_clock_start();  // runs are timed by the clock
  std::vector<uint8_t> ring(131072, 0);
  SmkTrack t{};
  t.rate = 22050;
  t.wide = t.stereo = 1;
  t.bytes_per_second = 88200;
  t.ring_start = t.read = ring.data();
  t.ring_end = ring.data() + ring.size();
  t.ring_size = static_cast<uint32_t>(ring.size());
  ASSERT_EQ(smk_sound_track_open(&t, 0), 1);
  // A quarter second is 88,200 / 4 = 22,050 bytes, raised here to 24,576, which is six times 4096.
  EXPECT_EQ(t.half_size, 24576u);
  EXPECT_GE(t.half_size, t.minimum_buffer);
  t.held = 100000;
  smk_sound_service();
  EXPECT_EQ(t.held, 100000u - 24576);
  smk_sound_service();
  EXPECT_EQ(t.held, 100000u - 2 * 24576);
  smk_sound_service();  // both halves queued
  EXPECT_EQ(t.held, 100000u - 2 * 24576);
  // A tail below the minimum waits while the sample plays, unless the frame
  // had no audio.
  host_headless_advance(300 * kMs);
  // 300 ms is longer than the 279 ms that a half of 24,576 bytes lasts, so there is room for the
  // tail, and what holds it back is its size. A frame without audio marks the end of what is
  // coming, so the tail then goes out short.
  t.held = 40;
  smk_sound_service();
  EXPECT_EQ(t.held, 40u);
  t.no_audio = 1;
  smk_sound_service();
  EXPECT_EQ(t.held, 0u);
  // Taken down in the reverse order of the set-up: the track, the clock, then the kit both depend
  // on.
  smk_sound_track_close(&t);
  smk_clock_stop();
  smk_sound_kit_release();
}

TEST_F(Backend, ClocksNeverGoBack) {
  smk_sound_kit_startup();
  smk_clock_start();
  uint32_t last = smk_clock_read();
  const uint32_t first = last;
  // 2000 steps of 0.377 ms make 754 ms. The steps are much shorter than a timer tick, so many
  // reads fall inside a tick, where a time pieced together from ticks and the timer's count could
  // slip back.
  for (int i = 0; i < 2000; ++i) {
    host_headless_advance(377 * 1000);  // 0.377 ms
    const uint32_t now = smk_clock_read();
    ASSERT_GE(now, last);
    last = now;
  }
  EXPECT_NEAR(double(last - first), 754.0, 6.0);
  smk_clock_stop();
  smk_sound_kit_release();

  smk_sound_reset();
  host_headless_epoch(86400 - 2);  // two seconds before midnight
  smk_bios_clock_start();
  last = smk_bios_clock_read();
  EXPECT_EQ(last, 0u);
  // Five seconds in steps of 100 ms. Midnight falls two seconds in, where the BIOS tick count
  // starts again from 0, and the clock has to go on counting across it.
  for (int i = 0; i < 50; ++i) {
    host_headless_advance(100 * kMs);
    const uint32_t now = smk_bios_clock_read();
    ASSERT_GE(now, last);
    last = now;
  }
  EXPECT_GT(last, 4000u);
}

}  // namespace

namespace {

// The bank switch handed to the screen output. The window call takes the position by address, so
// the bank is copied into a local first.
void vesa_bank(uint16_t bank) {
  uint16_t position = bank;
  host_vbe_window(0, 0, &position);
}

TEST_F(Player, BankedScreenOutputEqualsMemoryOutput) {
  ASSERT_TRUE(host_video_profile(HOST_VIDEO_VESA12_BANKED));
  ASSERT_EQ(host_vbe_mode_set(0x101), HOST_VBE_OK);
  uint8_t info[256] = {};
  ASSERT_EQ(host_vbe_mode_info(0x101, info), HOST_VBE_OK);
  const uint32_t granularity = info[4] | info[5] << 8;  // KB
  ASSERT_GT(granularity, 0u);
  std::vector<uint16_t> banks;
  // Entry w is the window position for offset w x 64 KB, counted in units of the granularity: with
  // 4 KB units the entries are 0, 16, 32 and so on. Sixteen entries reach 1 MB, more than the
  // 307,200 bytes of a 640 x 480 screen.
  for (uint32_t w = 0; w < 16; ++w) banks.push_back(static_cast<uint16_t>(w * 64 / granularity));
  SmkVideoSource v = video(320, 120, 4, false, 66, true);
  for (uint32_t f = 1; f < 4; ++f)  // later frames change only some rows, so skips reach the side buffers
    for (uint32_t i = 0; i < 320 * 120; ++i)
      if ((i / 320) % 24 >= 8) v.pictures[f][i] = v.pictures[0][i];
  const std::string path = write(smk_encode(v).file);
  for (uint32_t show : {0u, kSmkOpenDoubled}) {
    SCOPED_TRACE(show);
    SmkHandle* mem = smk_open(path.c_str(), show, -1);
    SmkHandle* scr = smk_open(path.c_str(), show, -1);
    ASSERT_TRUE(mem && scr);
    const int32_t left = 100, top = 50, pitch = 640;
    std::vector<uint8_t> buffer(640 * 480, 0);
    smk_set_output(mem, left, top, pitch, 480, buffer.data(), 0);
    smk_set_screen_output(scr, left, top, pitch, banks.data(), vesa_bank);
    ASSERT_NE(scr->output, nullptr);
    size_t vram_size = 0;
    const uint8_t* vram = host_video_memory(&vram_size);
    for (uint32_t f = 0; f < 4; ++f) {
      smk_do_frame(mem);
      // A decode can end on a later bank, so the first one is mapped again before the next frame
      // is drawn.
      vesa_bank(banks[0]);
      smk_do_frame(scr);
      for (uint32_t y = 0; y < mem->header.height; ++y) {
        const size_t at = (top + y) * pitch + left;
        ASSERT_EQ(0, std::memcmp(vram + at, buffer.data() + at, 320)) << "frame " << f << " line " << y;
      }
      smk_next_frame(mem);
      smk_next_frame(scr);
    }
    smk_close(mem);
    smk_close(scr);
  }
}

TEST_F(Player, GetAudioWritesAtMostTheHeadersAudioSize) {
  SmkVideoSource v = video(16, 8, 2, false, 66, false);
  add_track(v, 11025, false, false, 400);
  std::vector<uint8_t> f = smk_encode(v).file;
  smk_put32(f.data() + 24, 100);  // the largest chunk, as the header claims it
  SmkHandle* h = smk_open(write(f).c_str(), 0, -1);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> out(512, 0xEE);
  EXPECT_EQ(smk_get_audio(h, out.data(), kSmkOpenTrack0), 100u);
  // Frame 0's samples are all 1, so byte 99 is the last one written, and byte 100 still holds the
  // fill although the chunk has 400 bytes.
  EXPECT_EQ(out[99], 1);
  EXPECT_EQ(out[100], 0xEE);
  EXPECT_EQ(smk_get_audio(h, out.data(), kSmkOpenTrack0 << 1), 0u);
  smk_close(h);
}

}  // namespace

namespace {

// Plays the open video on the headless kit: each frame but the first waits
// until it is due. False (and the frame it stalled on) when a wait runs past
// `limit_ms` of the clock.
bool play_to_end(SmkHandle* h, uint64_t limit_ms, uint32_t* stalled, int32_t* skipped) {
  // Taken once, so the limit covers the whole run and not each wait by itself. `stalled` is
  // written just on failure, which is why callers set it beforehand.
  const uint64_t start = host_time_ns();
  *skipped = 0;
  for (uint32_t f = 0; f < h->header.frames; ++f) {
    if (f != 0)
      while (smk_wait(h)) {
        host_poll();
        if (host_time_ns() - start > limit_ms * kMs) {
          *stalled = f;
          return false;
        }
      }
    *skipped += smk_do_frame(h);
    // No step after the last frame, as it would loop the video back to frame 0.
    if (f + 1 < h->header.frames) smk_next_frame(h);
  }
  return true;
}

TEST_F(Backend, AVideoWhoseFirstFramesCarryLessThanTheKitsMinimumPlaysToItsEnd) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("thalwick-smk-short-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "SHORT.SMK").string();
  // 8-bit mono at 11025 Hz, 66 ms frames (727.6 bytes each): four frames of
  // 201 bytes (neither the kit's minimum nor whole 4-byte groups), then six
  // of 735.
  SmkVideoSource v = video(16, 8, 10, false, 66, false);
  add_track(v, 11025, false, false, 735);
  for (int f = 0; f < 4; ++f) v.tracks[0].pcm[f].resize(201);
  {
    const std::vector<uint8_t> bytes = smk_encode(v).file;
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  smk_sound_kit_startup();
  SmkHandle* h = smk_open(path.c_str(), kSmkOpenTrack0, -1);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->master, 0);
  // This is the case under test. If the sound waited for a full minimum while the picture waited
  // for the sound to play, neither would go on, and the limit passed to play_to_end turns that
  // into a failure instead of a hang.
  ASSERT_GT(h->tracks[0]->minimum_buffer, 201u) << "the first frames' audio must be below the kit's minimum";
  const uint64_t start = host_time_ns();
  uint32_t stalled = 0;
  int32_t skipped = 0;
  const bool ended = play_to_end(h, 5000, &stalled, &skipped);
  EXPECT_TRUE(ended) << "frame " << stalled << " never became due";
  EXPECT_EQ(skipped, 0);
  // The last frame is due once the nine before it have played: 4 x 200
  // + 5 x 735 bytes (the first frames' odd bytes wait for the next chunk)
  // = 4475 bytes, 406 ms.
  const double played_ms = double(host_time_ns() - start) / 1e6;
  if (ended) {
    EXPECT_GE(played_ms, 400.0);
    EXPECT_LE(played_ms, 800.0);
  }
  smk_close(h);
  smk_sound_kit_release();
  std::filesystem::remove_all(dir);
}

TEST_F(Backend, AClockWithoutAKitTimerRunsOnTheBiosTicks) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("thalwick-smk-bios-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "CLOCK.SMK").string();
  {
    const std::vector<uint8_t> bytes = smk_encode(video(16, 8, 6, false, 66, false)).file;
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  // The back-end installed, the kit never started: no timer can be had.
  // Then a started kit whose timer gives no tick (interrupts held off while
  // the clock starts).
  for (bool kit : {false, true}) {
    SCOPED_TRACE(kit);
    smk_sound_reset();
    if (kit)
      smk_sound_kit_startup();
    else
      ASSERT_EQ(smk_sound_use_kit(-1, 200), 1);
    if (kit) host_cli();
    SmkHandle* h = smk_open(path.c_str(), 0, -1);
    // Interrupts come back right after the open, since the host's BIOS ticks have to arrive while
    // the video plays.
    if (kit) host_sti();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(smk_clock_on_bios());
    const uint64_t start = host_time_ns();
    uint32_t stalled = 0;
    int32_t skipped = 0;
    const bool ended = play_to_end(h, 5000, &stalled, &skipped);
    EXPECT_TRUE(ended) << "frame " << stalled << " never became due";
    // Five periods of 66 ms, each released at the next BIOS tick (54.9 ms).
    const double played_ms = double(host_time_ns() - start) / 1e6;
    // Each period is counted from the release before it, so the delay to the next tick can add up
    // over the five waits: from 330 ms up to 605 ms.
    EXPECT_GE(played_ms, 5 * 66.0);
    EXPECT_LE(played_ms, 5 * (66.0 + 55.0));
    smk_close(h);
    EXPECT_FALSE(smk_clock_on_bios());
    if (kit) smk_sound_kit_release();
  }
  // Counted after both rounds, so it includes the timer that was taken but gave no tick.
  EXPECT_EQ(game_test_free_timer_slots(), HOST_TIMER_SLOTS) << "the kit timer was given back";
  std::filesystem::remove_all(dir);
}

TEST_F(Backend, ClockTimeFromTicksAndTheLatchedCount) {
  // At 200 Hz (divisor 5965) a tick is 5 ms; the count runs 5965 .. 1 within
  // it. Counts above the divisor (the chip at a slower rate) take time off,
  // but never below 0.
  ASSERT_EQ(smk_sound_use_kit(-1, 200), 1);
  // The part of a tick is cut to whole milliseconds before it is added, towards zero for negative
  // values too. Hence 10 ticks at count 65535 give 50 - 49 = 1 although 49.9 comes off, and count
  // 6000 takes nothing off.
  struct Row {
    uint32_t ticks, count;
    int64_t ms;
  } rows[] = {
      {10, 5965, 50},  // a tick just begun
      {10, 2983, 52},  // 50 + 2982000 / 1193181 = 50 + 2.499
      {10, 1, 54},     // 50 + 5964000 / 1193181 = 50 + 4.998
      {10, 0, 54},     // 50 + 5965000 / 1193181 = 50 + 4.999
      {10, 6000, 50},  // 50 - 35000 / 1193181: less than 1 ms off
      {10, 65535, 1},  // 50 - 59570000 / 1193181 = 50 - 49.9
      {0, 65535, 0},   // -49.9: held at 0
  };
  for (const Row& r : rows) EXPECT_EQ(smk_clock_time(r.ticks, r.count), r.ms) << r.ticks << " " << r.count;
  smk_sound_reset();
  ASSERT_EQ(smk_sound_use_kit(-1, 1000), 1);  // divisor 1193
  EXPECT_EQ(smk_clock_time(7, 1), 7);         // 7 + 1192000 / 1193181 = 7.999
  EXPECT_EQ(smk_clock_time(7, 1193), 7);
}

TEST_F(Backend, AGameVideoPlaysInTimeWithItsSoundOnTheKit) {
  // A directory of this process's own: test processes run side by side.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("thalwick-smkplayer-kit-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "LOGO.SMK").string();
  {
    SmkEncoded e = smk_encode(smk_game_video("LOGO.SMK"));
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(e.file.data(), 1, e.file.size(), f);
    std::fclose(f);
  }
  for (bool sound : {true, false}) {
    SCOPED_TRACE(sound);
    smk_sound_reset();
    smk_sound_kit_startup();
    SmkHandle* h = smk_open(path.c_str(), sound ? kSmkOpenAllTracks : 0, -1);
    ASSERT_NE(h, nullptr);
    // Without a track there is no master (-1) and the clock times the frames, so the two rounds
    // cover both ways of timing on one video.
    EXPECT_EQ(h->master, sound ? 0 : -1);
    std::vector<uint8_t> out(static_cast<size_t>(h->header.width) * h->header.height);
    smk_set_output(h, 0, 0, static_cast<int32_t>(h->header.width), static_cast<int32_t>(h->header.height),
                   out.data(), 0);
    const uint64_t start = host_time_ns();
    const uint32_t frames = h->header.frames;
    for (uint32_t f = 0; f < frames; ++f) {
      if (f != 0)
        while (smk_wait(h)) host_poll();
      smk_do_frame(h);
      // Takes out all rectangles of the frame, as a caller that draws them would, before the step
      // to the next one.
      while (smk_next_rect(h, 0)) {
      }
      if (f + 1 < frames) smk_next_frame(h);
    }
    const double played_ms = double(host_time_ns() - start) / 1e6;
    // frame_period is in hundredths of a millisecond.
    const double period_ms = h->frame_period / 100.0;
    EXPECT_EQ(h->frames_skipped, 0u);
    if (sound) {
      // The sound keeps the pictures to its own pace.
      EXPECT_NEAR(played_ms, (frames - 1) * period_ms, 2 * period_ms);
    } else {
      // The clock schedules each frame a period after its release, and a
      // release comes at the clock's next tick (5 ms at 200 Hz).
      EXPECT_GE(played_ms, (frames - 1) * period_ms);
      EXPECT_LE(played_ms, (frames - 1) * (period_ms + 5));
    }
    smk_close(h);
    EXPECT_EQ(smk_closed_allocation(), 0u);
    smk_sound_kit_release();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The reading wraps after about 49 days, but differences taken in 32-bit unsigned arithmetic stay
// right across the wrap.
uint32_t host_ms() { return static_cast<uint32_t>(host_time_ns() / 1000000); }

TEST_F(Player, SimulatedRateSlowsEveryRead) {
  SmkEncoded e = smk_encode(video(192, 192, 5, false, 66, true));
  const std::string path = write(e.file);
  // fake_ms would stand still while the player holds back its reads, so the clock hook reads the
  // host's time here.
  smk_sound_hooks.clock_read = host_ms;
  smk_set_simulated_rate(50000);
  for (uint32_t flags : {0u, kSmkOpenSimulate}) {
    const uint32_t start = host_ms();
    SmkHandle* h = smk_open(path.c_str(), flags, 1);
    ASSERT_NE(h, nullptr);
    const uint32_t took = host_ms() - start;
    // Header, tables, trees and frame 0 come from the file during the open.
    const uint64_t bytes = h->read_bytes;
    EXPECT_GT(bytes, 4096u);
    if (flags) {
      // At 50,000 bytes a second, 10,000 bytes take at least 200 ms. The one millisecond allowed
      // covers start and end being cut to whole milliseconds.
      EXPECT_GE(took, bytes * 1000 / 50000 - 1);
      EXPECT_EQ(h->open_duration, took);
    } else {
      EXPECT_LE(took, 1u);
    }
    smk_close(h);
  }
  // The rate is not part of a handle and would otherwise carry over into later tests.
  smk_set_simulated_rate(0);
}

TEST_F(Player, SummaryCountsFramesSkipsAndSizes) {
  SmkVideoSource v = video(64, 32, 3, false, 66, true);
  add_track(v, 11025, false, false, 728);
  SmkEncoded e = smk_encode(v);
  SmkHandle* h = smk_open(write(e.file).c_str(), kSmkOpenTrack0, 1);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> out(64 * 32);
  smk_set_output(h, 0, 0, 64, 32, out.data(), 0);
  SmkHeader hd;
  smk_header_read(e.file.data(), e.file.size(), &hd);
  uint64_t total = 0;
  for (uint32_t i = 0; i < 3; ++i) total += smk_get32(e.file.data() + kSmkHeaderSize + 4 * i);
  fake_ms = 2000;
  smk_do_frame(h);  // the first frame: the play time starts here
  // Frame 1 runs from 2000 to 2030 and frame 2 from there to 2100, which gives the 30 and 70 ms
  // expected below. The summary numbers frames from 1, unlike current_frame.
  fake_ms = 2030;
  smk_next_frame(h);
  fake_position = 1u << 20;  // far ahead: the next frame is skipped
  smk_do_frame(h);
  fake_ms = 2100;
  smk_next_frame(h);
  SmkSummary s;
  smk_summary(h, &s);
  EXPECT_EQ(s.total_ms, 100u);
  EXPECT_EQ(s.frame_period, 6600u);
  EXPECT_EQ(s.frames, 2u);
  EXPECT_EQ(s.skipped, 1u);
  EXPECT_EQ(s.slowest_ms, 70u);
  EXPECT_EQ(s.slowest_frame, 2u);
  EXPECT_EQ(s.second_ms, 30u);
  EXPECT_EQ(s.second_frame, 1u);
  // The average is over all three frames in the file, not the two played.
  EXPECT_EQ(s.average_frame_size, total / 3);
  EXPECT_EQ(s.largest_second, total);  // fewer frames than one second holds
  EXPECT_EQ(s.largest_second_frame, 1u);
  EXPECT_EQ(s.peak_allocation, h->peak_allocation);
  EXPECT_GE(s.peak_allocation, h->allocation);
  smk_close(h);
}

}  // namespace
