// Video modes of the DOS device: the VESA probe, mode information, mode
// setting (VGA mode 13h, VESA linear or bank-switched), the DAC width, the
// DAC writer, page display and the DPMI services they stand on.
//
// Mode indices: 0 is VGA mode 13h (320 x 200 x 8, mode number 19); index
// i > 0 is entry i - 1 of the VESA BIOS's mode list. Without a VESA BIOS
// there is only index 0.
#pragma once

#include <cstddef>
#include <cstdint>

// A conventional-memory block.
struct ZtDosBlock {
  uint16_t selector;
  uint16_t segment;
  uint32_t linear;  // segment x 16
};

constexpr int32_t kZtMaxVesaModes = 128;

struct ZtDosVideo {
  int32_t modeCount;          // 1 without VBE
  bool vbePresent;
  bool blocksAllocated;
  ZtDosBlock infoBlock;       // 512 bytes: VBE information
  ZtDosBlock modeBlock;       // 256 bytes: mode information
  ZtDosBlock paletteBlock;    // 4 bytes: one palette entry for 4F09h
  uint16_t version;           // BCD, 0x0200 for VBE 2.0
  uint32_t capabilities;      // bit 0: the DAC can switch to 8 bits
  uint16_t totalMemory;       // 64 KB units
  uint16_t modeNumbers[kZtMaxVesaModes];
  int32_t dacWidth;           // in force: 6 or 8
  int32_t width;              // the mode set last
  int32_t height;
  int32_t depth;
  int32_t bytesPerLine;
  int32_t pageCount;          // 1 or 2
  int32_t pageSize;           // bytes per scan line x height
  uint8_t* screenBase;        // linear screen memory (mode 13h or the frame buffer), null when banked
  bool vesaActive;
  bool dacNeeds4F09;          // VBE 2.0: the palette goes through 4F09h or the protected-mode routine
  const uint8_t* pmPalette;   // the protected-mode palette routine, or null
  int32_t readWindow;         // 0 window A, 1 window B, -1 none
  int32_t writeWindow;
  int32_t bankRatio;          // window size / window granularity
  int32_t currentPage;
};

extern ZtDosVideo zt_dos_video;

// Mode information of one index.
struct ZtDosModeInfo {
  int32_t width;
  int32_t height;
  int32_t depth;   // 15 for a 16-bit mode whose green field is not 6 bits
  int32_t usable;
  int32_t flags;   // bit 0: a linear frame buffer with room for two pages
};

// DAC width 6, no protected-mode palette, the three conventional blocks and
// the VBE information. 1 on success (also without VBE: one mode), 0 when
// conventional memory runs out (nothing is kept then).
int32_t zt_vesa_probe();
// Frees the three conventional blocks.
void zt_vesa_release();
// Mode information for an index; 0 (nothing usable) outside the modes.
int32_t zt_vesa_mode_info(int32_t index, ZtDosModeInfo* info);
// The mode number of an index (19 for index 0), 0 outside the modes.
uint16_t zt_vesa_mode_number(int32_t index);
// Sets a mode and points the blit layer at its screen; a negative index
// does nothing and succeeds. 1 or 0.
int32_t zt_video_mode_set(int32_t index);
// The two set-ups of a VESA mode from its 256-byte information block.
int32_t zt_vesa_linear_setup(const uint8_t* modeInfo);
void zt_vesa_banked_setup(const uint8_t* modeInfo);
// Asks for a DAC width (6 or 8); the width in force afterwards.
int32_t zt_dac_width_set(int32_t bits);
// One DAC entry, values in DAC units: through the protected-mode routine or
// 4F09h in a VESA mode that needs them, else through the VGA ports.
void zt_dac_write(int32_t index, uint8_t red, uint8_t green, uint8_t blue);
// Shows page 0 or 1 (at the next retrace).
void zt_video_display_page(int32_t page);
// BIOS text mode 3.
void zt_video_text_mode();
// The host address of the VBE information block, null without VBE.
void* zt_vesa_info_block();

// DPMI services.
int32_t zt_dos_block_alloc(int32_t bytes, ZtDosBlock* block);
int32_t zt_dos_block_free(ZtDosBlock* block);
uint32_t zt_dos_block_address(const ZtDosBlock* block);
int32_t zt_memory_lock(const void* address, size_t bytes);
// Maps a physical range and answers its address as a near pointer, null on
// failure.
uint8_t* zt_linear_frame_buffer_map(uint32_t physical, uint32_t bytes);
uintptr_t zt_physical_map(uint32_t physical, uint32_t bytes);
uintptr_t zt_descriptor_base(uint16_t selector);
int32_t zt_descriptor_limit_set(uint16_t selector, uint32_t limit);
uint16_t zt_selector_for_physical(uint32_t physical, uint32_t limit);
int32_t zt_selector_free(uint16_t selector);
// Non-zero when a Windows host answers the multiplex interrupt.
int32_t zt_windows_detect();
