// The software mouse pointer of the DOS screen device: an image drawn with
// the transparent copy (colour 0 not drawn) over a saved copy of what it
// covers, clipped by the pointer bounds. The hot spot is the image's
// top-left pixel.
//
// Immediate mode (single-buffered screens): show, move and hide draw and
// restore at once. Deferred mode (page flipping): show and move only record
// the wish; the pointer is drawn into each page as it is flipped to the
// display, with a save-under record per page, and hide restores both pages.
#pragma once

#include <cstdint>

#include "zt/core/types.h"

struct ZtRaster;

struct ZtPointerSave {
  int32_t x;
  int32_t y;
  ZtRaster* raster;  // of the image's size
  int32_t saved;
};

struct ZtPointer {
  ZtRaster* image;
  ZtPointerSave save[2];   // one per video page
  ZtRect bounds;           // clips all pointer drawing
  int32_t x;
  int32_t y;
  int32_t drawn;           // shown (drawn on the screen in immediate mode)
  int32_t deferred;
  uintptr_t pageBase[2];   // blit screen base of each page (deferred mode)
};

extern ZtPointer zt_pointer;

// No image, not drawn, position (0, 0); frees the rasters.
void zt_pointer_reset();
void zt_pointer_mode_set(bool deferred);
void zt_pointer_show();
void zt_pointer_hide();
void zt_pointer_move(int32_t x, int32_t y);
// Takes the pointer off the screen (both pages when deferred) without
// changing the drawn flag.
void zt_pointer_erase();
void zt_pointer_bounds_set(const ZtRect* bounds);
// A copy of the raster becomes the image, with save-under rasters of its
// size; when those cannot be made no image is kept (still 1). 0 when the
// copy cannot be made.
int32_t zt_pointer_image_set(const ZtRaster* raster);
// The default arrow in a fill and an outline colour (device pixels). 0 when
// no raster can be made.
int32_t zt_pointer_image_default(uint32_t fill, uint32_t outline);

// Page flips (deferred mode), on the page the blit layer's screen base
// names: saves what the pointer covers and draws it there (when shown), or
// puts the page's saved pixels back.
void zt_pointer_page_draw(int32_t page);
void zt_pointer_page_restore(int32_t page);
// After `area` of the screen was overwritten from `source` (same
// coordinates): refreshes the saved pixels under the pointer there and
// draws the pointer over the area again (immediate mode).
void zt_pointer_area_refresh(const ZtRaster* source, const ZtRect* area);

// The default arrow's masks: 16 rows of 16 bits, leftmost pixel in bit 15.
extern const uint16_t kZtPointerFillMask[16];
extern const uint16_t kZtPointerOutlineMask[16];
