// Opening and closing a video, reading its frame data (whole file or
// read-ahead ring), stepping and seeking frames.

#include "video/smk_player.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/platform.h"
#include "video/smk_file.h"

namespace {

// Opens an SMK2 video, keeps its current frame in memory and steps or jumps through the rest.
// smk_open reads header, tables and trees in file order, then either loads all frames into one
// buffer or sets up a read-ahead ring and a buffer for one frame; from then on a non-null
// ring_start tells the two apart. smk_next_frame and smk_goto both end in smk_frame_read, which
// locates the chunks and applies the palette. In ring mode smk_read drains the ring before it
// turns to the file. Blocks come from the program's allocator, so smk_memory_use must be called
// before smk_open.
constexpr uint32_t kPiece = 4096;
constexpr uint32_t kStraightMax = 16384;
// Open flag bits the stored flags do not keep (tracks, picture choice).
constexpr uint32_t kOpenTrackAndShowBits = 0x3FE000;
// The largest block the aligned allocator hands out.
constexpr uint64_t kAllocMax = 0xFFFFFFF0u;

// Held in the header's own form, so that smk_open can put it straight in place of the stored rate.
int32_t frame_rate_override = 0;
// Bytes still counted after the last smk_close, the record itself left out; 0 when each smk_alloc
// was matched by an smk_free of the same size.
uint32_t closed_allocation = 0;
// The program's allocate and free pair (smk_memory_use).
void* (*memory_allocate)(uint32_t n) = nullptr;
void (*memory_release)(void* block) = nullptr;
// Copied into the handle at open, so a change does not affect videos already open.
uint32_t simulated_rate_setting = 0;

uint32_t clock_now() { return smk_sound_hooks.clock_read ? smk_sound_hooks.clock_read() : 0; }

void service() {
  if (smk_sound_hooks.service && smk_open_track_count() != 0) smk_sound_hooks.service();
}

// Waits, spinning at host_poll(), until `bytes` read from `start` on have
// taken as long as the simulated rate allows.
void simulate_rate(const SmkHandle* h, uint32_t start, uint64_t bytes) {
  if (h->simulated_rate == 0) return;
  // 30000 bytes at 150000 bytes per second must take 200 ms; the product is formed in 64 bits.
  const uint64_t until = start + bytes * 1000 / h->simulated_rate;
  while (clock_now() < until) host_poll();
}

uint32_t file_read(SmkHandle* h, uint8_t* destination, uint32_t n) {
  return smk_file_read(h->file, reinterpret_cast<uintptr_t>(destination), host_dpmi_data_selector(), n, nullptr);
}

// During smk_open the ring does not exist yet, so the header, tables and trees are read straight
// from the file.
bool ring_mode(const SmkHandle* h) { return h->ring_start != nullptr; }

// Sets the pointers only: ring_file_offset is left to the caller, which must set it together with
// the file position.
void ring_empty(SmkHandle* h) {
  h->ring_read = h->ring_write = h->ring_start;
  h->ring_wrap = h->ring_start + h->ring_size;
  h->ring_held = 0;
}

// Drops n held bytes from the read position on.
void ring_drop(SmkHandle* h, uint32_t n) {
  while (n != 0) {
    const uint32_t piece = std::min<uint32_t>(n, static_cast<uint32_t>(h->ring_wrap - h->ring_read));
    h->ring_read += piece;
    h->ring_held -= piece;
    h->ring_file_offset += piece;
    n -= piece;
    if (h->ring_read == h->ring_wrap) {
      h->ring_read = h->ring_start;
      h->ring_wrap = h->ring_start + h->ring_size;
      // Data that ended exactly at the wrap point leaves ring_write there, so it has to go back to
      // the start along with ring_read.
      if (h->ring_held == 0) h->ring_write = h->ring_start;
    }
  }
}

// Reads the bytes from the file position up to the next 4096-byte boundary
// into the empty ring, so that every later read starts on a boundary.
void ring_align(SmkHandle* h, uint32_t offset) {
  h->ring_file_offset = offset;
  // An offset of 10000 is 1808 bytes past a boundary, so 2288 bytes are read and the file position
  // becomes 12288.
  const uint32_t lead = offset % kPiece;
  if (lead == 0) return;
  const uint32_t got = file_read(h, h->ring_start, kPiece - lead);
  h->ring_write = h->ring_start + got;
  h->ring_held = got;
}

uint64_t offset_of_frame(const SmkHandle* h, uint32_t index) {
  uint64_t offset = 0;
  for (uint32_t i = 0; i < index; ++i) offset += h->frame_sizes[i];
  return offset;
}

void position_ring(SmkHandle* h, uint64_t offset);

// Reads the current frame into the frame buffer (ring mode).
void read_current(SmkHandle* h) {
  // The bytes leave the ring as they are copied, so the same frame can be read again only through
  // position_ring.
  smk_read(h, h->frame_buffer, h->frame_sizes[h->current_frame]);
  h->frame_data = h->frame_buffer;
}

// The handle was cleared before its first allocation, so a block that was not reached is null and
// skipped. The record goes last, because smk_free still updates its byte count, and a file handle
// owned by the caller stays open.
void fail_open(SmkHandle* h, bool own_record, int32_t file, uint32_t flags) {
  if (h) {
    smk_free(h, h->frame_buffer, h->frame_buffer_size + 8ull);
    if (h->ring_start) smk_free(h, h->ring_start, h->ring_size + uint64_t{kPiece});
    smk_free(h, h->trees, h->tree_bytes);
    smk_free(h, h->frame_sizes, h->table_bytes);
  }
  if (file != -1 && !(flags & kSmkOpenHandle)) smk_file_close(file);
  if (h && own_record) smk_memory_release(h);
  if (smk_sound_hooks.clock_stop) smk_sound_hooks.clock_stop();
}

// The largest sum of `fps` consecutive frame sizes (runs starting at frames
// 1 to e - 1 - fps), or the total from frame 0 when e - 1 < fps.
void largest_second(SmkHandle* h, uint32_t e, uint32_t fps, uint64_t total) {
  h->largest_second = 0;
  h->largest_second_start = 0;
  if (e - 1 < fps) {
    h->largest_second = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
    return;
  }
  uint64_t sum = 0;
  // The first run covers frames 1 to fps; the loop then slides it by adding the frame that enters
  // and taking away the one that leaves, so each size is added only once.
  for (uint32_t i = 1; i <= fps; ++i) sum += h->frame_sizes[i];
  uint64_t best = 0;
  for (uint32_t s = 1; s + fps <= e - 1; ++s) {
    if (sum > best) {
      best = sum;
      h->largest_second_start = s;
    }
    sum += h->frame_sizes[s + fps];
    sum -= h->frame_sizes[s];
  }
  h->largest_second = static_cast<uint32_t>(std::min<uint64_t>(best, UINT32_MAX));
}

}  // namespace

SmkSoundHooks smk_sound_hooks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, smk_bios_clock_start, nullptr, nullptr};

uint32_t smk_closed_allocation() { return closed_allocation; }

void smk_memory_use(void* (*allocate)(uint32_t n), void (*release)(void* block)) {
  memory_allocate = allocate;
  memory_release = release;
}

void* smk_memory_allocate(uint32_t n) {
  // Running on without an allocator is treated as a programming error and ends the program,
  // whereas a null from the allocator itself is passed back.
  if (!memory_allocate) {
    std::fprintf(stderr, "video player used before it was handed its memory (smk_memory_use)\n");
    std::abort();
  }
  return memory_allocate(n);
}

void smk_memory_release(void* block) {
  if (block && memory_release) memory_release(block);
}

void* smk_alloc(SmkHandle* h, uint64_t n) {
  // The upper limit also makes the narrowing to 32 bits below lossless.
  if (n == 0 || n > kAllocMax) return nullptr;
  void* p = smk_memory_allocate(static_cast<uint32_t>(n));
  if (!p) return nullptr;
  h->allocation += static_cast<uint32_t>(n);
  h->peak_allocation = std::max(h->peak_allocation, h->allocation);
  return p;
}

// n must be the size given to smk_alloc, since the block does not carry it and the byte count
// would drift.
void smk_free(SmkHandle* h, void* block, uint64_t n) {
  if (!block) return;
  smk_memory_release(block);
  h->allocation -= static_cast<uint32_t>(n);
}

// Clears the bit it reports, so repeated calls on the same word yield the tracks in rising order
// and then 255.
uint32_t smk_lowest_track(uint32_t* flags) {
  for (uint32_t n = 0; n < kSmkTracks; ++n) {
    const uint32_t bit = kSmkOpenTrack0 << n;
    if (*flags & bit) {
      *flags &= ~bit;
      return n;
    }
  }
  return 255;
}

void smk_set_frame_rate(int32_t frames_per_second) {
  // 15 frames per second become -6666, a period in units of 10 us; zero and negative values are
  // stored as they are.
  frame_rate_override = frames_per_second > 0 ? -(100000 / frames_per_second) : frames_per_second;
}

void smk_set_simulated_rate(uint32_t bytes_per_second) { simulated_rate_setting = bytes_per_second; }

SmkHandle* smk_open(const void* source, uint32_t flags, int32_t ring_size) {
  if (smk_sound_hooks.clock_start) smk_sound_hooks.clock_start();
  const uint32_t open_start = clock_now();
  const bool own_record = !(flags & kSmkOpenRecord);

  // The file and the video's base offset within it.
  int32_t file = -1;
  uint32_t base = 0;
  if (flags & kSmkOpenHandle) {
    if (flags & kSmkOpenRecord) {
      // The caller's record carries the file handle in its first bytes, which must be copied out
      // before the record is cleared below.
      std::memcpy(&file, source, sizeof file);
    } else {
      // Without a caller's record, the pointer value itself is the handle.
      file = static_cast<int32_t>(reinterpret_cast<intptr_t>(source));
    }
    // The video may start in the middle of a larger file, so the position on entry becomes its
    // base.
    base = smk_file_seek_cur(file, 0);
  } else {
    file = smk_file_open(reinterpret_cast<uintptr_t>(source), host_dpmi_data_selector(), 0);
  }
  if (file == -1) {
    fail_open(nullptr, own_record, -1, flags);
    return nullptr;
  }

  SmkHandle* h = own_record ? static_cast<SmkHandle*>(smk_memory_allocate(sizeof(SmkHandle)))
                            : static_cast<SmkHandle*>(const_cast<void*>(source));
  if (!h) {
    fail_open(nullptr, own_record, file, flags);
    return nullptr;
  }
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  // The record is counted only when it was allocated here, and smk_close takes it off again under
  // the same condition.
  h->allocation = h->peak_allocation = own_record ? sizeof(SmkHandle) : 0;
  h->file = file;
  h->palette_frame = -1;
  h->master = -1;
  h->next_due = -1;
  h->frame_start_time = h->blit_start_time = h->decode_start_time = kSmkTimeUnset;
  h->first_frame_time = kSmkTimeUnset;
  if (flags & kSmkOpenSimulate) h->simulated_rate = simulated_rate_setting;
  auto fail = [&]() {
    fail_open(h, own_record, file, flags);
    return nullptr;
  };

  // The file's length bounds every table and frame (sums in 64 bits).
  const uint64_t end = smk_file_seek_end(file, 0);
  smk_file_seek_set(file, base);
  const uint64_t length = end > base ? end - base : 0;

  uint8_t raw[kSmkHeaderSize];
  if (smk_read(h, raw, kSmkHeaderSize) != kSmkHeaderSize) return fail();
  if (!smk_header_read(raw, sizeof raw, &h->header)) return fail();
  SmkHeader& hd = h->header;
  if (hd.frames == 0 || !smk_layout_check(hd, length)) return fail();

  if (flags & kSmkOpenRateOverride) hd.frame_rate = frame_rate_override;
  // Both forms of the rate end in units of 10 us: 67 ms gives 6700, and -6666 gives 6666. Negating
  // in 64 bits also covers the lowest 32-bit value.
  h->frame_period = hd.frame_rate < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(hd.frame_rate))
                                      : static_cast<uint32_t>(hd.frame_rate) * 100u;
  // The number of frames in one second: a period of 6700 gives 14. Periods over a second are
  // raised to 1, and no period counts as 100000.
  uint32_t fps = h->frame_period == 0 ? 100000 : 100000 / h->frame_period;
  if (fps < 1) fps = 1;

  // Frame tables: the sizes (4 bytes each) and the types (1 byte each) in
  // one block, the sizes first so that they stay aligned.
  const uint64_t e = smk_header_entries(hd);
  h->table_bytes = static_cast<uint32_t>(5 * e + 4);
  uint8_t* tables = static_cast<uint8_t*>(smk_alloc(h, h->table_bytes));
  if (!tables) return fail();
  h->frame_sizes = reinterpret_cast<uint32_t*>(tables);
  h->frame_types = tables + 4 * e;
  if (smk_read(h, tables, static_cast<uint32_t>(4 * e)) != 4 * e) return fail();
  // Converts the table in place; each value is read whole before it overwrites its own 4 bytes.
  for (uint64_t i = 0; i < e; ++i) h->frame_sizes[i] = smk_get32(tables + 4 * i);
  if (smk_read(h, h->frame_types, static_cast<uint32_t>(e)) != e) return fail();
  // From here on the sum of the frame sizes is known to fit the file, so later offsets and buffer
  // sizes can rely on it.
  if (!smk_frames_check(hd, h->frame_sizes, length)) return fail();

  // Trees. The work block has 8 bytes of slack past the tree block, since
  // the bit reader fetches 4 bytes at a time.
  h->tree_bytes = smk_tree_set_size(hd.tree_size);
  if (h->tree_bytes == 0) return fail();
  h->trees = static_cast<SmkTreeSet*>(smk_alloc(h, h->tree_bytes));
  if (!h->trees) return fail();
  std::memset(static_cast<void*>(h->trees), 0, h->tree_bytes);
  const uint64_t work_bytes =
      std::max<uint64_t>(((uint64_t{hd.tree_block_size} + 4099) & ~uint64_t{3}) + 8, kSmkTreeScratchMin);
  uint8_t* work = static_cast<uint8_t*>(smk_alloc(h, work_bytes));
  if (!work) return fail();
  std::memset(work, 0, static_cast<size_t>(work_bytes));
  const bool read_ok = smk_read(h, work + kSmkTreeBlockOffset, hd.tree_block_size) == hd.tree_block_size;
  const int unpacked = read_ok && smk_trees_unpack(work, hd.tree_block_size, h->trees, hd.tree_size[0],
                                                   hd.tree_size[1], hd.tree_size[2], hd.tree_size[3]);
  // The work block is released before the result is tested, because fail does not know about it.
  smk_free(h, work, work_bytes);
  if (!unpacked) return fail();

  // Counted from the start of the file, base included, so that it can be used directly for
  // seeking.
  h->first_frame_offset = static_cast<uint32_t>(base + smk_first_frame_offset(hd));

  // Frame sizes: the largest, the total, the average, the largest second.
  uint32_t largest = 0;
  uint64_t total = 0;
  for (uint64_t i = 0; i < e; ++i) {
    largest = std::max(largest, h->frame_sizes[i]);
    total += h->frame_sizes[i];
  }
  h->frame_total = total;
  // At least one frame was required above, so e is not 0.
  h->average_frame_size = static_cast<uint32_t>(total / e);
  largest_second(h, static_cast<uint32_t>(e), fps, total);

  // Memory mode.
  uint32_t stored = flags;
  if (!(stored & kSmkOpenWholeFile)) {
    uint64_t r;
    if (ring_size == -1) {
      // The automatic ring holds the largest second, but at most a quarter of the frame data and
      // at least 0x3000 bytes. With 1000000 bytes in all and 300000 in the largest second, it is
      // cut to 250000 and rounded up to 253952.
      r = h->frame_period == 0 ? 0x3000 : h->largest_second;
      r = std::min<uint64_t>(r, total / 4);
      r = std::max<uint64_t>(r, 0x3000);
    } else {
      r = static_cast<uint32_t>(ring_size);
    }
    r = std::max<uint64_t>((r + kPiece - 1) / kPiece * kPiece, 0x2000);
    // When the ring would hold four fifths of the frames anyway, they are loaded whole: 14000
    // bytes in all give 11200, which is below the minimum ring of 12288.
    if (total * 4 / 5 <= r) {
      stored |= kSmkOpenWholeFile;
    } else {
      if (r + kPiece > kAllocMax) return fail();
      h->ring_size = static_cast<uint32_t>(r);
      // The extra piece takes the overrun of a read-ahead that starts just before the ring's end.
      h->ring_start = static_cast<uint8_t*>(smk_alloc(h, r + kPiece));
      if (!h->ring_start) return fail();
      ring_empty(h);
    }
  }
  const uint64_t buffer_bytes = ring_mode(h) ? largest : total;
  if (buffer_bytes + 8 > kAllocMax) return fail();
  h->frame_buffer_size = static_cast<uint32_t>(buffer_bytes);
  h->frame_buffer = static_cast<uint8_t*>(smk_alloc(h, buffer_bytes + 8));
  if (!h->frame_buffer) return fail();
  // Zero bytes after the data give the bit reader, which fetches 4 bytes at a time, something
  // defined to read at the end.
  std::memset(h->frame_buffer + buffer_bytes, 0, 8);

  if (!ring_mode(h)) {
    // The tree block ended where the first frame begins, so no seek is needed.
    if (smk_read(h, h->frame_buffer, static_cast<uint32_t>(total)) != total) return fail();
    if (!(flags & kSmkOpenHandle)) smk_file_close(file);
    // With the file marked as gone, smk_close will not close it again and smk_read_ahead has
    // nothing to do.
    h->file = -1;
    h->frame_data = h->frame_buffer;
  } else {
    ring_align(h, h->first_frame_offset);
    read_current(h);
  }

  smk_frame_read(h);
  // The track and picture bits are left out here and set again below to match what was really
  // opened and how the picture is shown.
  h->stored_flags = stored & ~kOpenTrackAndShowBits;

  uint32_t wanted = flags & kSmkOpenAllTracks;
  for (uint32_t n = smk_lowest_track(&wanted); n != 255; n = smk_lowest_track(&wanted)) {
    SmkTrack* t = static_cast<SmkTrack*>(smk_alloc(h, sizeof(SmkTrack)));
    if (!t) continue;
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    // The track is entered in the handle first because smk_track_open gets only the handle and the
    // number.
    h->tracks[n] = t;
    if (smk_track_open(h, n)) {
      h->stored_flags |= kSmkOpenTrack0 << n;
    } else {
      // A track that fails to open is dropped and the video opens without it.
      h->tracks[n] = nullptr;
      smk_free(h, t, sizeof(SmkTrack));
    }
  }

  h->next_due = -1;
  if (flags & kSmkOpenFillRing) {
    // Runs until the ring has no room for another whole piece or the file gives no more bytes.
    while (smk_read_ahead(h) != 0) {
    }
  }

  // Interlacing and doubling: the open flags may force them.
  switch ((flags & kSmkOpenShowMask) >> 20) {
    case 1: hd.flags = (hd.flags | kSmkFlagInterlaced) & ~kSmkFlagDoubled; break;
    case 2: hd.flags = (hd.flags | kSmkFlagDoubled) & ~kSmkFlagInterlaced; break;
    case 3: hd.flags &= ~(kSmkFlagInterlaced | kSmkFlagDoubled); break;
    default: break;
  }
  // If both flags are set, neither applies and the height stays as stored.
  const uint32_t show = hd.flags & (kSmkFlagInterlaced | kSmkFlagDoubled);
  if (show == kSmkFlagInterlaced) h->stored_flags |= kSmkOpenInterlaced;
  if (show == kSmkFlagDoubled) h->stored_flags |= kSmkOpenDoubled;
  // From here on the height counts output lines; the output set-up halves it again to get the
  // coded rows.
  if (show == kSmkFlagInterlaced || show == kSmkFlagDoubled) hd.height *= 2;

  h->open_duration = clock_now() - open_start;
  h->read_ms += h->ahead_ms;
  h->ahead_ms = 0;
  h->read_bytes += h->ahead_bytes;
  h->open_read_ms = h->read_ms;
  return h;
}

void smk_frame_read(SmkHandle* h) {
  if (!h) return;
  h->frame_released = 0;
  // With 10 frames and a ring frame the order is 0 to 9, 10, then 1, since the ring frame takes
  // the place of frame 0. Without one it goes from 9 back to 0.
  if (h->current_frame >= h->header.frames) {
    if ((h->header.flags & kSmkFlagRingFrame) && h->current_frame == h->header.frames) {
      // smk_next_frame does not load an index at or past the frame count, so the ring frame is
      // read here.
      if (ring_mode(h)) read_current(h);
    } else if (h->header.flags & kSmkFlagRingFrame) {
      h->current_frame = 1;
      smk_seek_current(h);
    } else {
      h->current_frame = 0;
      smk_seek_current(h);
    }
  }
  const uint32_t index = h->current_frame;
  smk_frame_chunks(h->header, h->frame_types[index], h->frame_data, h->frame_sizes[index], &h->chunks);
  h->palette_changed = 0;
  if (h->chunks.palette) {
    smk_palette_apply(h->chunks.palette, h->chunks.palette_size, h->palette);
    // The palette is applied in any case, but it is not reported as changed when palette_frame
    // already names this frame.
    h->palette_changed = h->palette_frame != static_cast<int32_t>(index) ? 1 : 0;
  }
}

void smk_next_frame(SmkHandle* h) {
  if (!h) return;
  service();
  smk_frame_timing(h);
  // Frames lie back to back when all are in memory, so the old frame's size leads to the next one;
  // it must be added before the index changes. In ring mode read_current resets the pointer.
  h->frame_data += h->frame_sizes[h->current_frame];
  h->current_frame += 1;
  if (h->current_frame < h->header.frames && ring_mode(h)) read_current(h);
  smk_frame_read(h);
  service();
}

void smk_goto(SmkHandle* h, uint32_t frame) {
  if (!h) return;
  // frame counts from 1, and 0 is taken as the first frame too.
  const uint32_t index = frame == 0 ? 0 : frame - 1;
  // Past the last entry is nothing to go to.
  if (index >= smk_header_entries(h->header)) return;
  if (index == h->current_frame) return;
  h->current_frame = index;
  smk_seek_current(h);
  smk_frame_read(h);
}

void smk_reread_frame(SmkHandle* h) {
  // With all frames in memory the data is still in place, so there is nothing to read again.
  if (!h || !ring_mode(h)) return;
  position_ring(h, offset_of_frame(h, h->current_frame));
}

void smk_seek_current(SmkHandle* h) {
  if (!h) return;
  if (h->current_frame == 0) {
    // Palette chunks build on the colours before them, so a restart must begin from the same black
    // palette as a fresh open.
    std::memset(h->palette, 0, sizeof h->palette);
    if (h->master != -1 && h->tracks[h->master]->bytes_written != 0) {
      uint32_t mine = 0;
      for (SmkTrack* t : h->tracks) mine += t ? 1 : 0;
      // The sound is restarted only when all open tracks belong to this video, so that another
      // video's sound is not disturbed.
      if (mine == smk_open_track_count()) {
        for (SmkTrack* t : h->tracks) {
          if (!t) continue;
          if (smk_sound_hooks.track_restart) smk_sound_hooks.track_restart(t);
          t->read = t->write = t->ring_start;
          t->held = 0;
          t->bytes_written = 0;
          t->skip_threshold -= t->wait_target;
          t->wait_target = 0;
        }
      }
    }
  }
  const uint64_t offset = offset_of_frame(h, h->current_frame);
  if (!ring_mode(h)) {
    h->frame_data = h->frame_buffer + offset;
    return;
  }
  position_ring(h, offset);
}

namespace {

// Positions the ring at the frame data `offset` bytes into the frames (from
// the bytes it holds when it can) and reads the current frame.
void position_ring(SmkHandle* h, uint64_t offset) {
  const uint64_t target = h->first_frame_offset + offset;
  // A target just past the last held byte also counts: the whole ring is dropped and the file
  // already stands at that point.
  if (target >= h->ring_file_offset && target <= uint64_t{h->ring_file_offset} + h->ring_held) {
    ring_drop(h, static_cast<uint32_t>(target - h->ring_file_offset));
  } else {
    ring_empty(h);
    smk_file_seek_set(h->file, static_cast<uint32_t>(target));
    ring_align(h, static_cast<uint32_t>(target));
  }
  h->ring_file_offset = static_cast<uint32_t>(target);
  read_current(h);
}

}  // namespace

uint32_t smk_read(SmkHandle* h, uint8_t* destination, uint32_t n) {
  const uint32_t start = clock_now();
  uint64_t from_file = 0;
  uint32_t delivered = 0;
  if (!ring_mode(h)) {
    delivered = file_read(h, destination, n);
    from_file = delivered;
  } else {
    while (delivered < n) {
      while (h->ring_held != 0 && delivered < n) {
        // One copy is limited by what is wanted, by what is held and by the wrap point, beyond
        // which the data goes on at the ring's start.
        const uint32_t piece = std::min({n - delivered, h->ring_held,
                                         static_cast<uint32_t>(h->ring_wrap - h->ring_read)});
        std::memcpy(destination + delivered, h->ring_read, piece);
        delivered += piece;
        ring_drop(h, piece);
      }
      if (delivered == n) break;
      service();
      const uint32_t want = n - delivered;
      if (want > kPiece) {
        // Large requests skip the ring in whole pieces, which keeps the file on a 4096-byte
        // boundary. With 3000 bytes held, a request for 10000 takes those, reads 4096 straight,
        // then loads 4096 into the ring and takes 2904, leaving 1192.
        const uint32_t straight = std::min(want / kPiece * kPiece, kStraightMax);
        const uint32_t got = file_read(h, destination + delivered, straight);
        from_file += got;
        delivered += got;
        h->ring_file_offset += got;
        if (got == 0) break;
      } else {
        // The ring is empty at this point, so it can be refilled from its start whatever the old
        // read position was.
        const uint32_t got = file_read(h, h->ring_start, kPiece);
        from_file += got;
        h->ring_read = h->ring_start;
        h->ring_write = h->ring_start + got;
        h->ring_wrap = h->ring_start + h->ring_size;
        h->ring_held = got;
        if (got == 0) break;
      }
    }
  }
  // Bytes taken from the ring are not counted here, since smk_read_ahead counted them when it
  // fetched them.
  h->read_bytes += static_cast<uint32_t>(from_file);
  simulate_rate(h, start, from_file);
  h->read_ms += clock_now() - start;
  return delivered;
}

uint32_t smk_read_ahead(SmkHandle* h) {
  if (!h || !ring_mode(h) || h->file == -1) return 0;
  // A whole piece must be free before reading, so ring_write cannot run over bytes still to be
  // read.
  if (h->current_frame >= h->header.frames || h->ring_size - h->ring_held < kPiece) return 0;
  const uint32_t start = clock_now();
  const uint32_t got = file_read(h, h->ring_write, kPiece);
  if (got == 0) return 0;
  h->ring_held += got;
  h->ring_write += got;
  // After an overrun the data ends past the nominal size, so ring_wrap is moved to its true end
  // until the reader gets there. Ending exactly at the nominal size does not wrap yet; the next
  // piece then goes into the extra space.
  if (h->ring_write > h->ring_start + h->ring_size) {
    h->ring_wrap = h->ring_write;
    h->ring_write = h->ring_start;
  }
  h->ring_peak = std::max(h->ring_peak, h->ring_held);
  h->ahead_bytes += got;
  simulate_rate(h, start, got);
  h->ahead_ms += clock_now() - start;
  return got;
}

void smk_close(SmkHandle* h) {
  if (!h) return;
  bool had_tracks = false;
  for (SmkTrack*& t : h->tracks) {
    if (!t) continue;
    had_tracks = true;
    // The sound side lets go of the track before its ring and record are freed.
    if (smk_sound_hooks.track_close) smk_sound_hooks.track_close(t);
    smk_free(h, t->ring_start, t->ring_size);
    smk_free(h, t, sizeof(SmkTrack));
    t = nullptr;
    smk_track_closed();
  }
  if (had_tracks) h->master = -1;
  smk_work_buffer_disown(h);
  // The work buffer is shared between videos, so it is released only when no track is open
  // anywhere.
  if (smk_open_track_count() == 0) smk_work_buffer_release();
  if (h->file != -1 && !(h->stored_flags & kSmkOpenHandle)) smk_file_close(h->file);
  smk_free(h, h->output, h->output_size);
  smk_free(h, h->trees, h->tree_bytes);
  smk_free(h, h->frame_sizes, h->table_bytes);
  smk_free(h, h->frame_buffer, h->frame_buffer_size + 8ull);
  if (h->ring_start) smk_free(h, h->ring_start, h->ring_size + uint64_t{kPiece});
  // Must be read before the record is cleared below, which wipes the stored flags.
  const bool own_record = !(h->stored_flags & kSmkOpenRecord);
  closed_allocation = h->allocation - (own_record ? static_cast<uint32_t>(sizeof(SmkHandle)) : 0);
  // A record owned by the caller is left all zero, with no pointers to freed blocks.
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  if (own_record) smk_memory_release(h);
  if (smk_sound_hooks.clock_stop) smk_sound_hooks.clock_stop();
}
