// Memory-buffer form of the decode destination.

#include "video/smk_output.h"

#include "video/smk_decode.h"

// Describes where decoded frames go and reports what changed in them. smk_set_output prepares a
// caller's memory buffer, with a changed-block map behind the record that smk_next_rect later
// walks; smk_set_screen_output prepares a segment list that carries the picture across 64 KB
// screen windows. Both leave their record in h->output, and both halve the row count when the
// video is shown interlaced or doubled. The remaining functions match the video's colours to
// another palette through its trees, or load a palette into the VGA.
size_t smk_output_memory_size(uint32_t width, uint32_t coded_height) {
  return sizeof(SmkOutput) + smk_output_map_size(width, coded_height);
}

void smk_output_memory_setup(SmkOutput* out, uint32_t width, uint32_t height, bool interlaced, bool doubled,
                             uint32_t left, uint32_t top, int32_t pitch, uint32_t buffer_height, uint8_t* buffer,
                             bool bottom_up) {
  const bool halved = interlaced || doubled;
  const uint32_t coded_height = halved ? height / 2 : height;
  // k: lines from a block's first output line to its last.
  const int64_t k = doubled ? 7 : 3;
  // Interlaced output writes every second line, so its step is two pitches; doubled output fills
  // all lines and covers 8 of them per block instead.
  const int64_t step = interlaced ? 2 * static_cast<int64_t>(pitch) : pitch;
  const int64_t s = bottom_up ? -step : step;
  out->mode = 1;
  out->doubled = doubled ? 1 : 0;
  const int64_t line = bottom_up ? static_cast<int64_t>(buffer_height) - top - 1 : top;
  out->destination = buffer + left + static_cast<int64_t>(pitch) * line;
  out->blocks_per_row = width / 4;
  out->block_rows = coded_height / 4;
  // Subtracted from an address on a block's last line, this gives the first line of the next
  // block, 4 pixels to the right.
  out->block_step_back = static_cast<int32_t>(k * s - 4);
  out->span_step_back = static_cast<int32_t>(k * s);
  out->row_step = static_cast<int32_t>(s);
  // Added to the address just past a block row's first line, this gives the start of the next
  // block row.
  out->row_end_step = static_cast<int32_t>((k + 1) * s - width);
  out->walk_width = width;
  out->walk_height = coded_height;
}

// ---------------------------------------------------------------------------
// The player's output set-up, changed rectangles and colours.

#include <algorithm>
#include <cstring>

#include "platform/dos.h"
#include "video/smk_player.h"
#include "video/smk_rect.h"

namespace {

constexpr uint32_t kWindow = 65536;

uint32_t clock_now() { return smk_sound_hooks.clock_read ? smk_sound_hooks.clock_read() : 0; }

bool shown_interlaced(const SmkHandle* h) { return (h->stored_flags & kSmkOpenInterlaced) != 0; }
bool shown_doubled(const SmkHandle* h) { return (h->stored_flags & kSmkOpenDoubled) != 0; }
uint32_t coded_height(const SmkHandle* h) {
  return (shown_interlaced(h) || shown_doubled(h)) ? h->header.height / 2 : h->header.height;
}

void output_free(SmkHandle* h) {
  // The fields are cleared afterwards so that smk_close does not free the block again.
  smk_free(h, h->output, h->output_size);
  h->output = nullptr;
  h->output_size = 0;
}

SmkOutput* output_new(SmkHandle* h, uint64_t size) {
  auto* out = static_cast<SmkOutput*>(smk_alloc(h, size));
  if (!out) return nullptr;
  // A zeroed record means a fresh walker and map for memory output, and black side buffers when
  // there is no earlier picture to fill them from.
  std::memset(static_cast<void*>(out), 0, static_cast<size_t>(size));
  h->output = out;
  h->output_size = static_cast<uint32_t>(size);
  return out;
}

}  // namespace

SmkStrides smk_stride_set(int32_t row_step, uint32_t width, bool doubled) {
  const int32_t k = doubled ? 7 : 3, n = doubled ? 8 : 4;
  // For a row step and width of 320, not doubled, the strides are 320, 80, 956, 960 and 960.
  return SmkStrides{row_step, width / 4, k * row_step - 4, k * row_step,
                    n * row_step - static_cast<int32_t>(width)};
}

void smk_set_output(SmkHandle* h, int32_t left, int32_t top, int32_t pitch, int32_t height, uint8_t* buffer,
                    int32_t bottom_up) {
  if (!h) return;
  if (!buffer) {
    output_free(h);
    return;
  }
  const uint32_t width = h->header.width, lines = h->header.height;
  // The placed picture must lie within pitch x height.
  if (left < 0 || top < 0 || pitch <= 0 || height <= 0 || uint64_t(left) + width > uint64_t(pitch) ||
      uint64_t(top) + lines > uint64_t(height)) {
    output_free(h);
    return;
  }
  SmkOutput* out = h->output;
  // A screen record has no map and another size, so it cannot be reused. A memory record can:
  // width and coded height do not change once the video is open.
  if (out && out->mode != 1) {
    output_free(h);
    out = nullptr;
  }
  if (!out) {
    out = output_new(h, smk_output_memory_size(width, coded_height(h)));
    if (!out) return;
  }
  h->output_top = top;
  h->output_left = left;
  smk_output_memory_setup(out, width, lines, shown_interlaced(h), shown_doubled(h), static_cast<uint32_t>(left),
                          static_cast<uint32_t>(top), pitch, static_cast<uint32_t>(height), buffer, bottom_up != 0);
}

void smk_set_screen_output(SmkHandle* h, int32_t left, int32_t top, int32_t pitch, const void* base,
                           SmkBankSwitch routine) {
  if (!h || pitch <= 0 || left < 0 || top < 0) return;
  // A pitch of 320 is taken as the linear 320-byte mode, whose screen is reached without bank
  // switching, so the caller's base and routine are replaced.
  if (pitch == 320) {
    routine = nullptr;
    base = host_real_ptr(0xA0000, kWindow);
  }
  const uint8_t* prefill = nullptr;
  int32_t prefill_step = 0;
  if (h->output && h->output->mode == 1) {
    // This points into the caller's buffer, not into the record, so it outlives output_free; that
    // buffer must still be readable during this call.
    prefill = h->output->destination;
    prefill_step = h->output->row_step;
  }
  output_free(h);
  if (!base) return;

  const bool interlaced = shown_interlaced(h), doubled = shown_doubled(h);
  const uint32_t width = h->header.width, coded = coded_height(h);
  const int64_t step = interlaced ? 2 * int64_t{pitch} : pitch;
  const uint32_t n = doubled ? 8 : 4;
  const int64_t stored_line = (interlaced || doubled) ? 2 * int64_t{pitch} : pitch;
  // Bytes from a block row's first pixel to just past its last: 3 lines on plus the width, 6 when
  // interlaced, 7 when doubled.
  const int64_t span = 3 * stored_line + width + (doubled ? pitch : 0);
  // Placement is rounded down to a multiple of 4 (10 becomes 8) because the pieces of a split line
  // are counted in 4-byte units.
  left &= ~3;
  const int64_t start = int64_t{left} + int64_t{top} * pitch;
  // Window boundaries the picture may cross: each takes a side buffer and
  // three segment records.
  const uint64_t boundaries =
      routine ? static_cast<uint64_t>((start + stored_line * coded + span) / kWindow) + 1 : 0;
  // The fixed 2 are the opening and the end record. A window adds up to 3: a plain one, the side
  // buffer decode and the split copy.
  const uint64_t records = 2 + 3 * boundaries;
  const uint64_t size = sizeof(SmkOutput) + records * sizeof(SmkSegment) + width * n * boundaries + 16;
  SmkOutput* out = output_new(h, size);
  if (!out) return;
  h->output_top = top;
  h->output_left = left;
  out->mode = 0;
  out->doubled = doubled ? 1 : 0;
  out->bank_switch = routine;
  out->line_skip = static_cast<uint16_t>(step - width);
  auto* segments = reinterpret_cast<SmkSegment*>(out + 1);
  uint8_t* side = reinterpret_cast<uint8_t*>(segments + records);
  out->segments = segments;
  const SmkStrides strides = smk_stride_set(static_cast<int32_t>(step), width, doubled);
  const uint32_t block_rows = coded / 4;

  if (!routine) {
    uint8_t* screen = static_cast<uint8_t*>(const_cast<void*>(base));
    // A linear screen is one run of block rows, and this lead asks for no bank switch.
    segments[0].lead = kSmkSegmentSameBank;
    segments[0].strides = strides;
    segments[0].destination = screen + start;
    segments[0].block_rows = block_rows;
    segments[1].lead = kSmkSegmentEnd;
    return;
  }

  // With a routine, base is not a screen address but a table of bank numbers, one for each 64 KB
  // window.
  const auto* banks = static_cast<const uint16_t*>(base);
  uint8_t* window = static_cast<uint8_t*>(host_real_ptr(0xA0000, kWindow));
  if (!window) {
    output_free(h);
    return;
  }
  int64_t position = start;
  uint32_t bank_index = static_cast<uint32_t>(position / kWindow);
  int64_t window_base = int64_t{bank_index} * kWindow;
  SmkSegment* seg = segments;
  seg->lead = banks[bank_index++];
  seg->strides = strides;
  seg->destination = window + (position - window_base);
  seg->block_rows = 0;
  const int64_t row_height = int64_t{n} * step;
  for (uint32_t row = 0; row < block_rows;) {
    const int64_t at = position - window_base;
    // The previous row ended at or before the boundary and this one starts beyond it, so a new
    // bank suffices and no row is split.
    if (at >= kWindow) {
      ++seg;
      window_base += kWindow;
      seg->lead = banks[bank_index++];
      seg->strides = strides;
      seg->destination = window + (position - window_base);
      seg->block_rows = 0;
      continue;
    }
    // A row that ends exactly at the window's end still fits.
    if (at + span > kWindow) {
      // Decode this block row into a side buffer, then copy it across.
      ++seg;
      seg->lead = kSmkSegmentSameBank;
      seg->strides = smk_stride_set(static_cast<int32_t>(width), width, doubled);
      seg->destination = side;
      seg->block_rows = 1;
      if (prefill) {
        // Blocks that a frame leaves unchanged are not drawn again, so the side buffer starts with
        // the same lines of the earlier memory picture.
        const uint8_t* from = prefill + int64_t{row} * n * prefill_step;
        for (uint32_t i = 0; i < n; ++i) std::memcpy(side + i * width, from + int64_t{i} * prefill_step, width);
      }
      ++seg;
      seg->lead = kSmkSegmentSplit;
      seg->side = side;
      seg->screen = window + at;
      uint32_t before = 0;
      while (before < n && at + (int64_t{before} + 1) * step < kWindow) ++before;
      // With pitch and width 640, block row 25 starts at 64000 and needs 2560 bytes. Lines at
      // 64000 and 64640 are whole, the line at 65280 is split into 256 and 384 bytes (64 and 96
      // units), and one line follows. The next row starts 1024 bytes into the new window.
      const int64_t split_at = at + int64_t{before} * step;
      const uint32_t first = static_cast<uint32_t>(std::min<int64_t>(kWindow - split_at, width));
      seg->lines_before = static_cast<uint16_t>(before);
      seg->first_words = static_cast<uint16_t>(first / 4);
      seg->second_words = static_cast<uint16_t>((width - first) / 4);
      seg->bank = banks[bank_index++];
      seg->lines_after = static_cast<uint16_t>(n - before - 1);
      seg->strides = strides;
      seg->block_rows = 0;
      window_base += kWindow;
      // Each split row has its own side buffer, so its contents survive from one frame to the
      // next.
      side += width * n;
      position += row_height;
      ++row;
      continue;
    }
    ++seg->block_rows;
    position += row_height;
    ++row;
  }
  ++seg;
  seg->lead = kSmkSegmentEnd;
}

int32_t smk_next_rect(SmkHandle* h, int32_t mode) {
  if (!h) return 0;
  if (smk_sound_hooks.service && smk_open_track_count() != 0) smk_sound_hooks.service();
  // Mode 2 returns here, after the sound service and before the walk state is touched.
  if (h->walk_state == kSmkWalkNone || mode == 2) return 0;
  SmkOutput* out = h->output;
  auto walk = [&](SmkRect* r) { return out && out->mode == 1 && smk_dirty_rect_walk(out, r); };
  if (h->walk_state == kSmkWalkDecoded) {
    const int64_t now = clock_now();
    h->blit_start_time = now;
    // Decoding time is added once per frame, at the first call after the decode; resetting the
    // mark keeps later calls from adding it again.
    if (h->decode_start_time != kSmkTimeUnset) {
      h->decode_ms += static_cast<uint32_t>(now - h->decode_start_time);
      h->decode_start_time = kSmkTimeUnset;
    }
    if (!walk(&h->walk_rect)) {
      h->walk_state = kSmkWalkNone;
      // A palette change with no changed block still returns 1, with an empty rectangle, so that
      // the caller learns of it.
      if (!h->palette_changed) return 0;
      h->changed_rect = SmkRect{0, 0, 0, 0};
      return 1;
    }
    h->walk_state = kSmkWalkRunning;
  }
  const SmkRect& first = h->walk_rect;
  uint32_t x0 = first.x, y0 = first.y, x1 = first.x + first.width, y1 = first.y + first.height;
  SmkRect next;
  if (mode == 1) {
    while (walk(&next)) {
      x0 = std::min(x0, next.x);
      x1 = std::max(x1, next.x + next.width);
      // The rectangles come from top to bottom, so the latest one sets the lower edge and y0 never
      // needs lowering.
      y1 = next.y + next.height;
    }
    h->walk_state = kSmkWalkNone;
  } else {
    uint64_t area = uint64_t{first.width} * first.height * 5 / 4;
    for (;;) {
      if (!walk(&next)) {
        h->walk_state = kSmkWalkNone;
        break;
      }
      area += uint64_t{next.width} * next.height * 5 / 4;
      const uint32_t ux0 = std::min(x0, next.x), ux1 = std::max(x1, next.x + next.width), uy1 = next.y + next.height;
      // Each rectangle costs its area plus a quarter. Two of 16 x 16 cost 640: side by side their
      // box is 512 and they join, but 100 pixels apart it is 2112, so the second is kept in
      // walk_rect for the next call.
      if (area < uint64_t{uy1 - y0} * (ux1 - ux0)) {
        h->walk_rect = next;
        break;
      }
      x0 = ux0;
      x1 = ux1;
      y1 = uy1;
    }
  }
  if (shown_interlaced(h) || shown_doubled(h)) {
    // The walker counts coded rows, and each stands for two output lines here.
    y0 *= 2;
    y1 *= 2;
  }
  h->changed_rect = SmkRect{x0 + h->output_left, y0 + h->output_top, x1 - x0, y1 - y0};
  return 1;
}

void smk_color_remap(SmkHandle* h, const uint8_t* palette, uint32_t count, uint32_t layout) {
  if (!h || !palette) return;
  count = std::min(count, 256u);
  const uint32_t size = (layout & 8) ? 8 : (layout & 1) ? 4 : 3;
  // Positions of the three components within an entry. Bit 2 of layout reverses them, bit 1 marks
  // 8-bit values to be shifted down to the 6-bit scale, and bit 3 selects 8-byte entries with
  // components at 6, 4 and 2 once reversed.
  uint32_t at[3] = {0, 1, 2};
  uint32_t shift = 0;
  switch (layout & 0x0E) {
    case 0: break;
    case 2: shift = 2; break;
    case 4: at[0] = 2; at[2] = 0; break;
    case 6: at[0] = 2; at[2] = 0; shift = 2; break;
    default: at[0] = 2; at[1] = 4; at[2] = 6; shift = 2; break;
  }
  uint8_t map[256];
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* want = h->palette + 3 * i;
    uint32_t best = 0, best_distance = UINT32_MAX;
    for (uint32_t c = 0; c < count; ++c) {
      // The search starts at the entry's own index and only a smaller distance replaces the best,
      // so a colour that has kept its place maps to itself.
      const uint32_t j = (i + c) & 255;
      const uint8_t* e = palette + size * j;
      uint32_t d = 0;
      for (int k = 0; k < 3; ++k) {
        const int32_t diff = int32_t{static_cast<uint8_t>(e[at[k]] >> shift)} - want[k];
        d += static_cast<uint32_t>(diff * diff);
      }
      if (d < best_distance) {
        best_distance = d;
        best = j;
        if (d == 0) break;
      }
    }
    map[i] = static_cast<uint8_t>(best);
  }
  smk_palette_remap_leaves(h->trees, map);
}

void smk_color_remap_table(SmkHandle* h, const uint8_t* map) {
  if (!h || !map) return;
  smk_palette_remap_leaves(h->trees, map);
}

void smk_vga_palette_upload(const uint8_t* palette) {
  if (!palette) return;
  const uint32_t flags = host_save_flags();
  // The VGA takes an index and then three data writes, so no interrupt handler may touch these
  // ports in between.
  host_cli();
  for (uint32_t i = 0; i < 256; ++i) {
    outp(0x3C8, static_cast<uint8_t>(i));
    outp(0x3C9, palette[3 * i]);
    outp(0x3C9, palette[3 * i + 1]);
    outp(0x3C9, palette[3 * i + 2]);
  }
  host_restore_flags(flags);
  host_sti();
}
