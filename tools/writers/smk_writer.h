// The SMK2 video writer shared by tests, fuzz seeds, tools and the data
// generator. 8-bit pictures, a palette per frame and PCM per track go in;
// the file and its reference (the decoded pictures at output size, the
// palettes, the PCM per track, the changed-group maps) come out. Lossless: a
// block is skipped only when the writer's own reconstruction already holds
// it. Deterministic: the same input gives the same bytes.
//
// Switches reach every decoder path: each block kind, runs across rows and
// past the end, absent and single-leaf trees, codes longer than each lookup
// width, the three recent-value escapes, equal escapes, an escape no leaf
// carries, overlapping palette copies, the ring frame, interlaced and doubled
// pictures, the four audio formats packed and plain, frames without a chunk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using SmkPalette = std::array<uint8_t, 768>;  // red, green, blue, each 0..63

struct SmkTrackSource {
  bool present = false;
  bool compressed = false;
  bool wide = false;    // 16-bit samples (else 8-bit unsigned)
  bool stereo = false;
  uint32_t rate = 22050;
  // PCM per frame entry (the ring frame's last when there is one): sample
  // frames interleaved left, right; 16-bit little-endian.
  std::vector<std::vector<uint8_t>> pcm;
  // Per frame entry: 0 when the frame carries no chunk of the track (missing
  // entries carry one).
  std::vector<uint8_t> chunk;
  // A compressed chunk without samples is written with its data-present bit
  // 0 (else with its trees and no samples).
  bool empty_as_absent = false;
};

struct SmkEncodeSwitches {
  // Per frame tree (pattern, colour, full, type): codes as a chain (each
  // branch one leaf and one subtree), so that rare values get long codes.
  bool chain[4] = {false, false, false, false};
  // Per frame tree: use the recent-value escapes when they match.
  bool escapes[4] = {true, true, true, true};
  // Escape values 1 and 2 equal (escape 2 then has no reachable cell).
  bool equal_escapes = false;
  // Escape 2 carried by no leaf.
  bool orphan_escape = false;
  // A tree whose values are all 0 is written absent.
  bool absent_zero_trees = true;
  // Every run is one block long.
  bool one_block_runs = false;
  // The last run of each frame is coded longer than the blocks left.
  bool overrun_last_run = false;
  // Kinds: two-colour blocks may be coded full; solid blocks two-colour.
  bool two_colour_as_full = false;
  bool solid_as_two_colour = false;
  // Frames other than the first may skip unchanged blocks.
  bool skips = true;
  // Palette chunks end with a keep run past entry 255 (cut by the reader).
  bool palette_overrun = false;
  // Zero bytes after the four trees in the tree block.
  uint32_t tree_padding = 0;
  // Palette chunks in every frame, even unchanged ones.
  bool palette_every_frame = false;
};

struct SmkVideoSource {
  uint32_t width = 0;   // multiple of 4
  uint32_t height = 0;  // stored lines, multiple of 4
  int32_t frame_rate = 66;
  bool ring = false;
  bool interlaced = false;
  bool doubled = false;
  std::vector<std::vector<uint8_t>> pictures;  // width x height per frame, top row first
  std::vector<SmkPalette> palettes;            // per frame
  SmkTrackSource tracks[7];
  SmkEncodeSwitches switches;
};

struct SmkEncoded {
  std::vector<uint8_t> file;
  uint32_t output_height = 0;
  // Per frame entry, in file order (the ring frame last).
  std::vector<std::vector<uint8_t>> pictures;  // width x output height
  std::vector<SmkPalette> palettes;
  std::vector<std::vector<uint8_t>> maps;      // one byte per group of 16 blocks
  std::vector<uint8_t> pcm[7];                 // every chunk's samples, in order
  // Values coded through each tree's escapes 0, 1, 2 (pattern, colour, full, type).
  uint32_t escape_uses[4][3] = {};
};

SmkEncoded smk_encode(const SmkVideoSource& source);

// Reference files: "frame%04u.ppm" (binary P6, the palette scaled to 8 bits
// as v << 2 | v >> 4), "track%u.pcm" and "rects.txt" (one line per
// rectangle: frame, x, y, width, height in output coordinates).
std::vector<uint8_t> smk_ppm_bytes(const uint8_t* picture, uint32_t width, uint32_t height, const uint8_t* palette);
std::string smk_frame_name(uint32_t index);
std::string smk_track_name(uint32_t track);
// Rectangles of one frame's map (walked as the player's walker does), as
// rects.txt lines.
std::string smk_rects_text(uint32_t frame, const std::vector<uint8_t>& map, uint32_t width, uint32_t coded_height,
                           bool halved);
// Writes the reference into `dir` (created). False on a failed write.
bool smk_reference_write(const SmkEncoded& encoded, uint32_t width, bool halved, const std::string& dir);

// Named fixtures (small, every path between them); "all-paths" reaches each
// switch. Empty source (width 0) for an unknown name.
SmkVideoSource smk_fixture(const std::string& name);
std::vector<std::string> smk_fixture_names();

// The game's seven videos into dir/video/english/ (created): MORDAX.SMK,
// LOGO.SMK, THALWIK.SMK, outro.smk, cut1.smk, m1st1.smk (320 x 200) and
// TEXT.SMK (640 x 480, stored doubled), each a few seconds with a track 0.
// False on a failed write.
bool smk_write_game_videos(const std::string& dir);
// One of them by its file name, for tests and the benchmark.
SmkVideoSource smk_game_video(const std::string& name);
// The title a game video shows (from its ninth frame on, centred at an
// eighth of its height, 6 x 7 cells of width / 64 pixels), and the 5 x 7
// letter it is drawn with (top row first, bit 4 leftmost); false for a
// character without one.
std::string smk_game_video_title(const std::string& name);
bool smk_video_font_glyph(char c, uint8_t rows[7]);
