// VESA probe, mode information and mode setting, the DAC width and writer,
// and the DPMI services under them.

#include "zt/dos/vesa.h"

#include <cstring>

#include "platform/dos.h"
#include "zt/dos/blit.h"

// Finds the VESA modes through the BIOS, sets one of them or mode 13h, and sends palette entries
// by the route that mode needs. This one object carries the state between calls: the probe fills
// the mode list and the conventional-memory blocks, and a mode set reads its information through
// them and points the blit layer at a linear screen or at bank windows. The probe has to run
// before a VESA index is used; until then the mode count is zero and such indices are refused.
// zt_dac_write follows the flags left by the last mode change. The DPMI wrappers at the end supply
// the blocks, mappings and selectors.
ZtDosVideo zt_dos_video = {};

namespace {

constexpr int32_t kInfoBytes = 512;
constexpr int32_t kModeBytes = 256;
constexpr int32_t kPaletteBytes = 4;
constexpr uint32_t kVgaMemory = 0xA0000;

// A reference, not a copy: assigning to v as a whole, as a failed mode set does, restores the
// public object.
ZtDosVideo& v = zt_dos_video;

// Assembled byte by byte, so the fields of the BIOS blocks need no alignment. Bytes 00 02 give
// 0x0200.
uint32_t le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

uint8_t* block_memory(const ZtDosBlock& b, uint32_t bytes) {
  return static_cast<uint8_t*>(host_real_ptr(b.linear, bytes));
}

// Mode information block fields.
uint32_t mode_attributes(const uint8_t* m) { return le16(m + 0); }
uint32_t bytes_per_line(const uint8_t* m) { return le16(m + 16); }
uint32_t x_resolution(const uint8_t* m) { return le16(m + 18); }
uint32_t y_resolution(const uint8_t* m) { return le16(m + 20); }
uint32_t bits_per_pixel(const uint8_t* m) { return m[25]; }
uint32_t memory_model(const uint8_t* m) { return m[27]; }
uint32_t green_mask_size(const uint8_t* m) { return m[33]; }
uint32_t phys_base(const uint8_t* m) { return le32(m + 40); }

// Reads the information block of a VESA mode index; null when the BIOS
// does not answer.
const uint8_t* read_mode_block(int32_t index) {
  if (index < 1 || index >= v.modeCount || !v.blocksAllocated) return nullptr;
  uint8_t* block = block_memory(v.modeBlock, kModeBytes);
  if (!block) return nullptr;
  if (host_vbe_mode_info(v.modeNumbers[index - 1], block) != HOST_VBE_OK) return nullptr;
  return block;
}

void select_window(int32_t window, int32_t bank) {
  if (window < 0) return;
  // The BIOS counts window positions in granularity units, not in whole banks. With 64 KB windows
  // and 4 KB granularity the ratio is 16, so bank 3 becomes position 48.
  uint16_t position = static_cast<uint16_t>(bank * v.bankRatio);
  host_vbe_window(0, static_cast<uint8_t>(window), &position);
}

void select_read_bank(int32_t bank) { select_window(v.readWindow, bank); }
void select_write_bank(int32_t bank) { select_window(v.writeWindow, bank); }
int32_t bank_query() { return 0; }

bool dac_switchable() { return v.vbePresent && v.version >= 0x0200 && (v.capabilities & 1); }

}  // namespace

int32_t zt_vesa_probe() {
  // Blocks of an earlier probe are given back first, so probing again does not leak conventional
  // memory.
  zt_vesa_release();
  v.dacWidth = 6;
  v.pmPalette = nullptr;
  v.vbePresent = false;
  // Index 0, mode 13h, is counted too, so the count is one more than the entries in modeNumbers.
  v.modeCount = 1;
  if (!zt_dos_block_alloc(kInfoBytes, &v.infoBlock)) return 0;
  if (!zt_dos_block_alloc(kModeBytes, &v.modeBlock)) {
    zt_dos_block_free(&v.infoBlock);
    return 0;
  }
  // Each failed allocation frees the blocks already obtained. blocksAllocated is still false here,
  // so a later release will not free them a second time.
  if (!zt_dos_block_alloc(kPaletteBytes, &v.paletteBlock)) {
    zt_dos_block_free(&v.modeBlock);
    zt_dos_block_free(&v.infoBlock);
    return 0;
  }
  v.blocksAllocated = true;
  uint8_t* info = block_memory(v.infoBlock, kInfoBytes);
  // A missing VESA BIOS is still success: mode 13h remains, and the blocks stay allocated until
  // zt_vesa_release.
  if (!info || host_vbe_info(info) != HOST_VBE_OK) return 1;
  v.vbePresent = true;
  v.version = static_cast<uint16_t>(le16(info + 4));
  v.capabilities = le32(info + 10);
  v.totalMemory = static_cast<uint16_t>(le16(info + 18));
  // The mode list: a far pointer to 16-bit mode numbers ending with 0xFFFF.
  uint32_t list = (le16(info + 16) << 4) + le16(info + 14);
  int32_t count = 0;
  // The bound is the size of modeNumbers, so a list without its end mark cannot run past the
  // array. An address the host cannot translate also ends the list, keeping the entries read so
  // far.
  while (count < kZtMaxVesaModes) {
    const auto* entry = static_cast<const uint8_t*>(host_real_ptr(list + 2u * static_cast<uint32_t>(count), 2));
    if (!entry) break;
    uint32_t number = le16(entry);
    if (number == 0xFFFF) break;
    v.modeNumbers[count++] = static_cast<uint16_t>(number);
  }
  v.modeCount = 1 + count;
  v.pageCount = 1;
  return 1;
}

// The flag makes a repeated call harmless and stops later reads through the freed blocks. The mode
// list itself is kept.
void zt_vesa_release() {
  if (!v.blocksAllocated) return;
  zt_dos_block_free(&v.paletteBlock);
  zt_dos_block_free(&v.modeBlock);
  zt_dos_block_free(&v.infoBlock);
  v.blocksAllocated = false;
}

int32_t zt_vesa_mode_info(int32_t index, ZtDosModeInfo* info) {
  ZtDosModeInfo out = {0, 0, 0, 0, 0};
  if (index == 0) {
    out = {320, 200, 8, 1, 0};
  } else if (const uint8_t* m = read_mode_block(index)) {
    uint32_t attributes = mode_attributes(m);
    out.width = static_cast<int32_t>(x_resolution(m));
    out.height = static_cast<int32_t>(y_resolution(m));
    out.depth = static_cast<int32_t>(bits_per_pixel(m));
    // BIOSes may report 5:5:5 modes as 16 bits deep; the width of the green field tells them from
    // 5:6:5.
    if (out.depth == 16 && green_mask_size(m) != 6) out.depth = 15;
    // Computed in 64 bits so that large modes cannot overflow. At 640 bytes per line and 480 lines
    // two pages take 614400 bytes: 16 units of 64 KB hold them, 8 units (524288) do not.
    uint64_t two_pages = 2ull * bytes_per_line(m) * y_resolution(m);
    if ((attributes & 0x80) && uint64_t{v.totalMemory} * 65536 >= two_pages) out.flags = 1;
    uint32_t model = memory_model(m);
    bool model_ok = model == 4 || model == 6;
    bool graphics = (attributes & 0x01) && (attributes & 0x10);
    // Bit 7 announces a linear frame buffer, and bit 6 says that windowed access is not available.
    // One of the two ways to the screen must be left.
    bool reachable = (attributes & 0x80) || !(attributes & 0x40);
    out.usable = model_ok && graphics && reachable ? 1 : 0;
  }
  if (info) *info = out;
  return out.usable;
}

uint16_t zt_vesa_mode_number(int32_t index) {
  if (index == 0) return 19;
  if (index < 1 || index >= v.modeCount) return 0;
  return v.modeNumbers[index - 1];
}

int32_t zt_video_mode_set(int32_t index) {
  if (index < 0) return 1;
  if (index == 0) {
    // Mode 13h has a 6-bit DAC only.
    if (v.dacWidth != 6) return 0;
    auto* memory = static_cast<uint8_t*>(host_real_ptr(kVgaMemory, 320 * 200));
    // The blit layer is switched before the BIOS call, so its old state is kept for the case that
    // the mode does not take. The fields of v are written only after that check and need no copy.
    const ZtBlitSurfaces blit_before = zt_blit_surfaces;
    zt_blit_mode_linear(reinterpret_cast<uintptr_t>(memory), 8, 320);
    host_bios_video_mode_set(0x13);
    // The BIOS reports no failure; reading the mode back tells.
    if ((host_bios_video_mode_get() & 0x7F) != 0x13) {
      zt_blit_surfaces = blit_before;
      return 0;
    }
    v.width = 320;
    v.height = 200;
    v.depth = 8;
    v.bytesPerLine = 320;
    v.pageSize = 320 * 200;
    v.pageCount = 1;
    v.currentPage = 0;
    v.screenBase = memory;
    v.vesaActive = false;
    // From here on zt_dac_write uses the VGA ports.
    v.dacNeeds4F09 = false;
    v.pmPalette = nullptr;
    return 1;
  }
  if (index >= v.modeCount) return 0;
  if (v.dacWidth == 8 && !dac_switchable()) return 0;
  const uint8_t* m = read_mode_block(index);
  if (!m) return 0;
  // Works from a local copy, since m lies in the shared mode block, which another mode query would
  // overwrite.
  uint8_t block[kModeBytes];
  std::memcpy(block, m, sizeof block);
  // A refused mode set leaves the old mode, and the blit layer on it.
  const ZtDosVideo video_before = v;
  const ZtBlitSurfaces blit_before = zt_blit_surfaces;
  v.vesaActive = true;
  uint16_t number = v.modeNumbers[index - 1];
  // Has to come before the mode set, because its answer decides whether the linear bit is
  // requested.
  bool linear = zt_vesa_linear_setup(block) != 0;
  // Bit 14 asks VBE for the linear frame buffer: mode 0x101 is then set as 0x4101.
  if (host_vbe_mode_set(linear ? static_cast<uint16_t>(number | 0x4000) : number) != HOST_VBE_OK) {
    // The set-up above has already changed the screen base or the windows as well as the blit
    // layer, so both copies go back together.
    v = video_before;
    zt_blit_surfaces = blit_before;
    return 0;
  }
  uint16_t cx = 0, dx = 0;
  host_vbe_display_start(0x00, &cx, &dx);
  v.width = static_cast<int32_t>(x_resolution(block));
  v.height = static_cast<int32_t>(y_resolution(block));
  // This is the depth as the BIOS gives it: a mode that zt_vesa_mode_info reports as 15 can be
  // stored as 16 here.
  v.depth = static_cast<int32_t>(bits_per_pixel(block));
  v.bytesPerLine = static_cast<int32_t>(bytes_per_line(block));
  v.currentPage = 0;
  // The mode set put the DAC back to 6 bits.
  zt_dac_width_set(v.dacWidth);
  v.pageSize = v.bytesPerLine * v.height;
  v.pmPalette = nullptr;
  v.dacNeeds4F09 = false;
  if (v.version >= 0x0200) {
    v.dacNeeds4F09 = true;
    uint16_t es = 0, di = 0, length = 0;
    // At least six bytes are required because the palette offset is the word at bytes 4 and 5.
    // Without a usable table pmPalette stays null and entries go through 4F09h.
    if (host_vbe_pm_interface(0, &es, &di, &length) == HOST_VBE_OK && length >= 6) {
      uint32_t table = (static_cast<uint32_t>(es) << 4) + di;
      if (const auto* t = static_cast<const uint8_t*>(host_real_ptr(table, length))) {
        uint32_t offset = le16(t + 4);
        // The offset counts from the start of the table, so one at or past its length would point
        // outside it and is dropped.
        if (offset < length) v.pmPalette = t + offset;
      }
    }
  }
  return 1;
}

// Returns 1 only when the frame buffer was really mapped. An older VBE, a mode without a linear
// buffer or a failed mapping ends in the banked set-up and 0, so the caller leaves the linear bit
// out.
int32_t zt_vesa_linear_setup(const uint8_t* m) {
  if (v.version >= 0x0200 && (mode_attributes(m) & 0x80)) {
    // Maps the whole video memory and not just one screen, so a second page is within reach: 32
    // units give 2097152 bytes.
    uint8_t* base = zt_linear_frame_buffer_map(phys_base(m), uint32_t{v.totalMemory} * 65536u);
    if (base) {
      v.screenBase = base;
      zt_blit_mode_linear(reinterpret_cast<uintptr_t>(base), static_cast<int32_t>(bits_per_pixel(m)),
                          static_cast<int32_t>(bytes_per_line(m)));
      return 1;
    }
  }
  zt_vesa_banked_setup(m);
  return 0;
}

void zt_vesa_banked_setup(const uint8_t* m) {
  uint32_t a = m[2], b = m[3];
  uint32_t granularity = le16(m + 4), size = le16(m + 6);
  uint32_t segments[2] = {le16(m + 8), le16(m + 10)};
  v.readWindow = -1;
  v.writeWindow = -1;
  // In each attribute byte bit 0 means the window exists, bit 1 that it can be read and bit 2 that
  // it can be written. Window A is preferred and B only fills what is left: a = 3 with b = 5 reads
  // through A and writes through B.
  if ((a & 1) && (a & 2)) v.readWindow = 0;
  if ((a & 1) && (a & 4)) v.writeWindow = 0;
  if (b & 1) {
    if (v.readWindow < 0 && (b & 2)) v.readWindow = 1;
    if (v.writeWindow < 0 && (b & 4)) v.writeWindow = 1;
  }
  uint32_t bank_size = size * 1024;
  // Zero granularity would divide by zero, and a window smaller than its granularity would give
  // ratio 0 and pin every bank to position 0; both end as 1.
  v.bankRatio = granularity ? static_cast<int32_t>(size / granularity) : 1;
  if (v.bankRatio < 1) v.bankRatio = 1;
  auto window_base = [&](int32_t w) -> uint8_t* {
    // A missing or empty window gets a null base rather than a translated address.
    if (w < 0 || bank_size == 0) return nullptr;
    return static_cast<uint8_t*>(host_real_ptr(segments[w] << 4, bank_size));
  };
  v.screenBase = nullptr;
  zt_blit_mode_banked(0, static_cast<int32_t>(bits_per_pixel(m)), static_cast<int32_t>(bytes_per_line(m)),
                      static_cast<int32_t>(bank_size), window_base(v.readWindow), window_base(v.writeWindow),
                      bank_query, bank_query, select_read_bank, select_write_bank);
}

// The width is 6 unless a switchable DAC accepts the request, so callers must scale their colours
// by the returned value and not by the one they asked for.
int32_t zt_dac_width_set(int32_t bits) {
  int32_t in_force = 6;
  if (dac_switchable()) {
    uint8_t bh = static_cast<uint8_t>(bits);
    if (host_vbe_dac_width(0, &bh) == HOST_VBE_OK) in_force = bits;
  }
  v.dacWidth = in_force;
  return in_force;
}

void zt_dac_write(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
  if (v.vesaActive && v.dacNeeds4F09) {
    // VBE palette entries run blue, green, red, then a padding byte, the reverse of the order the
    // VGA data port takes.
    uint8_t entry[4] = {blue, green, red, 0};
    if (v.pmPalette) {
      host_vbe_pm_palette(v.pmPalette, 0, 1, static_cast<uint16_t>(index), entry);
      return;
    }
    // The real-mode BIOS can only read conventional memory, so the entry is copied into the
    // palette block first. Without the block nothing is written, and the VGA ports are not tried.
    if (uint8_t* buffer = v.blocksAllocated ? block_memory(v.paletteBlock, kPaletteBytes) : nullptr) {
      std::memcpy(buffer, entry, 3);
      host_vbe_palette(0, 1, static_cast<uint16_t>(index), buffer);
    }
    return;
  }
  // The index goes out first; the DAC then takes the next three data writes as red, green and blue
  // by position alone.
  outp(0x3C8, static_cast<uint8_t>(index));
  outp(0x3C9, red);
  outp(0x3C9, green);
  outp(0x3C9, blue);
}

void zt_video_display_page(int32_t page) {
  uint16_t cx = 0, dx = static_cast<uint16_t>(page * v.height);
  host_vbe_display_start(0x80, &cx, &dx);
  v.currentPage = page;
}

void zt_video_text_mode() {
  host_bios_video_mode_set(0x03);
  // Clearing this sends later palette writes to the VGA ports again.
  v.vesaActive = false;
  v.screenBase = nullptr;
}

void* zt_vesa_info_block() {
  if (!v.vbePresent || !v.blocksAllocated) return nullptr;
  return block_memory(v.infoBlock, kInfoBytes);
}

// ---------------------------------------------------------------------------
// DPMI.

int32_t zt_dos_block_alloc(int32_t bytes, ZtDosBlock* block) {
  // 0xFFFF0 bytes are 65535 paragraphs, the largest count that fits the 16-bit argument. Sizes
  // round up to whole paragraphs: 4 bytes take one, 512 take 32.
  if (!block || bytes <= 0 || bytes > 0xFFFF0) return 0;
  uint16_t segment = 0, selector = 0;
  if (!host_dpmi_dos_alloc(static_cast<uint16_t>((bytes + 15) / 16), &segment, &selector, nullptr)) return 0;
  block->selector = selector;
  block->segment = segment;
  block->linear = static_cast<uint32_t>(segment) << 4;
  return 1;
}

// The descriptor fields are not cleared, so the caller must remember that the block is gone;
// blocksAllocated does this for the three probe blocks.
int32_t zt_dos_block_free(ZtDosBlock* block) {
  if (!block) return 0;
  return host_dpmi_dos_free(block->selector) ? 1 : 0;
}

uint32_t zt_dos_block_address(const ZtDosBlock* block) { return block ? block->linear : 0; }

int32_t zt_memory_lock(const void* address, size_t bytes) { return host_dpmi_lock(address, bytes) ? 1 : 0; }

uint8_t* zt_linear_frame_buffer_map(uint32_t physical, uint32_t bytes) {
  uintptr_t linear = 0;
  if (!host_dpmi_physical_map(physical, bytes, &linear)) return nullptr;
  uint16_t data = host_dpmi_data_selector();
  uintptr_t base = 0;
  if (!host_dpmi_selector_base(data, &base)) return nullptr;
  host_dpmi_selector_limit_set(data, 0xFFFFFFFFu);
  // Near pointers are offsets from the base of the data segment, so that base is subtracted:
  // linear 0xE0000000 with base 0x10000000 gives 0xD0000000. The limit is raised first because
  // such an offset can lie far beyond the program's own memory.
  return reinterpret_cast<uint8_t*>(linear - base);
}

uintptr_t zt_physical_map(uint32_t physical, uint32_t bytes) {
  uintptr_t linear = 0;
  return host_dpmi_physical_map(physical, bytes, &linear) ? linear : 0;
}

uintptr_t zt_descriptor_base(uint16_t selector) {
  uintptr_t base = 0;
  return host_dpmi_selector_base(selector, &base) ? base : 0;
}

int32_t zt_descriptor_limit_set(uint16_t selector, uint32_t limit) {
  // Limits past one page are counted in pages.
  if (limit > 4095) limit = limit >= 0xFFFFF000u ? 0xFFFFFFFFu : ((limit + 4095) & ~4095u);
  return host_dpmi_selector_limit_set(selector, limit) ? 1 : 0;
}

uint16_t zt_selector_for_physical(uint32_t physical, uint32_t limit) {
  uint16_t selector = 0;
  if (!host_dpmi_descriptors_alloc(1, &selector)) return 0;
  uintptr_t base = physical;
  // Addresses up to 1 MB serve directly as linear addresses; higher ones need a mapping. The limit
  // is the last valid offset, hence limit + 1 bytes.
  if (physical > 0x100000) {
    base = zt_physical_map(physical, limit + 1);
    if (base == 0) {
      host_dpmi_descriptor_free(selector);
      return 0;
    }
  }
  // The tests stop at the first refusal, and the descriptor is freed on every failure path, so a
  // result of 0 leaves the caller no selector to release.
  if (!host_dpmi_access_rights_set(selector, 0x40F2) || !host_dpmi_selector_base_set(selector, base) ||
      !zt_descriptor_limit_set(selector, limit)) {
    host_dpmi_descriptor_free(selector);
    return 0;
  }
  return selector;
}

int32_t zt_selector_free(uint16_t selector) { return host_dpmi_descriptor_free(selector) ? 1 : 0; }

// No Windows host runs under this platform layer, so nothing answers the
// multiplex interrupt's Windows queries.
int32_t zt_windows_detect() { return 0; }
