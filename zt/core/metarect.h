// Dirty-rectangle lists: a set of screen rectangles kept as a singly linked
// list of pairwise disjoint rectangles whose union is the union of every
// rectangle inserted. A list is its head pointer, null when empty; entries
// come from the pool "metarectlist".
//
// Rectangles are {x, y, width, height} in pixels; a rectangle covers the
// columns x .. x + width - 1 and the rows y .. y + height - 1.
#pragma once

#include <cstdint>

#include "zt/core/types.h"

struct ZtMetaRect {
  ZtMetaRect* next;
  ZtRect rect;
};

// How rectangle b (a new one) relates to a (a list entry).
constexpr int32_t kZtRectDisjoint = 1;
constexpr int32_t kZtRectBInsideA = 2;   // equal rectangles count as this
constexpr int32_t kZtRectAInsideB = 3;   // b reaches beyond a somewhere
constexpr int32_t kZtRectOverlap = 4;

int32_t zt_metarect_open();
int32_t zt_metarect_close();

int32_t zt_metarect_classify(const ZtRect* a, const ZtRect* b);
// The part of b outside a as up to four pieces, each cut from what remains
// of b: above a, below a, left of a, right of a. Returns the number written.
int32_t zt_metarect_split(const ZtRect* a, const ZtRect* b, ZtRect out[4]);
// The smallest rectangle holding both; returns its width.
int32_t zt_metarect_bounding_box(const ZtRect* a, const ZtRect* b, ZtRect* out);

// Adds the rectangle to the list and returns the new head. An empty
// rectangle (width or height <= 0) changes nothing; no memory: error 3, the
// part not yet stored is lost.
ZtMetaRect* ZtMetaRectListInsert(ZtMetaRect* list, const ZtRect* rect);
// Takes the rectangle out of the list's union; returns the new head.
ZtMetaRect* ZtMetaRectListRemove(ZtMetaRect* list, const ZtRect* rect);
// Frees every entry; returns null.
ZtMetaRect* ZtMetaRectListFree(ZtMetaRect* list);
