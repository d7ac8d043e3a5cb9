// The software pointer: image, save-under records, immediate and deferred
// drawing.

#include "zt/dos/pointer.h"

#include <algorithm>

#include "zt/core/raster.h"
#include "zt/dos/blit.h"

// Keeps a software pointer on screen by saving the pixels beneath it, drawing the image over them,
// and later copying the saved pixels back. All functions share this one record. In immediate mode
// show, hide and move work on the screen through save record 0; in deferred mode they mostly
// change state, and the page functions save, draw and restore with one record per page. In both
// modes a save must come before the draw, and a restore must run under the same bounds as its
// save. Changes of bounds or image therefore hide the pointer first and show it again afterwards.
ZtPointer zt_pointer = {};

const uint16_t kZtPointerFillMask[16] = {0x0000, 0x7000, 0x7E00, 0x7FC0, 0x3F80, 0x3F00, 0x3F00, 0x1F80,
                                         0x19C0, 0x10E0, 0x0070, 0x0038, 0x001C, 0x000C, 0x0000, 0x0000};
const uint16_t kZtPointerOutlineMask[16] = {0xF000, 0x8E00, 0x81C0, 0x8020, 0x4040, 0x4080, 0x4080, 0x2040,
                                            0x2620, 0x2910, 0x1088, 0x0044, 0x0022, 0x0012, 0x000C, 0x0000};

namespace {

ZtPointer& p = zt_pointer;

ZtRect whole(const ZtRaster* r) { return ZtRect{0, 0, r->width, r->height}; }

bool usable() { return p.image && p.image->pixels && p.save[0].raster && p.save[1].raster; }

// Copies the screen under the pointer's position into the record.
void save_under(ZtPointerSave& s) {
  // The bounds clip the source here, so parts of the raster outside them keep stale pixels;
  // restore() skips those parts only while the bounds are unchanged.
  ZtRaster* r = s.raster;
  if (!r || !r->pixels) return;
  ZtRect all = whole(r);
  ZtBlitSurfacesSet(r->depth, nullptr, r->pixels, 0, r->stride, &p.bounds, &all, kZtBlitSourceScreen);
  ZtBlitRectCopy(p.x, p.y, 0, 0, r->width, r->height);
  ZtBlitEnd();
  // The record keeps its own position because p.x and p.y may move on before this page is
  // restored, as they do in deferred mode.
  s.x = p.x;
  s.y = p.y;
  s.saved = 1;
}

// Puts a record's pixels back where they were taken (the same clipping
// gives the same part).
void restore(ZtPointerSave& s) {
  ZtRaster* r = s.raster;
  if (!s.saved || !r || !r->pixels) return;
  ZtRect all = whole(r);
  ZtBlitSurfacesSet(r->depth, r->pixels, nullptr, r->stride, 0, &all, &p.bounds, kZtBlitDestinationScreen);
  ZtBlitRectCopy(0, 0, s.x, s.y, r->width, r->height);
  ZtBlitEnd();
  // A record is restored once; a second call does nothing until the next save.
  s.saved = 0;
}

// Does not test the image, so callers check usable() first. The clip can be smaller than the
// bounds, to repaint just part of the pointer.
void draw_image(const ZtRect& clip) {
  ZtRaster* r = p.image;
  ZtRect all = whole(r);
  ZtBlitSurfacesSet(r->depth, r->pixels, nullptr, r->stride, 0, &all, &clip, kZtBlitDestinationScreen);
  ZtBlitRectCopyTransparent(0, 0, p.x, p.y, r->width, r->height);
  ZtBlitEnd();
}

// Runs `fn` with the blit layer's screen on a page (when the page's base is
// known), then puts the screen base back.
template <typename Fn>
void on_page(int32_t page, Fn fn) {
  uintptr_t before = zt_blit_surfaces.screenBase;
  if (p.pageBase[page]) zt_blit_screen_base_set(p.pageBase[page]);
  fn();
  zt_blit_screen_base_set(before);
}

void free_rasters() {
  if (p.image) ZtRasterDestroy(p.image);
  for (ZtPointerSave& s : p.save) {
    if (s.raster) ZtRasterDestroy(s.raster);
    // Clearing the record also drops its saved flag, so pixels not yet restored are lost.
    s = ZtPointerSave{};
  }
  p.image = nullptr;
}

// Sums are 64-bit so that x + width cannot overflow. Rectangles that merely touch give false and
// leave `out` unwritten. `out` may be one of the inputs, since it is written last.
bool intersect(const ZtRect& a, const ZtRect& b, ZtRect* out) {
  int64_t left = std::max<int64_t>(a.x, b.x), top = std::max<int64_t>(a.y, b.y);
  int64_t right = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  int64_t bottom = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return false;
  *out = ZtRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                static_cast<int32_t>(bottom - top)};
  return true;
}

}  // namespace

void zt_pointer_reset() {
  free_rasters();
  ZtRect bounds = p.bounds;
  uintptr_t pages[2] = {p.pageBase[0], p.pageBase[1]};
  int32_t deferred = p.deferred;
  p = ZtPointer{};
  p.bounds = bounds;
  p.pageBase[0] = pages[0];
  p.pageBase[1] = pages[1];
  p.deferred = deferred;
}

void zt_pointer_mode_set(bool deferred) { p.deferred = deferred ? 1 : 0; }

void zt_pointer_show() {
  if (p.deferred) {
    p.drawn = 1;
    return;
  }
  // A second save would capture the pointer's own pixels as background.
  if (p.drawn) return;
  // Set even when there is no usable image, so that a later zt_pointer_image_set() sees the
  // pointer as shown and draws it.
  p.drawn = 1;
  if (!usable()) return;
  save_under(p.save[0]);
  draw_image(p.bounds);
}

void zt_pointer_hide() {
  if (!p.drawn) return;
  zt_pointer_erase();
  p.drawn = 0;
}

void zt_pointer_erase() {
  if (p.deferred) {
    for (int32_t page = 0; page < 2; ++page) on_page(page, [page] { restore(p.save[page]); });
    return;
  }
  restore(p.save[0]);
}

void zt_pointer_move(int32_t x, int32_t y) {
  if (x == p.x && y == p.y) return;
  if (!p.deferred && p.drawn) {
    zt_pointer_hide();
    p.x = x;
    p.y = y;
    zt_pointer_show();
    return;
  }
  p.x = x;
  p.y = y;
}

void zt_pointer_bounds_set(const ZtRect* bounds) {
  if (!bounds) return;
  bool shown = p.drawn != 0;
  if (shown) zt_pointer_hide();
  p.bounds = *bounds;
  if (shown) zt_pointer_show();
}

int32_t zt_pointer_image_set(const ZtRaster* raster) {
  if (!raster) return 0;
  // Copied before anything is freed: a failure leaves the old image in place, and the argument may
  // be the current image itself.
  ZtRaster* copy = ZtRasterDuplicate(raster);
  if (!copy) return 0;
  bool shown = p.drawn != 0;
  if (shown) zt_pointer_hide();
  free_rasters();
  ZtRaster* a = zt_raster_create_depth(copy->width, copy->height, copy->depth);
  ZtRaster* b = a ? zt_raster_create_depth(copy->width, copy->height, copy->depth) : nullptr;
  if (!a || !b) {
    // Without its save-under the pointer cannot be drawn: no image.
    if (a) ZtRasterDestroy(a);
    ZtRasterDestroy(copy);
  } else {
    p.image = copy;
    p.save[0].raster = a;
    p.save[1].raster = b;
  }
  if (shown) zt_pointer_show();
  return 1;
}

int32_t zt_pointer_image_default(uint32_t fill, uint32_t outline) {
  uint8_t fill_bits[32], outline_bits[32];
  for (int32_t row = 0; row < 16; ++row) {
    // High byte first, to keep the leftmost pixel first: 0x7E00 becomes 0x7E, 0x00.
    fill_bits[2 * row] = static_cast<uint8_t>(kZtPointerFillMask[row] >> 8);
    fill_bits[2 * row + 1] = static_cast<uint8_t>(kZtPointerFillMask[row]);
    outline_bits[2 * row] = static_cast<uint8_t>(kZtPointerOutlineMask[row] >> 8);
    outline_bits[2 * row + 1] = static_cast<uint8_t>(kZtPointerOutlineMask[row]);
  }
  ZtRaster* arrow = ZtRasterCreate(16, 16);
  ZtRaster* edge = arrow ? ZtRasterCreate(16, 16) : nullptr;
  if (!arrow || !edge) {
    if (arrow) ZtRasterDestroy(arrow);
    return 0;
  }
  zt_pattern_expand(fill_bits, fill, 0, arrow);
  zt_pattern_expand(outline_bits, outline, 0, edge);
  ZtRect all = whole(arrow);
  // The edge goes over the arrow with colour 0 skipped, so the fill survives wherever the outline
  // has no pixel.
  ZtBlitSurfacesSet(arrow->depth, edge->pixels, arrow->pixels, edge->stride, arrow->stride, &all, &all, 0);
  ZtBlitRectCopyTransparent(0, 0, 0, 0, 16, 16);
  ZtBlitEnd();
  int32_t result = zt_pointer_image_set(arrow);
  ZtRasterDestroy(arrow);
  ZtRasterDestroy(edge);
  return result;
}

void zt_pointer_page_draw(int32_t page) {
  // The page range is tested before it indexes the save records.
  if (!p.drawn || !usable() || page < 0 || page > 1) return;
  save_under(p.save[page]);
  draw_image(p.bounds);
}

void zt_pointer_page_restore(int32_t page) {
  if (page < 0 || page > 1) return;
  restore(p.save[page]);
}

void zt_pointer_area_refresh(const ZtRaster* source, const ZtRect* area) {
  if (p.deferred || !p.drawn || !usable() || !source || !source->pixels || !area) return;
  ZtPointerSave& s = p.save[0];
  // After an erase the pointer is still flagged as drawn but has no saved pixels, so there is
  // nothing to refresh.
  if (!s.saved) return;
  ZtRect covered = {s.x, s.y, s.raster->width, s.raster->height};
  ZtRect part;
  if (!intersect(covered, *area, &part) || !intersect(part, p.bounds, &part)) return;
  // What the area now shows under the pointer becomes the saved pixels...
  ZtRect from = whole(source);
  ZtRect to = whole(s.raster);
  ZtBlitSurfacesSet(source->depth, source->pixels, s.raster->pixels, source->stride, s.raster->stride, &from, &to,
                    0);
  // Screen coordinates become raster coordinates by subtracting the saved position: with a 16-wide
  // record saved at x = 100 and an area starting at x = 110, columns 110 to 115 go to raster
  // columns 10 to 15.
  ZtBlitRectCopy(part.x, part.y, part.x - s.x, part.y - s.y, part.width, part.height);
  ZtBlitEnd();
  // ...and the pointer goes back over it.
  draw_image(part);
}
