// The palette shadow and its upload to the DAC.
//
// The shadow holds the 256 palette colours as the library sees them (bytes,
// 0..255 per channel); colour matching and the shade tables read it. The
// DAC is what the screen shows; it is written only through the DAC writer,
// with values scaled to the DAC width (6 bits: the shadow's value >> 2).
// Writing the DAC alone (fades) leaves the shadow as it was, so a later
// upload puts the shadow's colours back.
#pragma once

#include <cstdint>

// Writes one DAC entry; the values are already in DAC units.
using ZtDacWriter = void (*)(int32_t index, uint8_t red, uint8_t green, uint8_t blue);

struct ZtPaletteShadow {
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
  int32_t first;       // settable range, first..last (empty after a reset)
  int32_t last;
  int32_t dacWidth;    // 6 or 8 bits; uploads write nothing at other widths
  ZtDacWriter write;   // the screen's DAC writer, or zt_dac_write_none
};

extern ZtPaletteShadow zt_palette;

// Settable range empty, DAC width 0, DAC writer the no-op. The colours stay.
void zt_palette_reset();
void zt_palette_range_set(int32_t first, int32_t last);
void zt_palette_dac_width_set(int32_t bits);
void zt_palette_writer_set(ZtDacWriter writer);
// The DAC writer of a device without a screen.
void zt_dac_write_none(int32_t index, uint8_t red, uint8_t green, uint8_t blue);

// Shadow entry `index` (0..255).
void zt_palette_entry_set(int32_t index, uint8_t red, uint8_t green, uint8_t blue);
void zt_palette_entry_get(int32_t index, uint8_t rgb[3]);
// Writes shadow entries first..first + count - 1 to the DAC (entries outside
// 0..255 are skipped).
void zt_palette_upload(int32_t first, int32_t count);
// Writes one caller colour {red, green, blue} to DAC entry index & 255,
// scaled like an upload; the shadow is not touched.
void zt_dac_entry_write(int32_t index, const uint8_t rgb[3]);
