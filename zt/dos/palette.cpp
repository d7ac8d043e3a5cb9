// The palette shadow, the settable range and the upload to the DAC.

#include "zt/dos/palette.h"

// Keeps the colour shadow and passes colours on to the DAC. Setting an entry changes only the
// shadow; an upload or a direct entry write then goes through write_scaled to the installed
// writer. Until both a DAC width and a writer are set, those writes have no effect.
ZtPaletteShadow zt_palette = {{}, {}, {}, 0, -1, 0, zt_dac_write_none};

namespace {

// A shadow byte in DAC units; false for a width the DAC does not have.
bool scale(uint8_t value, uint8_t* out) {
  if (zt_palette.dacWidth == 6) {
    *out = static_cast<uint8_t>(value >> 2);
    return true;
  }
  if (zt_palette.dacWidth == 8) {
    *out = value;
    return true;
  }
  return false;
}

void write_scaled(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t r, g, b;
  // All three channels are scaled before the writer runs, so an unsupported width never leaves a
  // half-written entry.
  if (!scale(red, &r) || !scale(green, &g) || !scale(blue, &b)) return;
  zt_palette.write(index, r, g, b);
}

}  // namespace

void zt_dac_write_none(int32_t, uint8_t, uint8_t, uint8_t) {}

void zt_palette_reset() {
  zt_palette.first = 0;
  zt_palette.last = -1;
  zt_palette.dacWidth = 0;
  zt_palette.write = zt_dac_write_none;
}

// Only stored here: neither entry_set nor upload checks this range.
void zt_palette_range_set(int32_t first, int32_t last) {
  zt_palette.first = first;
  zt_palette.last = last;
}

void zt_palette_dac_width_set(int32_t bits) { zt_palette.dacWidth = bits; }

// Null becomes the no-op, so write_scaled can call the pointer untested.
void zt_palette_writer_set(ZtDacWriter writer) { zt_palette.write = writer ? writer : zt_dac_write_none; }

void zt_palette_entry_set(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
  if (index < 0 || index > 255) return;
  zt_palette.red[index] = red;
  zt_palette.green[index] = green;
  zt_palette.blue[index] = blue;
}

void zt_palette_entry_get(int32_t index, uint8_t rgb[3]) {
  // A bad index leaves rgb unchanged.
  if (index < 0 || index > 255) return;
  rgb[0] = zt_palette.red[index];
  rgb[1] = zt_palette.green[index];
  rgb[2] = zt_palette.blue[index];
}

void zt_palette_upload(int32_t first, int32_t count) {
  // The 64-bit sum cannot overflow; first 250 with count 10 writes 250 to 255.
  for (int64_t i = first; i < int64_t{first} + count; ++i) {
    if (i < 0 || i > 255) continue;
    write_scaled(static_cast<int32_t>(i), zt_palette.red[i], zt_palette.green[i], zt_palette.blue[i]);
  }
}

void zt_dac_entry_write(int32_t index, const uint8_t rgb[3]) {
  if (!rgb) return;
  // The index wraps here, so 256 writes entry 0.
  write_scaled(index & 0xFF, rgb[0], rgb[1], rgb[2]);
}
