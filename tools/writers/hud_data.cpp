#include "tools/writers/hud_data.h"

#include "tools/writers/level_data.h"

namespace {

// Standard palette entries (kDataStandardFirst + n).
enum : uint8_t {
  kMagenta = kDataStandardFirst, kWhite, kGrey, kDark, kBlack, kGreen, kYellow, kRed, kBlue, kOrange, kCyan,
  kPurple, kAmber,
};

// A canvas in 200-line units; every pixel is a scale x scale block.
struct Canvas {
  int32_t w, h, scale;
  std::vector<uint8_t> idx;
  Canvas(int32_t width, int32_t height, int32_t s)
      : w(width), h(height), scale(s), idx(static_cast<size_t>(width * s * height * s), 0) {}
  void dot(int32_t x, int32_t y, uint8_t c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    for (int32_t dy = 0; dy < scale; ++dy)
      for (int32_t dx = 0; dx < scale; ++dx)
        idx[static_cast<size_t>((y * scale + dy) * w * scale + x * scale + dx)] = c;
  }
  void box(int32_t x, int32_t y, int32_t bw, int32_t bh, uint8_t c) {
    for (int32_t j = y; j < y + bh; ++j)
      for (int32_t i = x; i < x + bw; ++i) dot(i, j, c);
  }
  void frame(int32_t x, int32_t y, int32_t bw, int32_t bh, uint8_t c) {
    box(x, y, bw, 1, c);
    box(x, y + bh - 1, bw, 1, c);
    box(x, y, 1, bh, c);
    box(x + bw - 1, y, 1, bh, c);
  }
  Picture picture(int32_t depth) const {
    Picture p;
    p.width = w * scale;
    p.height = h * scale;
    p.depth = depth;
    if (depth == 8) {
      p.pixels = idx;
    } else {
      for (uint8_t v : idx) {
        const uint16_t c = v == 0 ? 0 : level_data_pixel16(1, v);
        p.pixels.push_back(static_cast<uint8_t>(c & 0xFF));
        p.pixels.push_back(static_cast<uint8_t>(c >> 8));
      }
    }
    return p;
  }
};

// 3 x 5 digits, one row of bits per line (bit 2 the left column).
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

void digit(Canvas& c, int32_t x, int32_t y, int32_t d, int32_t size, uint8_t colour) {
  for (int32_t row = 0; row < 5; ++row)
    for (int32_t col = 0; col < 3; ++col)
      if (kDigits[d][row] & (4 >> col)) c.box(x + col * size, y + row * size, size, size, colour);
}

// Small digits: 4 x 5 glyphs at (7 d + 1, 1), the dash at (71, 1). The
// counters draw a glyph over the last one without restoring what lay under
// it, so every cell is filled: the digit on the panels' dark ground.
Canvas small_digits(int32_t s, uint8_t colour) {
  Canvas c(76, 7, s);
  for (int32_t d = 0; d < 10; ++d) {
    c.box(7 * d + 1, 1, 4, 5, kDark);
    digit(c, 7 * d + 1, 1, d, 1, colour);
  }
  c.box(71, 1, 4, 5, kDark);
  c.box(71, 3, 3, 1, colour);
  return c;
}

}  // namespace

std::vector<Picture> hud_data_images(int32_t depth, int32_t s) {
  std::vector<Canvas> im;
  // 1: the top strip, panels 0..4 in four variants every 49 rows; a variant
  // shows less of the panels the lower its number.
  Canvas top(320, 196, s);
  const int32_t panels[5][3] = {{0, 68, 49}, {68, 56, 30}, {124, 73, 36}, {197, 56, 30}, {252, 68, 49}};
  for (int32_t v = 0; v < 4; ++v)
    for (const auto& p : panels) {
      const int32_t h = p[2] - (3 - v) * p[2] / 6;
      top.box(p[0] + 1, 49 * v, p[1] - 2, h - 1, kDark);
      top.frame(p[0] + 1, 49 * v, p[1] - 2, h - 1, kGrey);
    }
  im.push_back(top);
  // 2: the radar panel, four variants every 81 rows: a disc of radius 28 at (54, 37).
  Canvas radar(112, 324, s);
  for (int32_t v = 0; v < 4; ++v)
    for (int32_t y = -30; y <= 30; ++y)
      for (int32_t x = -30; x <= 30; ++x) {
        const int32_t r = x * x + y * y;
        if (r <= 28 * 28) radar.dot(54 + x, 81 * v + 37 + y, kBlack);
        else if (r <= 30 * 30) radar.dot(54 + x, 81 * v + 37 + y, kGrey);
      }
  im.push_back(radar);
  // 3: the people panel, four variants every 81 rows.
  Canvas people(128, 324, s);
  for (int32_t v = 0; v < 4; ++v) {
    people.box(10, 81 * v + 4, 116, 58, kDark);
    people.frame(10, 81 * v + 4, 116, 58, kGrey);
  }
  im.push_back(people);
  // 4: the cockpit pieces of panels 5..9.
  Canvas cockpit(234, 64, s);
  cockpit.box(0, 0, 32, 64, kDark);
  cockpit.frame(0, 0, 32, 64, kGrey);
  cockpit.box(32, 40, 130, 24, kDark);
  cockpit.frame(32, 40, 130, 24, kGrey);
  cockpit.box(162, 0, 72, 64, kDark);
  cockpit.frame(162, 0, 72, 64, kGrey);
  im.push_back(cockpit);
  // 5: slot marks, 10 x 10 in rows y = 1 (empty), 12 (available), 23 (selected).
  Canvas slots(224, 34, s);
  for (int32_t x = 1; x + 10 <= 224; x += 11) {
    slots.frame(x, 1, 10, 10, kGrey);
    slots.box(x + 1, 13, 8, 8, kGreen);
    slots.box(x, 23, 10, 10, kYellow);
  }
  im.push_back(slots);
  // 6: object pictures, 40 x 26: weapons in the first row, items in the
  // second, the empty item at (440, 26).
  Canvas objects(480, 52, s);
  const uint8_t colours[11] = {kWhite, kRed, kOrange, kGreen, kCyan, kYellow, kBlue, kPurple, kAmber, kMagenta, kGrey};
  for (int32_t k = 0; k < 11; ++k) {
    objects.box(40 * k + 10, 6, 20, 12, colours[k]);
    objects.box(40 * k + 14, 26 + 8, 12, 10, colours[k]);
  }
  objects.frame(440 + 8, 26 + 6, 24, 14, kDark);
  im.push_back(objects);
  // 7: small digits.
  im.push_back(small_digits(s, kWhite));
  // 8: indicator light, off then on.
  Canvas light(22, 14, s);
  light.box(0, 0, 22, 7, kDark);
  light.box(0, 7, 22, 7, kGreen);
  im.push_back(light);
  // 9..11: the people bar frame, the rescued and the lost bar.
  Canvas bar_frame(63, 7, s);
  bar_frame.frame(0, 0, 63, 7, kGrey);
  im.push_back(bar_frame);
  Canvas rescued(63, 7, s);
  rescued.box(0, 1, 63, 5, kGreen);
  im.push_back(rescued);
  Canvas lost(63, 7, s);
  lost.box(0, 1, 63, 5, kRed);
  im.push_back(lost);
  // 12: speed scale: segments 5 or 6 wide, lit at y = 32.
  Canvas speed(32, 64, s);
  for (int32_t k = 0; k < 6; ++k) {
    const int32_t x = k < 4 ? 5 * k : 20 + 6 * (k - 4), w = k < 4 ? 5 : 6;
    speed.box(x + 1, 31 - 5 * (k + 1), w - 1, 5 * (k + 1), kDark);
    speed.box(x + 1, 63 - 5 * (k + 1), w - 1, 5 * (k + 1), kCyan);
  }
  im.push_back(speed);
  // 13: energy bar: frame then bar; 14: health bar: frame then bar.
  Canvas energy(54, 12, s);
  energy.frame(0, 0, 54, 6, kGrey);
  energy.box(1, 7, 52, 4, kBlue);
  im.push_back(energy);
  Canvas health(35, 32, s);
  health.frame(0, 10, 35, 6, kGrey);
  health.box(1, 27, 33, 4, kRed);
  im.push_back(health);
  // 15: score glyphs 10 x 10: letters at 120 + 12 k (a block), digits at 432 + 12 d.
  Canvas score(552, 10, s);
  for (int32_t k = 0; k < 26; ++k) score.frame(120 + 12 * k + 1, 1, 8, 8, kWhite);
  for (int32_t d = 0; d < 10; ++d) digit(score, 432 + 12 * d + 2, 0, d, 2, kYellow);
  im.push_back(score);
  // 16: rescue marker.
  Canvas marker(5, 6, s);
  marker.box(0, 0, 5, 6, kYellow);
  im.push_back(marker);
  // 17: team-score panel: rows 0..8 shown, 9..17 its empty copy.
  Canvas team(160, 18, s);
  for (int32_t t = 0; t < 8; ++t)
    for (int32_t half = 0; half < 2; ++half) team.frame(17 * t, 9 * half, 17, 9, kGrey);
  im.push_back(team);
  // 18: team digits; 19: team marker.
  im.push_back(small_digits(s, kYellow));
  Canvas team_marker(18, 9, s);
  team_marker.frame(0, 0, 18, 9, kWhite);
  im.push_back(team_marker);

  std::vector<Picture> out;
  for (const Canvas& c : im) out.push_back(c.picture(depth));
  return out;
}
