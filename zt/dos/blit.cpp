// The blit layer: surfaces, clipping, the linear and banked drivers and the
// inner copy and fill routines.
//
// Addresses are carried as uintptr_t: a banked screen side holds an offset
// into video memory, not an address, and a side that is not set up is 0. The
// drivers refuse (do nothing) when a side they must touch is 0, so a blit to
// a screen that has no linear memory (the memory device) draws nothing.

#include "zt/dos/blit.h"

#include <algorithm>
#include <cstring>

#include "zt/core/camera.h"
#include "zt/core/raster.h"

namespace {

// These two stand in for bank hooks that were not supplied: the query reports bank 0 and the
// select does nothing, so callers can invoke the hooks without a null check.
int32_t bank_query_none() { return 0; }
void bank_select_none(int32_t) {}

// Puts a do-nothing function in each driver and routine slot, so a blit issued before a screen
// mode is set returns 0 from the driver instead of calling through null.
constexpr ZtBlitSurfaces initial_surfaces() {
  ZtBlitSurfaces s{};
  for (ZtBlitDriver& d : s.drivers) d = zt_blit_driver_none;
  for (ZtBlitRoutine& r : s.routines) r = zt_blit_nothing;
  s.readBankQuery = bank_query_none;
  s.writeBankQuery = bank_query_none;
  s.selectReadBank = bank_select_none;
  s.selectWriteBank = bank_select_none;
  return s;
}

// True while a fill runs through a driver: fills have no source side.
bool g_filling = false;

// Index shared by the driver table and one kind's block of the routine table: two depth classes
// for each of four modes. Mode 2 with a 16-bit depth gives 2 * 2 + 1 = 5. The masks keep the
// result in 0..7.
int32_t slot(int32_t mode, int32_t depth_class) { return (mode & 3) * 2 + (depth_class & 1); }

// Narrows to 32 bits by clamping rather than wrapping, so an oversized coordinate stays at the far
// end of the range and keeps its sign.
int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Turns a position and size into edges, with right and bottom exclusive: x 10 and width 20 give
// 10..30. The sum is made in 64 bits because x plus width can exceed int32_t, in which case the
// edge sticks at INT32_MAX.
ZtBlitClip clip_from_rect(const ZtRect& r) {
  return ZtBlitClip{r.x, saturate(int64_t{r.x} + r.width), r.y, saturate(int64_t{r.y} + r.height)};
}

// Picks driver and routine with the same slot, so both agree on mode and depth class. Kinds count
// from 1 and own eight routine slots apiece: kind 2, mode 1, 16-bit gives 8 + 3 = 11. The driver
// works out the addresses and then calls the routine.
int32_t run_driver(int32_t kind) {
  ZtBlitSurfaces& s = zt_blit_surfaces;
  int32_t i = slot(s.mode, s.depthClass);
  return s.drivers[i](s.routines[(kind - 1) * 8 + i]);
}

// Common path of the opaque and transparent copies. Returns 1 when clipping removes the whole
// rectangle, since there is nothing to draw, and otherwise the driver's result, which is 0 when it
// refuses.
int32_t copy_request(int32_t kind, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  ZtBlitSurfaces& s = zt_blit_surfaces;
  s.request = {sx, sy, dx, dy, w, h};
  // The caller's rectangle stays in `request`; clipping works on this copy, which is what the
  // drivers read.
  ZtBlitRequest& c = s.clipped;
  c = s.request;
  // The source is clipped first, moving the destination along with it. The destination clip then
  // cuts what is left and moves the source, which can shrink the source part further but not push
  // it back out of its clip.
  if (zt_blit_clip(s.sourceClip, &c.sourceX, &c.sourceY, &c.width, &c.height, &c.destinationX,
                   &c.destinationY))
    return 1;
  if (zt_blit_clip(s.destinationClip, &c.destinationX, &c.destinationY, &c.width, &c.height, &c.sourceX,
                   &c.sourceY))
    return 1;
  return run_driver(kind);
}

// The address of pixel (x, y) of a side in memory or a linear screen.
uintptr_t linear_address(uintptr_t base, int64_t x, int64_t y, int64_t stride) {
  // The offset is formed in signed 64 bits and added modulo the pointer size, so a negative offset
  // still moves backwards from the base.
  return base + static_cast<uintptr_t>(x + y * stride);
}

// Converts the clipped rectangle into start addresses, a row length and skips in bytes, then runs
// the routine once over the whole block. Both sides must be directly addressable.
int32_t linear_driver(ZtBlitRoutine routine, int32_t bytes_per_pixel) {
  const ZtBlitSurfaces& s = zt_blit_surfaces;
  const ZtBlitRequest& c = s.clipped;
  // Clipping can succeed with an empty rectangle that merely touches an edge, so the size is
  // checked again here.
  if (c.width <= 0 || c.height <= 0) return 0;
  // A fill has no source, so a source base of 0 is a reason to refuse only for copies.
  if (s.destinationBase == 0 || (!g_filling && s.sourceBase == 0)) return 0;
  int64_t source_stride = s.sourceStride;
  int64_t destination_stride = s.destinationStride;
  if (bytes_per_pixel == 2) {
    // Rows of 16-bit pixels start on even byte offsets.
    source_stride &= ~int64_t{1};
    destination_stride &= ~int64_t{1};
  }
  ZtBlitParams& p = zt_blit_params;
  p.source = g_filling ? 0
                       : linear_address(s.sourceBase, int64_t{c.sourceX} * bytes_per_pixel, c.sourceY,
                                        source_stride);
  // Only x is scaled by the pixel size, because strides are already in bytes: at 2 bytes per
  // pixel, x 5 and y 2 with stride 64 start 10 + 128 = 138 bytes past the base.
  p.destination = linear_address(s.destinationBase, int64_t{c.destinationX} * bytes_per_pixel, c.destinationY,
                                 destination_stride);
  int64_t row_bytes = int64_t{c.width} * bytes_per_pixel;
  p.rowBytes = saturate(row_bytes);
  // A skip is what remains from the end of one row to the start of the next: 10 pixels of 2 bytes
  // in a 64-byte stride leave 44. Routines treat a skip of 0 on both sides as one contiguous
  // block.
  p.sourceSkip = saturate(s.sourceStride - row_bytes);
  p.destinationSkip = saturate(s.destinationStride - row_bytes);
  p.rowCount = c.height;
  routine();
  return 1;
}

// Handles blits with exactly one side in banked video memory. `to_screen` tells which side that
// is; its position is computed as an offset into video memory and the other side's as an ordinary
// address.
int32_t banked_driver(ZtBlitRoutine routine, int32_t bytes_per_pixel, bool to_screen) {
  const ZtBlitSurfaces& s = zt_blit_surfaces;
  const ZtBlitRequest& c = s.clipped;
  if (c.width <= 0 || c.height <= 0) return 0;
  int64_t row_bytes = int64_t{c.width} * bytes_per_pixel;
  uintptr_t screen;
  uintptr_t memory;
  int32_t memory_stride;
  if (to_screen) {
    screen = linear_address(s.destinationBase, int64_t{c.destinationX} * bytes_per_pixel, c.destinationY,
                            s.destinationStride);
    // Memory stays 0 for a fill and for a copy without a source; the check below refuses the
    // second case. The screen offset is not tested, because 0 is simply the first byte of video
    // memory.
    memory = g_filling || s.sourceBase == 0
                 ? 0
                 : linear_address(s.sourceBase, int64_t{c.sourceX} * bytes_per_pixel, c.sourceY, s.sourceStride);
    memory_stride = s.sourceStride;
    if (memory == 0 && !g_filling) return 0;
  } else {
    // When the screen is the side being read, a fill has nothing to write through the window, so
    // it is refused.
    if (g_filling || s.destinationBase == 0) return 0;
    screen = linear_address(s.sourceBase, int64_t{c.sourceX} * bytes_per_pixel, c.sourceY, s.sourceStride);
    memory = linear_address(s.destinationBase, int64_t{c.destinationX} * bytes_per_pixel, c.destinationY,
                            s.destinationStride);
    memory_stride = s.destinationStride;
  }
  // The window and the select hook must belong to the same direction: writes go through the write
  // window and reads through the read window, which may be mapped separately.
  zt_blit_banked_transfer(screen, memory, saturate(row_bytes), c.height, s.screenStride, memory_stride,
                          to_screen ? s.selectWriteBank : s.selectReadBank, routine,
                          to_screen ? s.writeWindowBase : s.readWindowBase, to_screen);
  return 1;
}

// Maps screen and memory onto source and destination, so the transfer loop can be written once for
// both directions.
void set_sides(uintptr_t screen, uintptr_t memory, bool to_screen) {
  ZtBlitParams& p = zt_blit_params;
  if (to_screen) {
    p.destination = screen;
    p.source = memory;
  } else {
    p.source = screen;
    p.destination = memory;
  }
}

}  // namespace

ZtBlitSurfaces zt_blit_surfaces = initial_surfaces();
ZtBlitParams zt_blit_params = {};

// Depths 15 and 16 both take two bytes per pixel and share class 1; other depths fall into the
// one-byte class 0.
int32_t zt_blit_depth_class(int32_t depth) { return depth == 15 || depth == 16 ? 1 : 0; }

// Returns the layer to its start state and installs the built-in routines. Drivers stay at the
// refusing one until a screen mode is set, so this must run before the mode functions; it also
// discards replaced routines and the user word.
int32_t zt_blit_init() {
  zt_blit_surfaces = initial_surfaces();
  zt_blit_params = {};
  ZtBlitSurfaces& s = zt_blit_surfaces;
  for (int32_t mode = 0; mode < 4; ++mode) {
    int32_t i8 = slot(mode, 0);
    int32_t i16 = slot(mode, 1);
    s.routines[(kZtBlitKindCopy - 1) * 8 + i8] = zt_blit_copy8;
    // Opaque copies move bytes without looking at pixels, and row lengths are in bytes, so one
    // routine serves both depth classes.
    s.routines[(kZtBlitKindCopy - 1) * 8 + i16] = zt_blit_copy8;
    s.routines[(kZtBlitKindTransparent - 1) * 8 + i8] = zt_blit_copy8_transparent;
    // Transparency has to be decided per pixel, so 16-bit needs its own routine: the value 0x0100
    // is opaque although its low byte is 0.
    s.routines[(kZtBlitKindTransparent - 1) * 8 + i16] = zt_blit_copy16_transparent;
    // Fills whose destination is the screen never read it first.
    bool screen = (mode & kZtBlitDestinationScreen) != 0;
    s.routines[(kZtBlitKindFill - 1) * 8 + i8] = screen ? zt_blit_fill8_screen : zt_blit_fill8;
    s.routines[(kZtBlitKindFill - 1) * 8 + i16] = screen ? zt_blit_fill16_screen : zt_blit_fill16;
  }
  return 1;
}

// Records both sides for the rectangle calls that follow. The screen base and stride are copied
// here, so a later change of mode or screen base reaches a screen side only after another call to
// this function.
int32_t ZtBlitSurfacesSet(int32_t depth, void* sourcePixels, void* destinationPixels, int32_t sourceStride,
                          int32_t destinationStride, const ZtRect* sourceClip, const ZtRect* destinationClip,
                          int32_t flags) {
  ZtBlitSurfaces& s = zt_blit_surfaces;
  s.depthClass = zt_blit_depth_class(depth);
  if (flags & kZtBlitSourceScreen) {
    s.sourceStride = s.screenStride;
    // For a screen side the pixel argument is an offset from the screen base, and null means the
    // screen's start. In banked mode the sum is an offset into video memory. The caller's stride
    // is ignored in favour of the screen's.
    s.sourceBase = reinterpret_cast<uintptr_t>(sourcePixels) + s.screenBase;
  } else {
    s.sourceStride = sourceStride;
    s.sourceBase = reinterpret_cast<uintptr_t>(sourcePixels);
  }
  if (flags & kZtBlitDestinationScreen) {
    s.destinationStride = s.screenStride;
    s.destinationBase = reinterpret_cast<uintptr_t>(destinationPixels) + s.screenBase;
  } else {
    s.destinationStride = destinationStride;
    s.destinationBase = reinterpret_cast<uintptr_t>(destinationPixels);
  }
  // A null rectangle keeps the clip set by an earlier call; it does not switch clipping off.
  if (sourceClip) s.sourceClip = clip_from_rect(*sourceClip);
  if (destinationClip) s.destinationClip = clip_from_rect(*destinationClip);
  s.mode = flags & 3;
  return 1;
}

int32_t ZtBlitRectCopy(int32_t sourceX, int32_t sourceY, int32_t destinationX, int32_t destinationY,
                       int32_t width, int32_t height) {
  return copy_request(kZtBlitKindCopy, sourceX, sourceY, destinationX, destinationY, width, height);
}

int32_t ZtBlitRectCopyTransparent(int32_t sourceX, int32_t sourceY, int32_t destinationX,
                                  int32_t destinationY, int32_t width, int32_t height) {
  return copy_request(kZtBlitKindTransparent, sourceX, sourceY, destinationX, destinationY, width, height);
}

// Clips against the destination only; the zero source position is there because the clip function
// wants a second position to move. The colour stays in the shared parameters after the call.
int32_t ZtBlitRectFill(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  ZtBlitSurfaces& s = zt_blit_surfaces;
  zt_blit_params.fillValue = colour;
  s.request = {0, 0, x, y, width, height};
  ZtBlitRequest& c = s.clipped;
  c = s.request;
  if (zt_blit_clip(s.destinationClip, &c.destinationX, &c.destinationY, &c.width, &c.height, &c.sourceX,
                   &c.sourceY))
    return 1;
  // Tells the drivers not to demand a source. It must be cleared straight after the call, or the
  // next copy would be treated as a fill and get no source address.
  g_filling = true;
  int32_t result = run_driver(kZtBlitKindFill);
  g_filling = false;
  return result;
}

// The rectangle calls finish their work before returning, so there is nothing to flush or release
// here.
int32_t ZtBlitEnd() { return 1; }

// A linear screen is addressed like ordinary memory, so the four modes, screen to screen included,
// share the linear drivers.
void zt_blit_mode_linear(uintptr_t screenBase, int32_t screenDepth, int32_t screenStride) {
  ZtBlitSurfaces& s = zt_blit_surfaces;
  s.screenBase = screenBase;
  s.screenDepth = screenDepth;
  s.screenStride = screenStride;
  s.screenBanked = false;
  for (int32_t mode = 0; mode < 4; ++mode) {
    s.drivers[slot(mode, 0)] = zt_blit_driver_linear8;
    s.drivers[slot(mode, 1)] = zt_blit_driver_linear16;
  }
}

// Sets up a screen seen through a window of `bankSize` bytes. `screenOffset` is a position in
// video memory, not an address. Null hooks are replaced by the do-nothing ones, so the hook fields
// can be called unchecked.
void zt_blit_mode_banked(uintptr_t screenOffset, int32_t screenDepth, int32_t screenStride, int32_t bankSize,
                         uint8_t* readWindowBase, uint8_t* writeWindowBase, ZtBlitBankQuery readQuery,
                         ZtBlitBankQuery writeQuery, ZtBlitBankSelect selectRead, ZtBlitBankSelect selectWrite) {
  ZtBlitSurfaces& s = zt_blit_surfaces;
  s.screenBase = screenOffset;
  s.screenDepth = screenDepth;
  s.screenStride = screenStride;
  s.screenBanked = true;
  s.bankSize = bankSize;
  s.readWindowBase = readWindowBase;
  s.writeWindowBase = writeWindowBase;
  s.readBankQuery = readQuery ? readQuery : bank_query_none;
  s.writeBankQuery = writeQuery ? writeQuery : bank_query_none;
  s.selectReadBank = selectRead ? selectRead : bank_select_none;
  s.selectWriteBank = selectWrite ? selectWrite : bank_select_none;
  // Memory to memory needs no window. Mode 1 reads the screen and mode 2 writes it. Mode 3 would
  // need both sides banked, while a transfer steps through banks for one side, so it is refused.
  s.drivers[slot(0, 0)] = zt_blit_driver_linear8;
  s.drivers[slot(0, 1)] = zt_blit_driver_linear16;
  s.drivers[slot(1, 0)] = zt_blit_driver_banked_read8;
  s.drivers[slot(1, 1)] = zt_blit_driver_banked_read16;
  s.drivers[slot(2, 0)] = zt_blit_driver_banked_write8;
  s.drivers[slot(2, 1)] = zt_blit_driver_banked_write16;
  s.drivers[slot(3, 0)] = zt_blit_driver_none;
  s.drivers[slot(3, 1)] = zt_blit_driver_none;
}

// Affects only later ZtBlitSurfacesSet calls; sides already recorded keep the base they were
// given.
void zt_blit_screen_base_set(uintptr_t address) { zt_blit_surfaces.screenBase = address; }

// Replaces one routine. `kind` here runs 0 copy, 1 fill, 2 transparent and is translated to the
// table's own numbering. Depths 15 and 16 share an entry. Bad arguments and null routines are
// ignored, so the table keeps a callable entry in every slot.
void zt_blit_routine_set(int32_t kind, int32_t mode, int32_t depth, ZtBlitRoutine routine) {
  static constexpr int32_t kTableKind[3] = {kZtBlitKindCopy, kZtBlitKindFill, kZtBlitKindTransparent};
  if (kind < 0 || kind > 2 || mode < 0 || mode > 3 || !routine) return;
  zt_blit_surfaces.routines[(kTableKind[kind] - 1) * 8 + slot(mode, zt_blit_depth_class(depth))] = routine;
}

// Takes the same kind numbering as zt_blit_routine_set and returns null for a kind or mode out of
// range.
ZtBlitRoutine zt_blit_routine_get(int32_t kind, int32_t mode, int32_t depth) {
  static constexpr int32_t kTableKind[3] = {kZtBlitKindCopy, kZtBlitKindFill, kZtBlitKindTransparent};
  if (kind < 0 || kind > 2 || mode < 0 || mode > 3) return nullptr;
  return zt_blit_surfaces.routines[(kTableKind[kind] - 1) * 8 + slot(mode, zt_blit_depth_class(depth))];
}

// Routines take no arguments, so a replaced routine can pick this word up from the shared
// parameters. The drivers leave it alone; zt_blit_init clears it.
void zt_blit_user_word_set(ZtUserData word) { zt_blit_params.user = word; }
ZtUserData zt_blit_user_word_get() { return zt_blit_params.user; }

// Cuts a rectangle to the clip and moves the other side's position by the amount cut from the left
// and top, so pixels stay paired. Returns 1, with the arguments untouched, when the rectangle lies
// wholly outside, else 0.
int32_t zt_blit_clip(const ZtBlitClip& clip, int32_t* x, int32_t* y, int32_t* width, int32_t* height,
                     int32_t* otherX, int32_t* otherY) {
  // Work is done in 64 bits so that position plus size cannot overflow.
  int64_t X = *x, Y = *y, W = *width, H = *height, OX = *otherX, OY = *otherY;
  // The comparisons are strict, so a rectangle that only touches an edge passes and comes out with
  // size 0. With right at 100, x 101 returns 1 here, while x 100 gets width 0 and is left for the
  // driver to refuse.
  if (clip.bottom < Y || Y + H < clip.top || clip.right < X || X + W < clip.left) return 1;
  // With top 20, y 5 and height 40, 15 rows are cut: height 25, y 20, and the other side starts 15
  // rows lower.
  if (Y < clip.top) {
    int64_t cut = clip.top - Y;
    H -= cut;
    OY += cut;
    Y = clip.top;
  }
  // Must follow the top cut, as it relies on the moved y: with bottom 40, the rectangle above
  // spans 20..45 and its height drops to 20. The other side's start does not change.
  if (Y + H > clip.bottom) H = clip.bottom - Y;
  if (X < clip.left) {
    int64_t cut = clip.left - X;
    W -= cut;
    OX += cut;
    X = clip.left;
  }
  if (X + W > clip.right) W = clip.right - X;
  *x = saturate(X);
  *y = saturate(Y);
  *width = saturate(W);
  *height = saturate(H);
  *otherX = saturate(OX);
  *otherY = saturate(OY);
  return 0;
}

int32_t zt_blit_driver_none(ZtBlitRoutine) { return 0; }
int32_t zt_blit_driver_linear8(ZtBlitRoutine routine) { return linear_driver(routine, 1); }
int32_t zt_blit_driver_linear16(ZtBlitRoutine routine) { return linear_driver(routine, 2); }
int32_t zt_blit_driver_banked_read8(ZtBlitRoutine routine) { return banked_driver(routine, 1, false); }
int32_t zt_blit_driver_banked_read16(ZtBlitRoutine routine) { return banked_driver(routine, 2, false); }
int32_t zt_blit_driver_banked_write8(ZtBlitRoutine routine) { return banked_driver(routine, 1, true); }
int32_t zt_blit_driver_banked_write16(ZtBlitRoutine routine) { return banked_driver(routine, 2, true); }

// Walks the rows through the bank window, calling the routine once for a run of whole rows and
// separately for the row at each window end. For example, with 65536-byte banks, stride and row of
// 640 and offset 64000, 1536 bytes are left: two rows go in one run, and the third is split into
// 256 and 384 bytes.
void zt_blit_banked_transfer(uintptr_t screen_offset, uintptr_t memory, int32_t row_bytes, int32_t rows,
                             int32_t screen_stride, int32_t memory_stride, ZtBlitBankSelect select_bank,
                             ZtBlitRoutine routine, uint8_t* window_base, bool to_screen) {
  const int64_t bank_size = zt_blit_surfaces.bankSize;
  // Rows longer than a window, or a stride that jumps over a whole window,
  // cannot be cut at one boundary per row: such a geometry is refused.
  if (rows <= 0 || row_bytes <= 0 || bank_size <= 0 || screen_stride <= 0 || !window_base ||
      row_bytes > bank_size || screen_stride > bank_size)
    return;
  if (!select_bank) select_bank = bank_select_none;
  const uintptr_t window = reinterpret_cast<uintptr_t>(window_base);
  const int64_t offset = static_cast<int64_t>(screen_offset);
  int64_t bank = offset / bank_size;
  // The first bank is selected unconditionally, since nothing here assumes which bank an earlier
  // transfer left mapped.
  select_bank(static_cast<int32_t>(bank));
  // Bytes from the current row's start to the end of the window.
  int64_t left = (bank + 1) * bank_size - offset;
  ZtBlitParams& p = zt_blit_params;
  p.rowBytes = row_bytes;
  int32_t screen_skip = screen_stride - row_bytes;
  int32_t memory_skip = memory_stride - row_bytes;
  // Skips are set once for the multi-row runs. Calls made for a single row change the row length
  // without adjusting them, which does no harm because no second row follows.
  p.sourceSkip = to_screen ? memory_skip : screen_skip;
  p.destinationSkip = to_screen ? screen_skip : memory_skip;
  int64_t remaining = rows;
  while (remaining > 0) {
    // Counts by stride, not row length, so a last row whose pixels fit but whose stride crosses
    // the end is left to the single-row step below.
    int64_t n = left / screen_stride;
    if (n > 0) {
      // Rows that start and end inside the window, in one run.
      p.rowCount = static_cast<int32_t>(std::min(n, remaining));
      // `bank_size - left` is the current row's position inside the window. During a fill the
      // memory side is only a number being advanced, which the fill routines do not read.
      set_sides(window + static_cast<uintptr_t>(bank_size - left), memory, to_screen);
      routine();
      // `n` may exceed the rows still wanted, so the count can go negative; the tests for more
      // than 0 then end the loop.
      remaining -= n;
      if (remaining > 0) {
        left -= n * screen_stride;
        memory += static_cast<uintptr_t>(n * memory_stride);
      }
    }
    if (remaining > 0) {
      p.rowCount = 1;
      uintptr_t at = window + static_cast<uintptr_t>(bank_size - left);
      // `left` is 0 when the previous run ended exactly at the window's end. The first call then
      // gets a row length of 0, so a routine used here must accept that and do nothing; the whole
      // row follows from the next bank.
      if (left < row_bytes) {
        // The row crosses the window's end: its first `left` bytes here,
        // the rest from the start of the next bank.
        p.rowBytes = static_cast<int32_t>(left);
        set_sides(at, memory, to_screen);
        routine();
        ++bank;
        select_bank(static_cast<int32_t>(bank));
        p.rowBytes = row_bytes - static_cast<int32_t>(left);
        set_sides(window, memory + static_cast<uintptr_t>(left), to_screen);
        routine();
        // Restored because the next run of whole rows relies on the full length.
        p.rowBytes = row_bytes;
      } else {
        set_sides(at, memory, to_screen);
        routine();
        // The row fitted, but the next one starts in the following bank. After the last row the
        // switch is skipped, so no bank beyond the data is selected.
        if (remaining > 1) {
          ++bank;
          select_bank(static_cast<int32_t>(bank));
        }
      }
      remaining -= 1;
      // Steps one row on and one bank forward. In the example, 256 + 65536 - 640 = 65152 bytes are
      // left, so the next row starts 384 bytes into the new window, right behind the split row's
      // tail.
      left += bank_size - screen_stride;
      memory += static_cast<uintptr_t>(memory_stride);
    }
  }
}

void zt_blit_nothing() {}

// Copies `rowCount` rows of `rowBytes` bytes. memmove is used because source and destination may
// lie in the same surface and overlap within a call.
void zt_blit_copy8() {
  const ZtBlitParams& p = zt_blit_params;
  // An empty row is a normal input, since a banked transfer can pass one at a window boundary.
  if (p.rowCount <= 0 || p.rowBytes <= 0) return;
  if (p.sourceSkip == 0 && p.destinationSkip == 0) {
    std::memmove(reinterpret_cast<void*>(p.destination), reinterpret_cast<const void*>(p.source),
                 static_cast<size_t>(p.rowBytes) * static_cast<size_t>(p.rowCount));
    return;
  }
  uintptr_t s = p.source, d = p.destination;
  for (int32_t r = 0; r < p.rowCount; ++r) {
    std::memmove(reinterpret_cast<void*>(d), reinterpret_cast<const void*>(s), static_cast<size_t>(p.rowBytes));
    s += static_cast<uintptr_t>(int64_t{p.rowBytes} + p.sourceSkip);
    d += static_cast<uintptr_t>(int64_t{p.rowBytes} + p.destinationSkip);
  }
}

void zt_blit_copy8_transparent() {
  const ZtBlitParams& p = zt_blit_params;
  if (p.rowCount <= 0 || p.rowBytes <= 0) return;
  // A block without skips is one long row.
  bool one_run = p.sourceSkip == 0 && p.destinationSkip == 0;
  // The length is 64-bit because a merged block can exceed what int32_t holds.
  int64_t row = one_run ? int64_t{p.rowBytes} * p.rowCount : p.rowBytes;
  int32_t rows = one_run ? 1 : p.rowCount;
  uintptr_t s = p.source, d = p.destination;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(s);
    uint8_t* dst = reinterpret_cast<uint8_t*>(d);
    // Branch-free select, which the compiler turns into vector code: a
    // source byte of 0 leaves the destination byte as it was.
    for (int64_t i = 0; i < row; ++i) {
      uint8_t v = src[i];
      dst[i] = v ? v : dst[i];
    }
    s += static_cast<uintptr_t>(int64_t{p.rowBytes} + p.sourceSkip);
    d += static_cast<uintptr_t>(int64_t{p.rowBytes} + p.destinationSkip);
  }
}

// Skips pixels whose whole 16-bit value is 0. Lengths arrive in bytes and are halved; an odd last
// byte is not touched.
void zt_blit_copy16_transparent() {
  const ZtBlitParams& p = zt_blit_params;
  if (p.rowCount <= 0 || p.rowBytes <= 0) return;
  bool one_run = p.sourceSkip == 0 && p.destinationSkip == 0;
  int64_t values = one_run ? (int64_t{p.rowBytes} * p.rowCount) / 2 : p.rowBytes / 2;
  int32_t rows = one_run ? 1 : p.rowCount;
  uintptr_t s = p.source, d = p.destination;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(s);
    uint8_t* dst = reinterpret_cast<uint8_t*>(d);
    for (int64_t i = 0; i < values; ++i) {
      uint16_t v, d;
      // memcpy reads and writes the pixels so that neither address has to be even. The `d` here is
      // the destination pixel and hides the row address of the same name until the loop body ends.
      std::memcpy(&v, src + 2 * i, 2);
      std::memcpy(&d, dst + 2 * i, 2);
      d = v ? v : d;
      std::memcpy(dst + 2 * i, &d, 2);
    }
    s += static_cast<uintptr_t>(int64_t{p.rowBytes} + p.sourceSkip);
    d += static_cast<uintptr_t>(int64_t{p.rowBytes} + p.destinationSkip);
  }
}

// Fills never need to read the destination on this machine: stores of whole
// cache lines do not fetch them first.
void zt_blit_fill8() {
  const ZtBlitParams& p = zt_blit_params;
  if (p.rowCount <= 0 || p.rowBytes <= 0) return;
  // One-byte pixels take the low byte of the colour; the higher bits are ignored.
  int value = static_cast<int>(p.fillValue & 0xFF);
  if (p.destinationSkip == 0) {
    std::memset(reinterpret_cast<void*>(p.destination), value,
                static_cast<size_t>(p.rowBytes) * static_cast<size_t>(p.rowCount));
    return;
  }
  uintptr_t d = p.destination;
  for (int32_t r = 0; r < p.rowCount; ++r) {
    std::memset(reinterpret_cast<void*>(d), value, static_cast<size_t>(p.rowBytes));
    d += static_cast<uintptr_t>(int64_t{p.rowBytes} + p.destinationSkip);
  }
}

// Shares the memory fill's body, so a change there also changes fills to the screen.
void zt_blit_fill8_screen() { zt_blit_fill8(); }

void zt_blit_fill16() {
  const ZtBlitParams& p = zt_blit_params;
  if (p.rowCount <= 0 || p.rowBytes <= 0) return;
  const uint16_t value = static_cast<uint16_t>(p.fillValue);
  const int64_t values = p.rowBytes / 2;
  uintptr_t d = p.destination;
  for (int32_t r = 0; r < p.rowCount; ++r) {
    // Tested per row because an odd stride alternates the parity of the row address. Even
    // addresses can be filled as uint16_t; odd ones go through memcpy, which has no alignment
    // demand.
    if ((d & 1) == 0) {
      std::fill_n(reinterpret_cast<uint16_t*>(d), values, value);
    } else {
      uint8_t* dst = reinterpret_cast<uint8_t*>(d);
      for (int64_t i = 0; i < values; ++i) std::memcpy(dst + 2 * i, &value, 2);
    }
    d += static_cast<uintptr_t>(int64_t{p.rowBytes} + p.destinationSkip);
  }
}

void zt_blit_fill16_screen() { zt_blit_fill16(); }

// Expands a one-bit-per-pixel pattern into the raster, writing both set and clear pixels. Returns
// 0 only for a null argument; a raster without pixels or size, or of an unsupported depth, is left
// unchanged and still gives 1.
int32_t zt_pattern_expand(const uint8_t* bits, uint32_t set_colour, uint32_t clear_colour, ZtRaster* raster) {
  if (!raster || !bits) return 0;
  if (!raster->pixels || raster->width <= 0 || raster->height <= 0) return 1;
  // Pattern rows are padded to whole bytes: a width of 10 takes 2 bytes per row.
  const int32_t bytes_per_row = (raster->width + 7) / 8;
  for (int32_t r = 0; r < raster->height; ++r) {
    const uint8_t* pattern = bits + static_cast<size_t>(r) * static_cast<size_t>(bytes_per_row);
    uint8_t* row = raster->pixels + static_cast<size_t>(r) * static_cast<size_t>(raster->stride);
    if (raster->depth == 8) {
      for (int32_t x = 0; x < raster->width; ++x) {
        // The leftmost pixel is the highest bit. Pixel 9 is in byte 1 under mask 0x80 >> 1 = 0x40.
        bool set = (pattern[x >> 3] & (0x80 >> (x & 7))) != 0;
        row[x] = static_cast<uint8_t>(set ? set_colour : clear_colour);
      }
    } else if (raster->depth == 15 || raster->depth == 16) {
      for (int32_t x = 0; x < raster->width; ++x) {
        bool set = (pattern[x >> 3] & (0x80 >> (x & 7))) != 0;
        uint16_t v = static_cast<uint16_t>(set ? set_colour : clear_colour);
        std::memcpy(row + 2 * x, &v, 2);
      }
    } else {
      return 1;
    }
  }
  return 1;
}

// Draws the whole raster at (x, y) in the camera's raster, leaving out pixels of value 0. It
// replaces the shared surfaces and both clips, so a caller in the middle of its own blits must set
// them again. The result is 1 even when clipping leaves nothing to draw.
int32_t zt_blit_raster_to_camera(ZtCamera* camera, int32_t x, int32_t y, const ZtRect* clip, ZtRaster* raster) {
  if (!camera || !camera->raster || !raster) return 0;
  ZtRaster* target = camera->raster;
  // One depth class describes both sides of a blit and no conversion takes place, so the depths
  // have to match.
  if (raster->depth != target->depth) return 0;
  if (!raster->pixels || !target->pixels) return 1;
  // The clip never reaches outside the camera's raster.
  ZtRect whole = {0, 0, target->width, target->height};
  ZtRect cut = whole;
  if (clip) {
    // Intersects the clip with the raster in 64 bits: x -5 and width 20 become 0..15. A clip
    // entirely outside would give a negative size, which is raised to 0.
    int64_t left = std::max<int64_t>(clip->x, 0), top = std::max<int64_t>(clip->y, 0);
    int64_t right = std::min<int64_t>(int64_t{clip->x} + clip->width, target->width);
    int64_t bottom = std::min<int64_t>(int64_t{clip->y} + clip->height, target->height);
    cut = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(std::max<int64_t>(right - left, 0)),
           static_cast<int32_t>(std::max<int64_t>(bottom - top, 0))};
  }
  ZtRect source = {0, 0, raster->width, raster->height};
  ZtBlitSurfacesSet(raster->depth, raster->pixels, target->pixels, raster->stride, target->stride, &source, &cut,
                    0);
  ZtBlitRectCopyTransparent(0, 0, x, y, raster->width, raster->height);
  ZtBlitEnd();
  return 1;
}

// Copies the screen area starting at (x, y) into the raster's top-left corner onwards, replacing
// the shared surfaces like the function above. The null source means the screen's start, and the
// source stride of 0 is overridden by the screen's.
int32_t zt_blit_screen_to_raster(int32_t x, int32_t y, const ZtRect* clip, ZtRaster* raster) {
  if (!raster) return 0;
  if (!raster->pixels) return 1;
  ZtRect whole = {0, 0, raster->width, raster->height};
  ZtBlitSurfacesSet(raster->depth, nullptr, raster->pixels, 0, raster->stride, clip, &whole, kZtBlitSourceScreen);
  // Parts cut by the clip leave their raster pixels unchanged, and the rest keeps its place: with
  // x 100 and a clip starting at 110, screen column 110 lands in raster column 10.
  ZtBlitRectCopy(x, y, 0, 0, raster->width, raster->height);
  ZtBlitEnd();
  return 1;
}
