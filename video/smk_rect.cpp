// Changed-rectangle walk over the map a memory-output decode leaves.

#include "video/smk_rect.h"

namespace {

// Group width in decoded pixels: 16 blocks of 4.
constexpr uint32_t kGroup = 64;

int finish(SmkOutput* o) {
  o->walk_done = 1;
  return 0;
}

// Takes in the group at the map position and those after it while they are
// changed and the block row goes on.
int extend(SmkOutput* o, const uint8_t* map, SmkRect* r) {
  for (;;) {
    uint32_t e = o->walk_x + kGroup;
    if (e < o->walk_width) {
      ++o->walk_map_position;
      o->walk_x = e;
      r->width += kGroup;
      if (map[o->walk_map_position] != 0) continue;
      return 1;
    }
    // The group reaches the end of the block row; its overhang, if any, is
    // handed out by the next call.
    uint32_t over = e - o->walk_width;
    o->walk_x = over;
    if (over != 0) o->walk_continuation = 1;
    r->width += kGroup - over;
    o->walk_y += 4;
    ++o->walk_map_position;
    return 1;
  }
}

}  // namespace

int smk_dirty_rect_walk(SmkOutput* o, SmkRect* r) {
  if (o->walk_done) return 0;
  const uint8_t* map = smk_output_map(o);
  if (o->walk_continuation) {
    if (o->walk_y >= o->walk_height) return finish(o);
    r->x = 0;
    r->y = o->walk_y;
    r->height = 4;
    if (o->walk_x < o->walk_width) {
      o->walk_continuation = 0;
      r->width = o->walk_x;
      if (map[o->walk_map_position] == 0 && map[o->walk_map_position + 1] == 0) return 1;
      return extend(o, map, r);
    }
    r->width = o->walk_width;
    o->walk_x -= o->walk_width;
    o->walk_y += 4;
    o->walk_continuation = o->walk_x != 0 ? 1 : 0;
    return 1;
  }
  if (!o->walk_started) {
    o->walk_map_position = 0;
    o->walk_started = 1;
  }
  if (o->walk_y >= o->walk_height) return finish(o);
  while (map[o->walk_map_position] == 0) {
    ++o->walk_map_position;
    o->walk_x += kGroup;
    while (o->walk_x >= o->walk_width) {
      o->walk_y += 4;
      if (o->walk_y >= o->walk_height) return finish(o);
      o->walk_x -= o->walk_width;
    }
  }
  r->x = o->walk_x;
  r->y = o->walk_y;
  r->height = 4;
  r->width = 0;
  return extend(o, map, r);
}
