// Rope bridges laid by projectiles.
#include "game/objects/bridge.h"

#include <cmath>

#include "game/core/level_load.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/projectile.h"
#include "game/objects/structure.h"
#include "game/objects/type_frame.h"
#include "zt/core/matrix.h"

namespace {

// Turns a falling projectile into a piece of rope bridge. bridge_anchor_find looks for a rope
// structure to build from, in the projectile's own cell or beside it, and that anchor is then
// handed to the model, animation and finishing steps. Those three compare the two cells to choose
// between restoring the anchor and adding a piece next to it, so the projectile has to stay in its
// cell while it lays.
constexpr float kRopeStrength = 30.0f;

bool is_rope_model(int32_t m) { return m == 28 || m == 29 || m == 54 || m == 55; }

bool is_rope(const GameObject* o) {
  return o->type == kTypeBuilding && is_rope_model(static_cast<const Structure*>(o)->model_number);
}

// These two models can be continued from both sides; the other two rope models accept one heading.
bool is_piece(const Structure* s) { return s->model_number == 29 || s->model_number == 55; }

bool x_aligned(const GameObject* s) { return std::fabs(s->frame->at[0]) > std::fabs(s->frame->at[2]); }

// Another bridge projectile is laying (state 3) in the cell.
bool laying_in(MapCell* cell) {
  for (GameObject* o = cell ? cell->objects : nullptr; o; o = o->cell_next)
    if (o->type == kTypeProjectile && static_cast<Projectile*>(o)->state == 3) return true;
  return false;
}

// The rope piece of the current world: 29 in world 2, 55 elsewhere.
int32_t world_piece() { return level_world_number(session.current_level) == 2 ? 29 : 55; }

// Shortest offset in a world 64 units wide: 40 becomes -24.
float wrap_half(float d) {
  while (d >= 32.0f) d -= 64.0f;
  while (d < -32.0f) d += 64.0f;
  return d;
}

float cell_centre(float v) { return static_cast<float>(game_floor(v)) + 0.5f; }

}  // namespace

bool bridge_rope_in_use(const GameObject* o) {
  // The type word alone does not make a record a structure (a saved record
  // brings its own): the record must lie in the structure pool.
  if (!o || o->type != kTypeBuilding || obj_pool_index(o) < 0) return false;
  const Structure* s = static_cast<const Structure*>(o);
  return s->state != kStructureFree && is_rope_model(s->model_number);
}

Structure* rope_piece_in_cell(MapCell* cell) {
  for (GameObject* o = cell ? cell->objects : nullptr; o; o = o->cell_next)
    if (is_rope(o)) return static_cast<Structure*>(o);
  return nullptr;
}

float rope_heading(const ZtVector& d) {
  // The four results are exact constants, so callers may compare them with ==. Equal x and z, and
  // a zero vector, fall through to the z test.
  if (std::fabs(d.x) > std::fabs(d.z)) return d.x < 0.0f ? 90.0f : 270.0f;
  return d.z < 0.0f ? 180.0f : 0.0f;
}

int32_t rope_piece_accepts(const Structure* s, float heading) {
  ZtVector forward{s->frame->at[0], s->frame->at[1], s->frame->at[2]};
  if (rope_heading(forward) == heading) return 1;
  ZtVector back{-forward.x, -forward.y, -forward.z};
  return is_piece(s) && rope_heading(back) == heading ? 1 : 0;
}

GameObject* bridge_anchor_find(GameObject* p) {
  MapCell* k = p->cell;
  if (!k) return nullptr;
  // A rope already in the cell settles the matter: it is either rubble to restore or the answer is
  // null, and the neighbours are not tried.
  if (Structure* r = rope_piece_in_cell(k)) return r->state == kStructureRubble && !laying_in(k) ? r : nullptr;
  Structure* a = rope_piece_in_cell(world_cell_left(k));
  Structure* b = rope_piece_in_cell(world_cell_right(k));
  // One neighbour is enough, but if both exist both must line up, so a rope turned across this
  // axis blocks it even when the opposite one fits. The left neighbour must accept 180 and the
  // right one 0. A valid pair in a cell where another projectile is laying gives null at once,
  // without trying the other axis.
  if ((a || b) && (!a || rope_piece_accepts(a, 180.0f)) && (!b || rope_piece_accepts(b, 0.0f)))
    return laying_in(k) ? nullptr : (a ? a : b);
  Structure* c = rope_piece_in_cell(world_cell_down(k));
  Structure* d = rope_piece_in_cell(world_cell_up(k));
  if ((c || d) && (!c || rope_piece_accepts(c, 90.0f)) && (!d || rope_piece_accepts(d, 270.0f)))
    return laying_in(k) ? nullptr : (c ? c : d);
  return nullptr;
}

ModelTable* bridge_lay_model(GameObject* p, GameObject* a) {
  const Structure* anchor = static_cast<const Structure*>(a);
  if (p->cell == anchor->cell) {
    int32_t m = anchor->model_number;
    // A model number outside the table falls back to entry 0 instead of indexing past it.
    return &structure_models.buildings[m < 0 || m >= kStructureModelCount ? 0 : m];
  }
  return &structure_models.buildings[world_piece()];
}

void bridge_lay_animate(GameObject* p, GameObject* anchor, const ZtVector* start_at, float b, float t) {
  const ZtVector start = *start_at;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  ZtVector target;
  float a;
  if (p->cell == anchor->cell) {
    target = {anchor->frame->pos[0], anchor->frame->pos[1], anchor->frame->pos[2]};
    a = rope_heading({anchor->frame->at[0], anchor->frame->at[1], anchor->frame->at[2]});
  } else {
    // A new piece goes to the middle of the projectile's cell but takes the anchor's height, so
    // the deck stays level from piece to piece.
    target = {cell_centre(p->frame->pos[0]), anchor->frame->pos[1], cell_centre(p->frame->pos[2])};
    a = x_aligned(anchor) ? 90.0f : 0.0f;
  }
  // Turns the short way: from 0 to 270 the difference becomes -90.
  float d = a - b;
  while (d >= 180.0f) d -= 360.0f;
  while (d < -180.0f) d += 360.0f;
  // Grows from a tenth of full size at t = 0 to full size at t = 1.
  float s = 0.9f * t + 0.1f;
  ZtVector delta{wrap_half(target.x - start.x), target.y - start.y, wrap_half(target.z - start.z)};
  ZtVector at{start.x + delta.x * t, start.y + delta.y * t, start.z + delta.z * t};
  world_wrap_position(&at);
  // The rotation replaces the old frame, and the translation comes last so that the scale does not
  // shrink the position as well.
  ZtMatrixRotate(p->frame, 0.0f, 1.0f, 0.0f, b + t * d, kZtCombineReplace);
  ZtMatrixScale(p->frame, s, s, s, kZtCombinePostConcat);
  ZtMatrixTranslate(p->frame, at.x, at.y, at.z, kZtCombinePostConcat);
}

int32_t bridge_lay_finish(GameObject* p, GameObject* a) {
  Structure* anchor = static_cast<Structure*>(a);
  if (p->cell == anchor->cell) {
    anchor->strength = static_cast<int32_t>(kRopeStrength);
    // Where this machine does not decide, the state is left alone and the result reports whatever
    // state the anchor has by now.
    if (obj_decides()) anchor->handlers.set_state(anchor, kStructureActive);
    return anchor->state == kStructureActive ? 1 : 0;
  }
  return rope_piece_create(p, anchor, x_aligned(anchor) ? 1 : 0);
}

int32_t rope_piece_create(GameObject* p, GameObject* anchor, int32_t flag) {
  Structure* s = nullptr;
  // The pool is searched from its end, so new pieces take the highest free record.
  for (int32_t i = kStructurePoolSize - 1; i >= 0 && !s; --i)
    if (structure_pool[i].state == kStructureFree) s = &structure_pool[i];
  if (!s) return 0;
  s->type = kTypeBuilding;
  s->model_number = world_piece();
  s->strength = static_cast<int32_t>(kRopeStrength);
  // These fields carry the place and the turn in degrees rather than a box, and are filled before
  // set_state is called.
  s->box_min = {cell_centre(p->frame->pos[0]), anchor->frame->pos[1], cell_centre(p->frame->pos[2])};
  s->box_max.y = flag ? 90.0f : 0.0f;
  if (obj_decides()) s->handlers.set_state(s, kStructureActive);
  return 1;
}
