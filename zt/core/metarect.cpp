// Dirty-rectangle lists: the rectangle relations, the split of one rectangle
// by another, and lists kept disjoint under insertion and removal.
//
// Edges are compared in 64 bits, so rectangles near the ends of the int32
// range cannot overflow a sum.

#include "zt/core/metarect.h"

#include <algorithm>

#include "zt/core/error.h"
#include "zt/core/freelist.h"

namespace {

ZtFreeList* g_metarect_pool = nullptr;

int64_t right(const ZtRect& r) { return int64_t{r.x} + r.width; }
int64_t bottom(const ZtRect& r) { return int64_t{r.y} + r.height; }

bool empty(const ZtRect& r) { return r.width <= 0 || r.height <= 0; }

ZtRect make(int64_t x, int64_t y, int64_t w, int64_t h) {
  return {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

ZtMetaRect* entry_new(const ZtRect& r, ZtMetaRect* next) {
  auto* e = static_cast<ZtMetaRect*>(g_metarect_pool ? ZtFreeListAlloc(g_metarect_pool) : nullptr);
  if (!e) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(sizeof(ZtMetaRect)));
    return nullptr;
  }
  e->next = next;
  e->rect = r;
  return e;
}

void entry_free(ZtMetaRect* e) { ZtFreeListFree(g_metarect_pool, e); }

}  // namespace

int32_t zt_metarect_open() {
  g_metarect_pool = ZtFreeListCreate("metarectlist", static_cast<int32_t>(sizeof(ZtMetaRect)));
  return g_metarect_pool ? 1 : 0;
}

int32_t zt_metarect_close() {
  if (g_metarect_pool) ZtFreeListDestroy(g_metarect_pool);
  g_metarect_pool = nullptr;
  return 1;
}

int32_t zt_metarect_classify(const ZtRect* a, const ZtRect* b) {
  if (a->x >= right(*b) || a->y >= bottom(*b) || b->x >= right(*a) || b->y >= bottom(*a)) return kZtRectDisjoint;
  if (b->x >= a->x && right(*b) <= right(*a) && b->y >= a->y && bottom(*b) <= bottom(*a)) return kZtRectBInsideA;
  if (a->x >= b->x && right(*a) <= right(*b) && a->y >= b->y && bottom(*a) <= bottom(*b)) return kZtRectAInsideB;
  return kZtRectOverlap;
}

int32_t zt_metarect_split(const ZtRect* a, const ZtRect* b, ZtRect out[4]) {
  int64_t bx = b->x, by = b->y, bw = b->width, bh = b->height;
  int32_t n = 0;
  if (by < a->y) {  // above a
    out[n++] = make(bx, by, bw, a->y - by);
    bh -= a->y - by;
    by = a->y;
  }
  if (bottom(*a) < by + bh) {  // below a
    out[n++] = make(bx, bottom(*a), bw, by + bh - bottom(*a));
    bh = bottom(*a) - by;
  }
  if (bx < a->x) {  // left of a
    out[n++] = make(bx, by, a->x - bx, bh);
    bw -= a->x - bx;
    bx = a->x;
  }
  if (right(*a) < bx + bw) {  // right of a
    out[n++] = make(right(*a), by, bx + bw - right(*a), bh);
  }
  return n;
}

int32_t zt_metarect_bounding_box(const ZtRect* a, const ZtRect* b, ZtRect* out) {
  int64_t x0 = std::min(a->x, b->x);
  int64_t y0 = std::min(a->y, b->y);
  int64_t x1 = std::max(right(*a), right(*b));
  int64_t y1 = std::max(bottom(*a), bottom(*b));
  *out = make(x0, y0, x1 - x0, y1 - y0);
  return out->width;
}

ZtMetaRect* ZtMetaRectListInsert(ZtMetaRect* list, const ZtRect* rect) {
  if (!rect) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return list;
  }
  const ZtRect r = *rect;
  if (empty(r)) return list;
  if (!list) return entry_new(r, nullptr);
  ZtMetaRect* e = list;
  ZtRect pieces[4];
  switch (zt_metarect_classify(&e->rect, &r)) {
    case kZtRectDisjoint:
      e->next = ZtMetaRectListInsert(e->next, &r);
      return e;
    case kZtRectBInsideA:
      return e;
    case kZtRectAInsideB: {
      ZtMetaRect* rest = e->next;
      entry_free(e);
      return ZtMetaRectListInsert(rest, &r);
    }
    default: {
      int32_t n = zt_metarect_split(&e->rect, &r, pieces);
      ZtRect outside[4];
      if (n == 3 && zt_metarect_split(&r, &e->rect, outside) == 1) {
        // r stands out of e on three sides, so e stands out of r on one
        // only: e shrinks to that single piece and r goes in whole.
        e->rect = outside[0];
        e->next = ZtMetaRectListInsert(e->next, &r);
      } else {
        for (int32_t i = 0; i < n; ++i) e->next = ZtMetaRectListInsert(e->next, &pieces[i]);
      }
      return e;
    }
  }
}

ZtMetaRect* ZtMetaRectListRemove(ZtMetaRect* list, const ZtRect* rect) {
  if (!rect) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return list;
  }
  const ZtRect r = *rect;
  // An empty rectangle removes nothing (a negative side would cut an entry
  // into overlapping pieces).
  if (empty(r)) return list;
  ZtMetaRect** link = &list;
  while (ZtMetaRect* e = *link) {
    int32_t relation = zt_metarect_classify(&e->rect, &r);
    if (relation == kZtRectDisjoint) {
      link = &e->next;
      continue;
    }
    if (relation == kZtRectAInsideB) {
      *link = e->next;
      entry_free(e);
      continue;
    }
    // e is cut into its pieces outside r: e keeps the first, the others
    // follow it; an entry equal to r has no pieces and goes.
    ZtRect pieces[4];
    int32_t n = zt_metarect_split(&r, &e->rect, pieces);
    if (n == 0) {
      *link = e->next;
      entry_free(e);
    } else {
      e->rect = pieces[0];
      ZtMetaRect* last = e;
      for (int32_t i = 1; i < n; ++i) {
        ZtMetaRect* added = entry_new(pieces[i], last->next);
        if (!added) break;
        last->next = added;
        last = added;
      }
      link = &last->next;
    }
    if (relation == kZtRectBInsideA) break;  // r lay inside one entry: nothing else overlaps it
  }
  return list;
}

ZtMetaRect* ZtMetaRectListFree(ZtMetaRect* list) {
  while (list) {
    ZtMetaRect* next = list->next;
    entry_free(list);
    list = next;
  }
  return nullptr;
}
