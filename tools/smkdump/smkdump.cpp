// smkdump: prints an SMK2 file's header, tables and chunks, and writes its
// decoded frames, audio and changed rectangles.
//
//   smkdump FILE [--frames DIR] [--audio DIR] [--rects]
//
// --frames writes every frame entry's picture as DIR/frame%04u.ppm (binary
// P6 at output size, the palette scaled to 8 bits); --audio writes each
// present track's samples, every chunk in order, as DIR/track%u.pcm;
// --rects prints the changed rectangles of every frame and, with --frames,
// also writes them as DIR/rects.txt. Exit status 1 when the file cannot be
// read or is refused.

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/writers/smk_dump.h"
#include "tools/writers/smk_writer.h"

namespace {

bool write_file(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void print_header(const SmkHeader& h) {
  std::printf("SMK2 %ux%u frames %u rate %d flags 0x%x tree block %u\n", h.width, h.height, h.frames, h.frame_rate,
              h.flags, h.tree_block_size);
  std::printf("tree sizes pattern %u colour %u full %u type %u\n", h.tree_size[0], h.tree_size[1], h.tree_size[2],
              h.tree_size[3]);
  for (uint32_t n = 0; n < kSmkTracks; ++n) {
    uint32_t w = h.audio_word[n];
    if (!w) continue;
    std::printf("track %u: %s%s %s %s %u Hz, largest chunk %u\n", n, (w & kSmkAudioPresent) ? "" : "absent ",
                (w & kSmkAudioCompressed) ? "packed" : "plain", (w & kSmkAudio16Bit) ? "16-bit" : "8-bit",
                (w & kSmkAudioStereo) ? "stereo" : "mono", w & kSmkAudioRateMask, h.audio_size[n]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, frames_dir, audio_dir;
  bool rects = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--frames" || a == "--audio") && i + 1 < argc) {
      (a == "--frames" ? frames_dir : audio_dir) = argv[++i];
    } else if (a == "--rects") {
      rects = true;
    } else if (path.empty() && a[0] != '-') {
      path = a;
    } else {
      std::fprintf(stderr, "usage: smkdump FILE [--frames DIR] [--audio DIR] [--rects]\n");
      return 1;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: smkdump FILE [--frames DIR] [--audio DIR] [--rects]\n");
    return 1;
  }
  std::vector<uint8_t> file;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
  } else {
    std::fprintf(stderr, "smkdump: cannot read %s\n", path.c_str());
    return 1;
  }
  std::error_code ec;
  if (!frames_dir.empty()) std::filesystem::create_directories(frames_dir, ec);
  if (!audio_dir.empty()) std::filesystem::create_directories(audio_dir, ec);
  SmkDumpResult res;
  std::string rect_text;
  bool failed = false;
  bool header_done = false;
  int ok = smk_dump_walk(file.data(), file.size(), &res, [&](const SmkDumpFrame& f) {
    if (!header_done) {
      print_header(res.header);
      header_done = true;
    }
    std::printf("frame %u: %u bytes, type 0x%02x%s, %zu rectangles\n", f.index, f.size, f.type,
                (f.type & kSmkFramePalette) ? " palette" : "", f.rects.size());
    for (const SmkRect& r : f.rects) {
      std::string line = std::to_string(f.index) + " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                         std::to_string(r.width) + " " + std::to_string(r.height) + "\n";
      rect_text += line;
      if (rects) std::printf("  rect %s", line.c_str() + std::to_string(f.index).size() + 1);
    }
    if (!frames_dir.empty()) {
      std::vector<uint8_t> ppm = smk_ppm_bytes(f.picture, f.width, f.height, f.palette);
      if (!write_file(frames_dir + "/" + smk_frame_name(f.index), ppm.data(), ppm.size())) failed = true;
    }
  });
  if (!ok) {
    if (res.header.magic[0]) print_header(res.header);
    std::fprintf(stderr, "smkdump: %s is not a sound SMK2 file\n", path.c_str());
    return 1;
  }
  if (!audio_dir.empty()) {
    for (uint32_t n = 0; n < kSmkTracks; ++n) {
      if (res.pcm[n].empty()) continue;
      if (!write_file(audio_dir + "/" + smk_track_name(n), res.pcm[n].data(), res.pcm[n].size())) failed = true;
    }
  }
  if (rects && !frames_dir.empty() && !write_file(frames_dir + "/rects.txt", rect_text.data(), rect_text.size()))
    failed = true;
  if (failed) {
    std::fprintf(stderr, "smkdump: a write failed\n");
    return 1;
  }
  return 0;
}
