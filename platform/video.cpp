// The video model: video memory, the bank windows, the VGA DAC, the video
// BIOS with its VESA extensions, the video ROM the VESA far pointers lead
// into, real-mode address translation, and DPMI memory and descriptors.
//
// Video memory is one shared memory file mapped twice over: once whole (the
// linear frame buffer, and what the screen shows) and once per bank window, a
// fixed range of host addresses re-mapped onto the selected bank at every bank
// switch. Writes through a window therefore land in video memory at once, and
// two windows on the same bank alias exactly as on the card. The file carries
// one window's length of spare memory past the end so that a window on the
// last bank never reaches beyond it.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos.h"
#include "platform/host_internal.h"
#include "platform/platform.h"
#include "platform/sound_kit.h"

namespace {

// Keeps one display adapter in the single state v and answers BIOS, VESA, port and DPMI calls
// against it. A profile is checked, then built into memory, ROM bytes and a starting text mode.
// Mode calls then set the geometry, window calls move a bank under a fixed host range, and both
// palette paths, ports and VESA, end in the same DAC array. The picture functions read that
// memory, geometry and DAC without changing them. Building has to come before any mode, window or
// picture call, because those work on the memory it makes. DOS blocks and descriptors share the
// state but have their own reset, so a profile change leaves them alone.
constexpr uint32_t kKb = 1024;
constexpr uint32_t kWindowMax = 64 * kKb;
constexpr uint32_t kRomLinear = 0xC0000;
constexpr uint16_t kRomSegment = 0xC000;
constexpr uint32_t kRomSize = 0x400;
// Offsets inside the video ROM.
constexpr uint32_t kRomOem = 0x000;
constexpr uint32_t kRomVendor = 0x040;
constexpr uint32_t kRomProduct = 0x060;
constexpr uint32_t kRomRevision = 0x080;
constexpr uint32_t kRomWindowFunc = 0x0A0;
// The list has 0x100 bytes before the next table, and profile_valid allows at most 16 modes: with
// the end mark that is 34 bytes.
constexpr uint32_t kRomModeList = 0x100;
constexpr uint32_t kRomPmTable = 0x200;
// Covers the four offset words, the three stubs at 0x10, 0x14 and 0x18, and the list at 0x1C,
// which ends exactly at 0x20.
constexpr uint32_t kPmTableSize = 0x20;
constexpr uint32_t kPmPalette = 0x18;  // offset of the palette routine in the table

// DOS memory: segments 0x1000 up to the VGA window at 0xA000.
constexpr uint32_t kDosFirstSegment = 0x1000;
// Exclusive end: 0xA000 - 0x1000 is 0x9000 paragraphs, or 576 KB to allocate from.
constexpr uint32_t kDosEndSegment = 0xA000;
constexpr uint32_t kDosShortParagraphs = 40;  // 640 bytes
// The flat selector with base 0. It has no entry in the descriptor table, so the lookups test for
// it by value.
constexpr uint16_t kDataSelector = 0x0018;

// One DOS allocation. The segment is only a number for address translation; the bytes live in
// their own heap array, owned here and freed when the entry is erased.
struct Block {
  uint16_t segment;
  uint16_t selector;
  uint32_t paragraphs;
  std::unique_ptr<uint8_t[]> memory;
};

// Only the base is kept, as a host address. Limits and access rights are accepted by their setters
// but not stored.
struct Descriptor {
  uint16_t selector;
  uintptr_t base;
};

// When aliased is true, vram and the windows are mappings that must be unmapped; when it is false
// they point into plain and must not be.
struct Video {
  HostVideoProfile profile;
  bool built = false;
  // Video memory.
  int fd = -1;
  bool aliased = false;      // the shared mapping works: windows and frame buffer alias
  uint8_t* vram = nullptr;   // vram_size bytes, then the spare tail
  size_t vram_size = 0;
  size_t map_size = 0;
  std::vector<uint8_t> plain;  // video memory when no shared mapping could be made
  uint8_t* window[2] = {nullptr, nullptr};
  uint32_t window_bytes[2] = {0, 0};  // length of the reserved range
  // The byte in video memory that each window starts at. It changes only once a re-mapping has
  // succeeded, so it describes what the window really shows.
  uint32_t window_offset[2] = {0, 0};
  // Mode.
  bool text = true;
  bool vesa_mode = false;
  // Bit 7 of the last BIOS mode set, handed back when the mode is asked for.
  bool keep_flag = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
  int32_t pitch = 0;
  uint32_t start = 0;  // display start, bytes into video memory
  // DAC.
  uint8_t dac[256][3] = {};
  // Entries are stored in the width in force when they were written; switching the width does not
  // rescale them.
  int dac_bits = 6;
  // Eight bits wide on purpose of the palette's size: stepping past entry 255 comes back to 0.
  uint8_t write_index = 0;
  // Which byte of the entry is next: 0 red, 1 green, 2 blue.
  uint8_t write_part = 0;
  uint8_t read_index = 0;
  uint8_t read_part = 0;
  bool reading = false;
  uint8_t rom[kRomSize] = {};
  bool logging = false;
  // Grows while logging is on. Turning logging off keeps what was gathered until it is cleared.
  std::vector<HostVideoLogEntry> log;
  // DPMI.
  std::vector<Block> blocks;
  std::vector<Descriptor> descriptors;
  // The selector last given out, not the next one: new_selector adds 8 first, so the first block
  // gets 0x0108.
  uint16_t next_block_selector = 0x0100;
  uint16_t next_descriptor = 0x4000;
};

Video v;

// Stores the low byte first, one byte at a time, so odd offsets and the host's byte order do not
// matter.
void put16(uint8_t* p, uint32_t off, uint32_t x) {
  p[off] = static_cast<uint8_t>(x);
  p[off + 1] = static_cast<uint8_t>(x >> 8);
}

void put32(uint8_t* p, uint32_t off, uint32_t x) {
  put16(p, off, x & 0xFFFF);
  put16(p, off + 2, x >> 16);
}

// The offset must stay below 0x10000 or it would spill into the segment. 0xC000 with 0x100 gives
// 0xC0000100.
uint32_t far_ptr(uint16_t segment, uint32_t offset) { return (static_cast<uint32_t>(segment) << 16) | offset; }

uint32_t injected() { return host_core_injected(); }

void log_call(HostVideoCall call, uint32_t a, uint32_t b, uint32_t c, bool ok) {
  if (v.logging) v.log.push_back(HostVideoLogEntry{call, a, b, c, ok});
}

// Logs the entry as stored, in the DAC's current width: a full red in 6 bits is 0x3F0000. The
// source is 0 for the ports, 1 for the VESA palette call and 2 for the protected-mode routine.
void log_entry(uint8_t index, uint32_t source) {
  if (!v.logging) return;
  const uint8_t* e = v.dac[index];
  uint32_t rgb = (static_cast<uint32_t>(e[0]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[2];
  log_call(HOST_LOG_DAC_ENTRY, index, rgb, source, true);
}

// Needs the shared mapping as well as the profile's consent, because without it a window cannot be
// moved off bank 0.
bool vesa_answers() { return v.profile.vesa && v.aliased && !(injected() & HOST_INJECT_NO_VESA); }

bool dac_switchable() { return v.profile.dac_switchable && !(injected() & HOST_INJECT_NO_DAC8); }

// Everything but 8 counts as two bytes, so 15-bit pixels take a full 16-bit word.
int bytes_per_pixel(int bits) { return bits == 8 ? 1 : 2; }

// A line length of 0 in the profile means rows without padding: 640 pixels at 15 bits give 1280
// bytes.
uint32_t mode_pitch(const HostVesaMode& m) {
  return m.bytes_per_line ? m.bytes_per_line : static_cast<uint32_t>(m.width) * bytes_per_pixel(m.bits);
}

// Returns a pointer into v.profile, so it must not be kept across a profile change. If a number
// occurs twice, the first entry wins.
const HostVesaMode* find_mode(uint16_t number) {
  for (int i = 0; i < v.profile.mode_count; ++i)
    if (v.profile.modes[i].number == number) return &v.profile.modes[i];
  return nullptr;
}

// --- video memory and windows ------------------------------------------------------

void unmap_all() {
  for (int i = 0; i < 2; ++i) {
    // In the fallback the window is part of the plain vector, which munmap must not touch.
    if (v.window[i] && v.aliased) munmap(v.window[i], v.window_bytes[i]);
    v.window[i] = nullptr;
    v.window_bytes[i] = 0;
    v.window_offset[i] = 0;
  }
  if (v.vram && v.aliased) munmap(v.vram, v.map_size);
  if (v.fd >= 0) close(v.fd);
  v.fd = -1;
  v.vram = nullptr;
  // Cleared only after the munmap calls above, since they test it to know what they own.
  v.aliased = false;
  v.plain.clear();
  v.plain.shrink_to_fit();
}

// Moves a window to another byte offset of video memory. When it returns false, window_offset
// still holds the old value.
bool map_window(int w, uint32_t offset) {
  if (!v.window[w]) return false;
  // The fallback has no second view to switch, so bank 0 is the only one that can be selected.
  if (!v.aliased) return offset == 0;
  long page = sysconf(_SC_PAGESIZE);
  // mmap takes only page-aligned file offsets. With 4 KB pages each 4 KB bank works; with 16 KB
  // pages the bank at 4 KB is refused.
  if (page <= 0 || offset % static_cast<uint32_t>(page) != 0) return false;
  // Measured against vram_size, not map_size: a window may run into the spare tail but may not
  // start there.
  if (offset >= v.vram_size) return false;
  // MAP_FIXED replaces the pages at the same address, so pointers already given out for the window
  // stay usable and see the new bank.
  void* p = mmap(v.window[w], v.window_bytes[w], PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, v.fd,
                 static_cast<off_t>(offset));
  if (p == MAP_FAILED) return false;
  v.window_offset[w] = offset;
  return true;
}

// Builds video memory for the current profile; windows on bank 0.
void build_memory() {
  // Releases the old mappings and descriptor first; overwriting the fields below would otherwise
  // leak them.
  unmap_all();
  // total_memory counts 64 KB units, so 16 stands for 1 MB.
  v.vram_size = static_cast<size_t>(v.profile.total_memory) * 64 * kKb;
  // With 1 MB and 4 KB steps the last bank starts at 1020 KB, and its 64 KB window ends 60 KB past
  // video memory, inside this tail.
  v.map_size = v.vram_size + kWindowMax;
  v.fd = memfd_create("thalwick-video", MFD_CLOEXEC);
  // A new memfd has length 0, and touching a mapping beyond the file's end raises SIGBUS, so it is
  // sized before it is mapped. The added bytes read as zero.
  if (v.fd >= 0 && ftruncate(v.fd, static_cast<off_t>(v.map_size)) == 0) {
    void* p = mmap(nullptr, v.map_size, PROT_READ | PROT_WRITE, MAP_SHARED, v.fd, 0);
    if (p != MAP_FAILED) {
      v.vram = static_cast<uint8_t*>(p);
      v.aliased = true;
    }
  }
  if (!v.aliased) {
    // No shared mapping: video memory is plain memory and window A is its
    // start (enough for mode 13h; the VESA BIOS then does not answer).
    if (v.fd >= 0) close(v.fd);
    v.fd = -1;
    v.plain.assign(v.map_size, 0);
    v.vram = v.plain.data();
    v.window[0] = v.vram;
    v.window_bytes[0] = kWindowMax;
    return;
  }
  // Window A gets its full 64 KB whatever the profile's window size is, because text mode and mode
  // 13h use the whole range. Window B gets the profile's size.
  uint32_t sizes[2] = {kWindowMax, static_cast<uint32_t>(v.profile.win_size_kb) * kKb};
  bool b_exists = v.profile.vesa && (v.profile.win_b_attributes & 1);
  for (int w = 0; w < (b_exists ? 2 : 1); ++w) {
    void* p = mmap(nullptr, sizes[w], PROT_READ | PROT_WRITE, MAP_SHARED, v.fd, 0);
    // A window that could not be mapped stays null, and its users test for that; the other window
    // is still tried.
    if (p == MAP_FAILED) continue;
    v.window[w] = static_cast<uint8_t*>(p);
    v.window_bytes[w] = sizes[w];
  }
}

// Starts from zeros so that a shorter mode list leaves no numbers behind from the previous
// profile.
void build_rom() {
  std::memset(v.rom, 0, sizeof v.rom);
  // Copies the terminator too and checks no length: a string must fit in the gap before the next
  // offset, which is 32 bytes for the vendor.
  auto put_string = [](uint32_t off, const char* s) { std::memcpy(v.rom + off, s, std::strlen(s) + 1); };
  put_string(kRomOem, "Thalwick host video BIOS");
  put_string(kRomVendor, "Thalwick");
  put_string(kRomProduct, "Host display");
  put_string(kRomRevision, "1.0");
  v.rom[kRomWindowFunc] = 0xCB;  // retf: the window function is reached through 4F05h only
  uint32_t off = kRomModeList;
  for (int i = 0; i < v.profile.mode_count; ++i, off += 2) put16(v.rom, off, v.profile.modes[i].number);
  // The end mark follows the last number directly; with no modes it is the first word of the list.
  put16(v.rom, off, 0xFFFF);
  // The offsets written here count from the table's own start, so the palette routine is at
  // kRomPmTable + 0x18. host_vbe_pm_palette accepts exactly that address.
  uint8_t* t = v.rom + kRomPmTable;
  put16(t, 0, 0x10);        // set window
  put16(t, 2, 0x14);        // set display start
  put16(t, 4, kPmPalette);  // set palette
  put16(t, 6, 0x1C);        // port and memory list
  t[0x10] = t[0x14] = t[0x18] = 0xC3;  // ret
  put16(t, 0x1C, 0xFFFF);              // no ports
  put16(t, 0x1E, 0xFFFF);              // no memory
}

// --- modes and DAC -------------------------------------------------------------------

void dac_reset() {
  std::memset(v.dac, 0, sizeof v.dac);
  // Each successful mode set passes through here, so a program that wants 8-bit colours has to ask
  // again after changing the mode.
  v.dac_bits = 6;
  v.write_index = v.write_part = v.read_index = v.read_part = 0;
  v.reading = false;
}

// In 6-bit width the top two bits of a written byte are dropped: 0xFF is stored as 0x3F.
uint8_t dac_mask() { return v.dac_bits == 8 ? 0xFF : 0x3F; }

// The last step of each successful mode set, shared by the BIOS and VESA paths. The keep flag
// saves only video memory; the display start, the windows and the DAC are reset either way.
void mode_common(bool keep) {
  v.start = 0;
  // A window already on bank 0 is skipped, which saves an mmap call.
  for (int w = 0; w < 2; ++w)
    if (v.window[w] && v.window_offset[w] != 0) map_window(w, 0);
  // Clears all pages, not just the visible one, through the linear view; the windows see it at
  // once because they share the memory. The spare tail is left as it is.
  if (!keep) std::memset(v.vram, 0, v.vram_size);
  dac_reset();
}

void set_text() {
  v.text = true;
  v.vesa_mode = false;
  // The geometry and pitch are 0 in text mode, so code that divides by the pitch has to rule text
  // mode out first.
  v.width = v.height = v.bits = v.pitch = 0;
}

void set_mode13() {
  v.text = false;
  v.vesa_mode = false;
  v.width = 320;
  v.height = 200;
  v.bits = 8;
  v.pitch = 320;
}

// The low seven bits pick the mode and bit 7 asks to keep memory: 0x93 is mode 13h without
// clearing. A refused number returns before any state has changed.
bool bios_set(uint8_t al) {
  if (injected() & HOST_INJECT_MODE_SET_FAILS) return false;
  uint8_t mode = al & 0x7F;
  bool keep = (al & 0x80) != 0;
  if (mode == 0x03) {
    set_text();
  } else if (mode == 0x13) {
    set_mode13();
  } else {
    return false;
  }
  v.keep_flag = keep;
  mode_common(keep);
  return true;
}

// --- DAC ports ---------------------------------------------------------------------------

uint8_t dac_port_in(uint16_t port) {
  switch (port) {
    case 0x3C6:
      return 0xFF;
    case 0x3C7:
      // Reports which index port was written last: 0 after a read index, 3 after a write index.
      return v.reading ? 0x00 : 0x03;
    case 0x3C8:
      return v.write_index;
    case 0x3C9: {
      uint8_t x = v.dac[v.read_index][v.read_part];
      // After blue the index moves to the next entry, so a program can read the whole palette
      // after setting the index once.
      if (++v.read_part == 3) {
        v.read_part = 0;
        ++v.read_index;
      }
      return x;
    }
    default:
      return 0xFF;
  }
}

void dac_port_out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C7:
      v.read_index = value;
      // A new index starts again at red, whatever was left of a half-read entry.
      v.read_part = 0;
      v.reading = true;
      break;
    case 0x3C8:
      v.write_index = value;
      v.write_part = 0;
      v.reading = false;
      break;
    case 0x3C9:
      // Each byte takes effect at once, so a picture taken between two of them shows a partly
      // changed colour.
      v.dac[v.write_index][v.write_part] = value & dac_mask();
      if (++v.write_part == 3) {
        // Logged once the third byte is in and before the index moves on, because log_entry reads
        // the finished entry from the DAC.
        log_entry(v.write_index, 0);
        v.write_part = 0;
        ++v.write_index;
      }
          break;
    default:
      break;
  }
}

// Entries are four bytes each: blue, green, red and one unused, the reverse of the DAC's order.
// The caller must have checked that first + count is at most 256, as nothing here does.
void palette_write(uint16_t count, uint16_t first, const uint8_t* entries, uint32_t source) {
  uint8_t m = dac_mask();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + 4 * i;
    v.dac[first + i][0] = e[2] & m;
    v.dac[first + i][1] = e[1] & m;
    v.dac[first + i][2] = e[0] & m;
    log_entry(static_cast<uint8_t>(first + i), source);
  }
}

// --- profile checks -----------------------------------------------------------------------

bool profile_valid(const HostVideoProfile& p) {
  // In 64 KB units, so 64 KB up to 16 MB.
  if (p.total_memory < 1 || p.total_memory > 256) return false;
  if (p.mode_count < 0 || p.mode_count > 16) return false;
  size_t vram = static_cast<size_t>(p.total_memory) * 64 * kKb;
  if (p.vesa) {
    // Steps of 4 KB keep bank offsets on page boundaries where pages are 4 KB, as map_window
    // needs.
    if (p.win_granularity_kb < 4 || p.win_granularity_kb % 4) return false;
    if (p.win_size_kb < 4 || p.win_size_kb % 4 || p.win_size_kb > 64) return false;
    // A step longer than the window would leave memory no bank can show: with 64 KB steps and a 32
    // KB window, half of it.
    if (p.win_granularity_kb > p.win_size_kb) return false;
    // host_real_ptr takes window A to be at 0xA0000.
    if (p.win_a_segment != 0xA000) return false;
    uint32_t win = static_cast<uint32_t>(p.win_size_kb) * kKb;
    if (p.win_b_attributes & 1) {
      uint32_t a = 0xA0000, b = static_cast<uint32_t>(p.win_b_segment) * 16;
      if (b < 0xA0000 || b + win > kRomLinear) return false;
      // Half-open ranges that merely touch do not overlap: A ends at 0xB0000 with a 64 KB window,
      // so B at segment 0xB000 passes.
      if (b < a + win && a < b + win) return false;
    }
  }
  for (int i = 0; i < p.mode_count; ++i) {
    const HostVesaMode& m = p.modes[i];
    // Matches the nine bits kept of a requested number; those below 0x100 go to the plain BIOS
    // modes.
    if (m.number < 0x100 || m.number > 0x1FF) return false;
    if (m.bits != 8 && m.bits != 15 && m.bits != 16) return false;
    if (m.width == 0 || m.height == 0) return false;
    uint32_t pitch = mode_pitch(m);
    if (pitch < static_cast<uint32_t>(m.width) * bytes_per_pixel(m.bits)) return false;
    // One whole page must fit. This also keeps the page count in host_vbe_mode_info at 1 or more,
    // so subtracting 1 there cannot wrap.
    if (static_cast<size_t>(pitch) * m.height > vram) return false;
  }
  return true;
}

// The order matters: the profile is stored first because the builders read it, and memory must
// exist before mode_common clears it.
void video_build(const HostVideoProfile& p) {
  v.profile = p;
  build_memory();
  build_rom();
  set_text();
  v.keep_flag = false;
  mode_common(false);
  v.built = true;
}

// An unset variable means vesa20. An unknown value is reported and then treated the same way.
HostVideoKind kind_from_env() {
  const char* e = host_env("THALWICK_VIDEO");
  if (!e || std::strcmp(e, "vesa20") == 0) return HOST_VIDEO_VESA20_LINEAR;
  if (std::strcmp(e, "vga") == 0) return HOST_VIDEO_VGA;
  if (std::strcmp(e, "vesa12") == 0) return HOST_VIDEO_VESA12_BANKED;
  host_env_refused("THALWICK_VIDEO", e, "is not vga, vesa12 or vesa20", "vesa20");
  return HOST_VIDEO_VESA20_LINEAR;
}

// Frees the blocks' bytes, so pointers into them die here. The counters go back to their start, so
// the same selector numbers come round again.
void blocks_free() {
  v.blocks.clear();
  v.descriptors.clear();
  v.next_block_selector = 0x0100;
  v.next_descriptor = 0x4000;
}

// The pointer leads into the vector and is good only until a block is added or removed.
Block* block_by_selector(uint16_t selector) {
  for (Block& b : v.blocks)
    if (b.selector == selector) return &b;
  return nullptr;
}

// Looks at blocks and descriptors alike, so the two counters can run into each other's range
// without giving a number out twice.
bool selector_in_use(uint16_t s) {
  if (s == kDataSelector || block_by_selector(s)) return true;
  for (const Descriptor& d : v.descriptors)
    if (d.selector == s) return true;
  return false;
}

// The next free selector after *counter, or 0 when all are taken.
uint16_t new_selector(uint16_t* counter) {
  // 0x2000 steps of 8 cover the whole 16-bit range once. The step is 8 because the low three bits
  // of an x86 selector are not part of its index.
  for (int tries = 0; tries < 0x2000; ++tries) {
    *counter = static_cast<uint16_t>(*counter + 8);
    // After 0xFFF8 the sum wraps to 0 and is lifted to 0x0100, which also keeps clear of the flat
    // data selector.
    if (*counter < 0x0100) *counter = 0x0100;
    if (!selector_in_use(*counter)) return *counter;
  }
  return 0;
}

// 4F02h once the BIOS is known to answer.
uint16_t vbe_mode_set(uint16_t bx) {
  if (injected() & HOST_INJECT_MODE_SET_FAILS) return HOST_VBE_FAILED;
  // Nine bits are the number and the high bits are flags: 0x4101 is mode 0x101 with the linear
  // frame buffer.
  uint16_t number = bx & 0x1FF;
  bool linear = (bx & 0x4000) != 0;
  bool keep = (bx & 0x8000) != 0;
  if (number < 0x100) {
    if (linear) return HOST_VBE_FAILED;
    // Old modes go through the BIOS path with the keep bit moved down from bit 15 to bit 7: 0x8013
    // becomes 0x93.
    return bios_set(static_cast<uint8_t>(number | (keep ? 0x80 : 0))) ? HOST_VBE_OK : HOST_VBE_FAILED;
  }
  const HostVesaMode* m = find_mode(number);
  if (!m) return HOST_VBE_FAILED;
  // All refusals come before the first assignment, so a failed call leaves the current mode
  // running.
  if (linear && !(m->linear && v.profile.version >= 0x0200)) return HOST_VBE_FAILED;
  if (!linear && !m->windowed) return HOST_VBE_FAILED;
  v.text = false;
  v.vesa_mode = true;
  v.keep_flag = false;
  v.width = m->width;
  v.height = m->height;
  v.bits = m->bits;
  v.pitch = static_cast<int32_t>(mode_pitch(*m));
  mode_common(keep);
  return HOST_VBE_OK;
}

}  // namespace

// --- internal ------------------------------------------------------------------------------

void host_video_open() {
  // Opening again starts over: old mappings are released, the log is emptied and logging is off.
  if (v.built) host_video_close();
  v.logging = false;
  v.log.clear();
  video_build(host_video_profile_preset(kind_from_env()));
  host_port_register(0x3C6, dac_port_in, dac_port_out);
  host_port_register(0x3C7, dac_port_in, dac_port_out);
  host_port_register(0x3C8, dac_port_in, dac_port_out);
  host_port_register(0x3C9, dac_port_in, dac_port_out);
}

// The geometry and DAC keep their values; the null vram is what tells the picture functions that
// there is nothing to show.
void host_video_close() {
  unmap_all();
  v.built = false;
}

void host_video_dos_memory_reset() { blocks_free(); }

// Fills three bytes per pixel, row after row without padding. Text mode gives an empty buffer, a
// size of 0 by 0 and false.
bool host_video_rgb(std::vector<uint8_t>* rgb, int32_t* width, int32_t* height) {
  if (v.text || !v.vram) {
    rgb->clear();
    *width = *height = 0;
    return false;
  }
  *width = v.width;
  *height = v.height;
  rgb->resize(static_cast<size_t>(v.width) * v.height * 3);
  uint8_t* out = rgb->data();
  const uint8_t* page = v.vram + v.start;
  if (v.bits == 8) {
    // The palette is expanded once per picture, so each pixel is then a plain three-byte copy.
    uint8_t table[256][3];
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) {
        uint8_t x = v.dac[i][c];
        // Repeating the top bits in the low ones makes the range reach both ends: 63 becomes 252 +
        // 3 = 255, and 32 becomes 130. The mask matters because entries written in 8-bit width
        // keep their high bits after a switch back to 6.
        table[i][c] = v.dac_bits == 8 ? x : static_cast<uint8_t>(((x & 0x3F) << 2) | ((x & 0x3F) >> 4));
      }
    }
    for (int32_t y = 0; y < v.height; ++y) {
      const uint8_t* row = page + static_cast<size_t>(y) * v.pitch;
      for (int32_t x = 0; x < v.width; ++x, out += 3) std::memcpy(out, table[row[x]], 3);
    }
    return true;
  }
  for (int32_t y = 0; y < v.height; ++y) {
    const uint8_t* row = page + static_cast<size_t>(y) * v.pitch;
    for (int32_t x = 0; x < v.width; ++x, out += 3) {
      // Pixels are put together low byte first, so neither alignment nor the host's byte order
      // matters.
      uint32_t px = row[2 * x] | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
      uint32_t r, g, b;
      if (v.bits == 16) {
        r = (px >> 11) & 31;
        g = (px >> 5) & 63;
        b = px & 31;
        // Green has six bits here and is widened by repeating two: 32 becomes 128 + 2 = 130.
        out[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
      } else {
        r = (px >> 10) & 31;
        g = (px >> 5) & 31;
        b = px & 31;
        // In 15-bit modes green has five bits like the others, so 16 becomes 128 + 4 = 132. Bit 15
        // of the pixel is ignored.
        out[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
      }
      out[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
      out[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
    }
  }
  return true;
}

// Compares the picture with the caller's snapshot and, if they differ, replaces the snapshot and
// returns true. The snapshot is never smaller than the header, so an empty vector counts as
// changed.
bool host_video_picture_changed(std::vector<uint8_t>* kept) {
  // What the picture depends on: the mode's geometry and the DAC's width,
  // the DAC itself (8-bit modes) and the visible page's rows.
  const int32_t header[7] = {v.text || !v.vram, v.width, v.height, v.bits, v.pitch, static_cast<int32_t>(v.start),
                             v.dac_bits};
  const bool graphics = !header[0];
  // Only visible bytes are kept, so writes to the padding between width and pitch do not count as
  // a change.
  const size_t row_bytes = graphics ? static_cast<size_t>(v.width) * (v.bits == 8 ? 1 : 2) : 0;
  // High-colour pixels do not go through the DAC, so palette changes are ignored there.
  const size_t dac_bytes = graphics && v.bits == 8 ? sizeof v.dac : 0;
  const size_t rows = graphics ? static_cast<size_t>(v.height) : 0;
  // Mode 13h takes 28 bytes of header, 768 of DAC and 64000 of pixels: 64796 in all.
  const size_t size = sizeof header + dac_bytes + rows * row_bytes;
  const uint8_t* page = graphics ? v.vram + v.start : nullptr;
  auto same = [&]() {
    const uint8_t* k = kept->data();
    if (std::memcmp(k, header, sizeof header) != 0) return false;
    k += sizeof header;
    if (dac_bytes && std::memcmp(k, v.dac, dac_bytes) != 0) return false;
    k += dac_bytes;
    for (size_t y = 0; y < rows; ++y, k += row_bytes)
      if (std::memcmp(k, page + y * static_cast<size_t>(v.pitch), row_bytes) != 0) return false;
    return true;
  };
  // The size is tested first because same() reads kept without checking its length. The header is
  // compared too, since two different layouts can have equal sizes.
  if (kept->size() == size && same()) return false;
  kept->resize(size);
  uint8_t* k = kept->data();
  std::memcpy(k, header, sizeof header);
  k += sizeof header;
  if (dac_bytes) std::memcpy(k, v.dac, dac_bytes);
  k += dac_bytes;
  for (size_t y = 0; y < rows; ++y, k += row_bytes) std::memcpy(k, page + y * static_cast<size_t>(v.pitch), row_bytes);
  return true;
}

void host_video_log_enable(bool on) {
  // Comes first because opening the video model turns logging off and would undo a switch made
  // before it.
  host_core_ensure();
  v.logging = on;
}

// This is the live log, not a copy: later calls add to it, and clearing empties it.
const std::vector<HostVideoLogEntry>& host_video_log() {
  host_core_ensure();
  return v.log;
}

void host_video_log_clear() {
  host_core_ensure();
  v.log.clear();
}

// --- profiles ---------------------------------------------------------------------------------

HostVideoProfile host_video_profile_preset(HostVideoKind kind) {
  HostVideoProfile p;
  if (kind == HOST_VIDEO_VGA) {
    // 4 units are 256 KB. With no VESA fields set, only the BIOS modes can be reached.
    p.total_memory = 4;
    return p;
  }
  p.vesa = true;
  p.dac_switchable = true;
  p.win_a_attributes = 0x07;  // exists, readable, writable
  // Bit 0 is clear, so window B does not exist and no range is reserved for it, though its segment
  // is filled in below.
  p.win_b_attributes = 0;
  p.win_size_kb = 64;
  p.win_a_segment = 0xA000;
  p.win_b_segment = 0xB000;
  p.mode_count = 4;
  if (kind == HOST_VIDEO_VESA12_BANKED) {
    p.version = 0x0102;
    p.total_memory = 16;  // 1 MB
    // Banks overlap: each position moves the 64 KB window by 4 KB, so 1 MB has positions 0 to 255.
    p.win_granularity_kb = 4;
    p.modes[0] = {0x100, 640, 400, 8, false, true, 0};
    p.modes[1] = {0x101, 640, 480, 8, false, true, 0};
    p.modes[2] = {0x110, 640, 480, 15, false, true, 0};
    p.modes[3] = {0x111, 640, 480, 16, false, true, 0};
  } else {
    p.version = 0x0200;
    p.pm_interface = true;
    p.total_memory = 64;  // 4 MB: two pages of every mode
    // Only a number to report; host_dpmi_physical_map turns addresses from here on into host
    // pointers.
    p.lfb_physical = 0xE0000000u;
    p.win_granularity_kb = 64;
    p.modes[0] = {0x100, 640, 400, 8, true, true, 0};
    p.modes[1] = {0x101, 640, 480, 8, true, true, 0};
    p.modes[2] = {0x110, 640, 480, 15, true, true, 0};
    p.modes[3] = {0x111, 640, 480, 16, true, true, 0};
  }
  return p;
}

bool host_video_profile(HostVideoKind kind) { return host_video_profile_set(host_video_profile_preset(kind)); }

bool host_video_profile_set(const HostVideoProfile& profile) {
  host_core_ensure();
  // Checked before anything is torn down, so a refused profile leaves the current display
  // untouched. An accepted one starts in text mode with cleared memory, and older pointers into
  // video memory are no longer valid.
  if (!profile_valid(profile)) return false;
  host_video_close();
  video_build(profile);
  return true;
}

HostVideoProfile host_video_profile_current() {
  host_core_ensure();
  return v.profile;
}

HostPage host_visible_page() {
  host_core_ensure();
  HostPage p;
  if (v.text) return p;
  // Points into live video memory at the current display start. A later start or mode change needs
  // a new call.
  p.pixels = v.vram + v.start;
  p.width = v.width;
  p.height = v.height;
  p.pitch = v.pitch;
  p.bits = v.bits;
  return p;
}

uint8_t* host_video_memory(size_t* size) {
  host_core_ensure();
  // The size leaves out the spare tail.
  if (size) *size = v.vram_size;
  return v.vram;
}

// Gives the stored values without expanding them; host_dac_width tells whether they are on a 6-bit
// or 8-bit scale.
void host_dac_read(uint8_t out[256][3]) {
  host_core_ensure();
  std::memcpy(out, v.dac, sizeof v.dac);
}

int host_dac_width() {
  host_core_ensure();
  return v.dac_bits;
}

// --- video BIOS -----------------------------------------------------------------------------------

uint8_t host_bios_video_mode_get() {
  host_interrupt_point();
  if (v.vesa_mode) return 0x7F;
  uint8_t mode = v.text ? 0x03 : 0x13;
  return static_cast<uint8_t>(mode | (v.keep_flag ? 0x80 : 0));
}

// The caller gets no result, so a refused mode shows only in the log and in an unchanged mode
// number.
void host_bios_video_mode_set(uint8_t mode) {
  host_interrupt_point();
  bool ok = bios_set(mode);
  log_call(HOST_LOG_MODE, mode, 0, 0, ok);
}

uint16_t host_vbe_info(uint8_t* block) {
  host_interrupt_point();
  // Returns the function number unchanged. By the VESA convention a supported call comes back with
  // 0x4F in the low byte, so this means there is no such BIOS.
  if (!vesa_answers() || !block) return 0x4F00;
  // Must be read before the block is cleared: the caller writes VBE2 there to say that it offers
  // 512 bytes instead of 256.
  bool vbe2 = v.profile.version >= 0x0200 && std::memcmp(block, "VBE2", 4) == 0;
  std::memset(block, 0, vbe2 ? 512 : 256);
  std::memcpy(block, "VESA", 4);
  put16(block, 4, v.profile.version);
  put32(block, 6, far_ptr(kRomSegment, kRomOem));
  put32(block, 10, dac_switchable() ? 1u : 0u);
  // A real-mode far pointer, which the caller resolves with host_real_ptr at linear 0xC0100.
  put32(block, 14, far_ptr(kRomSegment, kRomModeList));
  put16(block, 18, v.profile.total_memory);
  if (v.profile.version >= 0x0200) {
    put16(block, 20, 0x0100);
    put32(block, 22, far_ptr(kRomSegment, kRomVendor));
    put32(block, 26, far_ptr(kRomSegment, kRomProduct));
    put32(block, 30, far_ptr(kRomSegment, kRomRevision));
  }
  return HOST_VBE_OK;
}

uint16_t host_vbe_mode_info(uint16_t mode, uint8_t* block) {
  host_interrupt_point();
  if (!vesa_answers()) return 0x4F01;
  // The linear and keep flags are masked off, so a caller may pass the same number it will set the
  // mode with.
  const HostVesaMode* m = find_mode(mode & 0x1FF);
  if (!m || !block) return HOST_VBE_FAILED;
  const HostVideoProfile& p = v.profile;
  bool linear = m->linear && p.version >= 0x0200;
  uint32_t pitch = mode_pitch(*m);
  std::memset(block, 0, 256);
  // Supported, optional information present, colour, graphics.
  uint32_t attributes = 0x001B | (linear ? 0x80 : 0) | (m->windowed ? 0 : 0x40);
  // A mode offered both ways gets 0x9B; bit 6 is set when it has no window, bit 7 when it has a
  // linear buffer.
  put16(block, 0, attributes);
  block[2] = m->windowed ? p.win_a_attributes : 0;
  block[3] = m->windowed ? p.win_b_attributes : 0;
  put16(block, 4, p.win_granularity_kb);
  put16(block, 6, p.win_size_kb);
  put16(block, 8, p.win_a_segment);
  put16(block, 10, (p.win_b_attributes & 1) ? p.win_b_segment : 0);
  put32(block, 12, far_ptr(kRomSegment, kRomWindowFunc));
  put16(block, 16, pitch);
  put16(block, 18, m->width);
  put16(block, 20, m->height);
  block[22] = 8;   // character cell
  block[23] = 16;
  block[24] = 1;   // planes
  // 15-bit modes also say 16 bits per pixel; the field sizes further down tell the two apart.
  block[25] = m->bits == 8 ? 8 : 16;
  block[26] = 1;   // banks
  block[27] = m->bits == 8 ? 4 : 6;  // packed pixel, direct colour
  block[28] = 0;
  size_t page = static_cast<size_t>(pitch) * m->height;
  size_t pages = v.vram_size / page;
  // Counts the pages beyond the first, capped to one byte: 1 MB holds three whole pages of 640 by
  // 480 at 8 bits, so 2 is stored.
  block[29] = static_cast<uint8_t>(pages - 1 > 255 ? 255 : pages - 1);
  block[30] = 1;
  if (m->bits == 16) {
    // Pairs of size and lowest bit for red, green and blue: red has 5 bits from bit 11.
    block[31] = 5, block[32] = 11, block[33] = 6, block[34] = 5, block[35] = 5, block[36] = 0;
  } else if (m->bits == 15) {
    block[31] = 5, block[32] = 10, block[33] = 5, block[34] = 5, block[35] = 5, block[36] = 0;
    block[37] = 1, block[38] = 15;
  }
  // Stays 0 from the clearing above when the mode has no linear buffer.
  if (linear) put32(block, 40, p.lfb_physical);
  return HOST_VBE_OK;
}

uint16_t host_vbe_mode_set(uint16_t bx) {
  host_interrupt_point();
  if (!vesa_answers()) return 0x4F02;
  uint16_t ax = vbe_mode_set(bx);
  // The 1 marks a VESA mode call, where the plain BIOS call logs 0. Failures are logged too.
  log_call(HOST_LOG_MODE, bx, 1, 0, ax == HOST_VBE_OK);
  return ax;
}


uint16_t host_vbe_window(uint8_t bh, uint8_t bl, uint16_t* position) {
  host_interrupt_point();
  if (!vesa_answers()) return 0x4F05;
  // Windows can be moved only in a VESA mode. Mode 13h keeps window A on bank 0.
  if (bl > 1 || !position || !v.window[bl] || !v.vesa_mode) return HOST_VBE_FAILED;
  uint8_t attributes = bl == 0 ? v.profile.win_a_attributes : v.profile.win_b_attributes;
  if (!(attributes & 1)) return HOST_VBE_FAILED;
  uint32_t granularity = static_cast<uint32_t>(v.profile.win_granularity_kb) * kKb;
  if (bh == 1) {
    *position = static_cast<uint16_t>(v.window_offset[bl] / granularity);
    return HOST_VBE_OK;
  }
  if (bh != 0) return HOST_VBE_FAILED;
  // Positions count granularity steps, not windows: with 4 KB steps, position 16 is byte 65536.
  uint64_t offset = static_cast<uint64_t>(*position) * granularity;
  bool ok = offset < v.vram_size && map_window(bl, static_cast<uint32_t>(offset));
  log_call(HOST_LOG_WINDOW, bl, *position, 0, ok);
  return ok ? HOST_VBE_OK : HOST_VBE_FAILED;
}

uint16_t host_vbe_display_start(uint8_t bl, uint16_t* cx, uint16_t* dx) {
  host_interrupt_point();
  if (!vesa_answers()) return 0x4F07;
  if (!v.vesa_mode || !cx || !dx) return HOST_VBE_FAILED;
  uint32_t bpp = static_cast<uint32_t>(bytes_per_pixel(v.bits));
  if (bl == 0x01) {
    *cx = static_cast<uint16_t>((v.start % static_cast<uint32_t>(v.pitch)) / bpp);
    *dx = static_cast<uint16_t>(v.start / static_cast<uint32_t>(v.pitch));
    return HOST_VBE_OK;
  }
  // 0x80, which in VESA asks to wait for the retrace, is handled like 0: the new start counts at
  // once.
  if (bl != 0x00 && bl != 0x80) return HOST_VBE_FAILED;
  uint64_t start = static_cast<uint64_t>(*dx) * static_cast<uint32_t>(v.pitch) + static_cast<uint64_t>(*cx) * bpp;
  uint64_t page = static_cast<uint64_t>(v.pitch) * static_cast<uint32_t>(v.height);
  // A whole page must fit behind the start. The picture functions rely on this and do no bounds
  // check of their own.
  bool ok = start + page <= v.vram_size;
  log_call(HOST_LOG_DISPLAY_START, bl, static_cast<uint32_t>(start), 0, ok);
  if (!ok) return HOST_VBE_FAILED;
  v.start = static_cast<uint32_t>(start);
  return HOST_VBE_OK;
}

uint16_t host_vbe_dac_width(uint8_t bl, uint8_t* bh) {
  host_interrupt_point();
  if (!vesa_answers()) return 0x4F08;
  if (!bh) return HOST_VBE_FAILED;
  if (bl == 0x01) {
    *bh = static_cast<uint8_t>(v.dac_bits);
    return HOST_VBE_OK;
  }
  if (bl != 0x00) return HOST_VBE_FAILED;
  uint8_t asked = *bh;
  bool ok = dac_switchable();
  // Anything below 8 gives 6 and anything above gives 8. A DAC that cannot switch stays at 6, and
  // the caller still gets that width along with the failure.
  v.dac_bits = ok && asked >= 8 ? 8 : 6;
  *bh = static_cast<uint8_t>(v.dac_bits);
  log_call(HOST_LOG_DAC_WIDTH, asked, static_cast<uint32_t>(v.dac_bits), 0, ok);
  return ok ? HOST_VBE_OK : HOST_VBE_FAILED;
}

uint16_t host_vbe_palette(uint8_t bl, uint16_t count, uint16_t first, uint8_t* entries) {
  host_interrupt_point();
  if (!vesa_answers() || v.profile.version < 0x0200) return 0x4F09;
  // Added in 32 bits, so large arguments cannot wrap past the test. A count of 0 passes and
  // changes nothing.
  if (!entries || static_cast<uint32_t>(first) + count > 256) return HOST_VBE_FAILED;
  if (bl == 0x00 || bl == 0x80) {
    palette_write(count, first, entries, 1);
    return HOST_VBE_OK;
  }
  if (bl == 0x01) {
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* e = entries + 4 * i;
      // Same byte order as palette_write takes, so a palette read here can be written back as it
      // is while the width stays the same.
      e[0] = v.dac[first + i][2];
      e[1] = v.dac[first + i][1];
      e[2] = v.dac[first + i][0];
      e[3] = 0;
    }
    return HOST_VBE_OK;
  }
  return HOST_VBE_FAILED;
}

uint16_t host_vbe_pm_interface(uint8_t bl, uint16_t* es, uint16_t* di, uint16_t* cx) {
  host_interrupt_point();
  if (!vesa_answers() || v.profile.version < 0x0200 || !v.profile.pm_interface) return 0x4F0A;
  // Only the table query is answered. The result is a real-mode address, linear 0xC0200, which
  // host_real_ptr resolves.
  if (bl != 0 || !es || !di || !cx) return HOST_VBE_FAILED;
  *es = kRomSegment;
  *di = static_cast<uint16_t>(kRomPmTable);
  *cx = static_cast<uint16_t>(kPmTableSize);
  return HOST_VBE_OK;
}

bool host_vbe_pm_palette(const void* routine, uint8_t bl, uint16_t cx, uint16_t dx, const uint8_t* entries) {
  host_interrupt_point();
  if (!vesa_answers() || v.profile.version < 0x0200 || !v.profile.pm_interface) return false;
  // The routine is not run; its address is only compared. The caller has to arrive at it as the
  // host pointer to the table plus the offset in the table's third word.
  if (routine != v.rom + kRomPmTable + kPmPalette) return false;
  if (bl != 0x00 && bl != 0x80) return false;
  if (!entries || static_cast<uint32_t>(dx) + cx > 256) return false;
  palette_write(cx, dx, entries, 2);
  return true;
}

// --- real-mode addresses -------------------------------------------------------------------------

void* host_real_ptr(uint32_t linear, uint32_t bytes) {
  host_interrupt_point();
  // Taken in 64 bits, so an address near 4 GB plus a length cannot wrap round to a low end.
  uint64_t end = static_cast<uint64_t>(linear) + bytes;
  // The whole span must lie in one region; crossing from one into the next gives null. The last
  // test keeps an empty span at the very end from counting as inside.
  auto inside = [&](uint32_t base, uint64_t size) { return linear >= base && end <= base + size && linear < base + size; };
  if (inside(kRomLinear, kRomSize)) return v.rom + (linear - kRomLinear);
  // In mode 13h and text mode window A is the whole VGA window at 0xA0000.
  uint32_t a_size = v.vesa_mode ? static_cast<uint32_t>(v.profile.win_size_kb) * kKb : kWindowMax;
  // The window's host range is fixed, so this pointer survives bank switches and follows them.
  if (v.window[0] && inside(0xA0000, a_size)) return v.window[0] + (linear - 0xA0000);
  if (v.vesa_mode && v.window[1]) {
    uint32_t b = static_cast<uint32_t>(v.profile.win_b_segment) * 16;
    if (inside(b, v.window_bytes[1])) return v.window[1] + (linear - b);
  }
  for (Block& blk : v.blocks) {
    uint32_t base = static_cast<uint32_t>(blk.segment) * 16;
    if (inside(base, static_cast<uint64_t>(blk.paragraphs) * 16)) return blk.memory.get() + (linear - base);
  }
  return nullptr;
}

// --- DPMI ------------------------------------------------------------------------------------------

bool host_dpmi_dos_alloc(uint16_t paragraphs, uint16_t* segment, uint16_t* selector, uint16_t* largest) {
  host_interrupt_point();
  uint32_t end = (injected() & HOST_INJECT_SHORT_DOS_MEMORY) ? kDosFirstSegment + kDosShortParagraphs
                                                             : kDosEndSegment;
  // First fit among the gaps between blocks, kept in segment order.
  uint32_t at = kDosFirstSegment;
  uint32_t best_gap = 0;
  size_t insert = 0;
  bool found = false;
  // One round more than there are blocks: the last looks at the gap between the final block and
  // the end.
  for (size_t i = 0; i <= v.blocks.size(); ++i) {
    uint32_t next = i < v.blocks.size() ? v.blocks[i].segment : end;
    // The end can be lowered while blocks already lie above it, so their segments are cut down to
    // it.
    if (next > end) next = end;
    // at can be past the end for the same reason, and the unsigned difference would then wrap.
    uint32_t gap = next > at ? next - at : 0;
    if (gap > best_gap) best_gap = gap;
    // A request for 0 paragraphs never fits, so it walks all the gaps and reports the largest.
    if (!found && paragraphs > 0 && gap >= paragraphs) {
      found = true;
      insert = i;
      break;
    }
    // The next gap starts right behind this block: 0x10 paragraphs at 0x1000 put it at 0x1010.
    if (i < v.blocks.size()) at = v.blocks[i].segment + v.blocks[i].paragraphs;
  }
  if (!found) {
    if (largest) *largest = static_cast<uint16_t>(best_gap > 0xFFFF ? 0xFFFF : best_gap);
    return false;
  }
  Block b;
  b.segment = static_cast<uint16_t>(at);
  b.paragraphs = paragraphs;
  b.selector = new_selector(&v.next_block_selector);
  if (b.selector == 0) return false;
  // The bytes start as zero; a paragraph is 16 of them.
  b.memory.reset(new uint8_t[static_cast<size_t>(paragraphs) * 16]());
  if (segment) *segment = b.segment;
  if (selector) *selector = b.selector;
  // Inserted at its gap to keep the segment order the search above depends on. Moving entries
  // inside the vector does not move the blocks' bytes, so pointers into them stay good.
  v.blocks.insert(v.blocks.begin() + static_cast<std::ptrdiff_t>(insert), std::move(b));
  return true;
}

bool host_dpmi_dos_free(uint16_t selector) {
  host_interrupt_point();
  for (size_t i = 0; i < v.blocks.size(); ++i) {
    if (v.blocks[i].selector == selector) {
      // Erasing the entry also frees its bytes, so pointers and bases obtained for this block are
      // dead afterwards.
      v.blocks.erase(v.blocks.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// Accepts any range without keeping a record of it.
bool host_dpmi_lock(const void*, size_t) {
  host_interrupt_point();
  return true;
}

bool host_dpmi_unlock(const void* address, size_t bytes) {
  host_interrupt_point();
  // Memory that is no longer locked may go away: the kit's samples stop
  // reading it first.
  host_sound_memory_released(address, bytes);
  return true;
}

bool host_dpmi_physical_map(uint32_t physical, uint32_t bytes, uintptr_t* linear) {
  host_interrupt_point();
  const HostVideoProfile& p = v.profile;
  if (!vesa_answers() || p.version < 0x0200 || p.lfb_physical == 0 || bytes == 0 || !linear) return false;
  uint64_t lo = p.lfb_physical, hi = lo + v.vram_size;
  // The span must lie wholly inside the frame buffer, spare tail excluded. Nothing new is mapped:
  // the result points into the linear view, so 0xE0010000 leads to byte 65536 when the buffer is
  // at 0xE0000000.
  if (physical < lo || static_cast<uint64_t>(physical) + bytes > hi) return false;
  *linear = reinterpret_cast<uintptr_t>(v.vram + (physical - lo));
  return true;
}

uint16_t host_dpmi_data_selector() {
  host_interrupt_point();
  return kDataSelector;
}

bool host_dpmi_selector_base(uint16_t selector, uintptr_t* base) {
  host_interrupt_point();
  if (!base) return false;
  if (selector == kDataSelector) {
    *base = 0;
    return true;
  }
  if (Block* b = block_by_selector(selector)) {
    *base = reinterpret_cast<uintptr_t>(b->memory.get());
    return true;
  }
  for (const Descriptor& d : v.descriptors) {
    if (d.selector == selector) {
      *base = d.base;
      return true;
    }
  }
  return false;
}

bool host_dpmi_descriptors_alloc(uint16_t count, uint16_t* first) {
  host_interrupt_point();
  if (count == 0 || !first) return false;
  size_t before = v.descriptors.size();
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t s = new_selector(&v.next_descriptor);
    if (s == 0) {
      v.descriptors.resize(before);  // all or nothing
      return false;
    }
    if (i == 0) *first = s;
    // Added at once, so that the next search sees this selector as taken.
    v.descriptors.push_back(Descriptor{s, 0});
  }
  return true;
}

// Works on the descriptor table only; a DOS block's selector is refused and has to go through
// host_dpmi_dos_free.
bool host_dpmi_descriptor_free(uint16_t selector) {
  host_interrupt_point();
  for (size_t i = 0; i < v.descriptors.size(); ++i) {
    if (v.descriptors[i].selector == selector) {
      v.descriptors.erase(v.descriptors.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

bool host_dpmi_selector_base_set(uint16_t selector, uintptr_t base) {
  host_interrupt_point();
  for (Descriptor& d : v.descriptors) {
    if (d.selector == selector) {
      d.base = base;
      return true;
    }
  }
  return selector == kDataSelector;
}

bool host_dpmi_selector_limit_set(uint16_t, uint32_t) {
  host_interrupt_point();
  return true;
}

bool host_dpmi_access_rights_set(uint16_t, uint16_t) {
  host_interrupt_point();
  return true;
}
