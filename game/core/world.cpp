// The world grid, the wrap rules, the cell lists, the height queries, the
// cell walk, the line of sight, the placement helpers, the camera position
// cache and the chase camera.
#include "game/core/world.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "game/core/collision.h"
#include "game/core/objects.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world_math.h"
#include "game/objects/structure_record.h"
#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/numeric.h"

// Keeps the 64 by 64 world of terrain cells, whose edges join, and answers where a position wraps
// to, which objects stand in a cell, how high the ground is, which cells a line passes and whether
// terrain hides one point from another. The x coordinate picks the column and z the row. Height
// and sight queries share one split of a cell into two triangles, and the ground query adds
// structures found through the cell lists. The chase camera must be created, then reset to a
// player, before it is updated with the frame time.
MapCell world_grid[kGridCells];
ChaseCamera chase_camera;
ZtVector camera_position_cache = {0.0f, 0.0f, 0.0f};

using namespace world_math;

namespace {

// Values this large are reduced before the wrap loops, so that no loop runs
// for long (a float this large has no fraction left anyway).
constexpr float kWrapReduce = 1.0e6f;

// The result is in [0, 64): -70 gives 58, and infinity or NaN gives 0. The loop order matters:
// adding 64 to a tiny negative such as -1e-9 rounds to exactly 64, which the second loop brings to
// 0.
float wrap_coordinate(float v) {
  if (!std::isfinite(v)) return 0.0f;
  if (v >= kWrapReduce || v <= -kWrapReduce) v = std::fmod(v, 64.0f);
  while (v < 0.0f) v += 64.0f;
  while (v >= 64.0f) v -= 64.0f;
  return v;
}

// One step is enough for two wrapped positions, whose difference lies between -64 and 64. The
// result is the short way round, in [-32, 32): 63 - 1 gives 62 and becomes -2.
float wrap_difference(float d) {
  if (d < -32.0f) return d + 64.0f;
  if (d >= 32.0f) return d - 64.0f;
  return d;
}

// The masks wrap the indices, so a neighbour past the edge needs no check: 64 reads 0 and -1 reads
// 63.
float height_at(int32_t row, int32_t column) {
  return world_grid[(row & 63) * kGridStride + (column & 63)].height;
}

bool in_world(const MapCell* cell) {
  if (cell < world_grid || cell >= world_grid + kGridCells) return false;
  int32_t index = static_cast<int32_t>(cell - world_grid);
  return index / kGridStride < kWorldSize && index % kGridStride < kWorldSize;
}

ZtVector frame_row(const GameObject* object, int32_t row) {
  const ZtMatrix* m = object->frame;
  const float* r = row == 0 ? m->right : row == 1 ? m->up : m->at;
  return {r[0], r[1], r[2]};
}

void set_rows(ZtMatrix* m, const ZtVector& right, const ZtVector& up, const ZtVector& at) {
  m->right[0] = right.x, m->right[1] = right.y, m->right[2] = right.z;
  m->up[0] = up.x, m->up[1] = up.y, m->up[2] = up.z;
  m->at[0] = at.x, m->at[1] = at.y, m->at[2] = at.z;
  m->identity = 0;
  m->changed = 1;
}

void set_position(ZtMatrix* m, const ZtVector& p) {
  m->pos[0] = p.x, m->pos[1] = p.y, m->pos[2] = p.z;
  m->identity = 0;
  m->changed = 1;
}

ZtVector normalised(const ZtVector& v) {
  ZtVector out = v;
  ZtVectorNormalize(&out, &v);
  return out;
}

bool is_ground_structure(uint32_t type) {
  return type == kTypeTurret || type == kTypeBuilding || type == kTypeVolcano ||
         type == kTypeBridge;
}

}  // namespace

int32_t game_floor(double v) { return floor_of(v); }

MapCell* world_cell(int32_t row, int32_t column) {
  return &world_grid[(row & 63) * kGridStride + (column & 63)];
}

int32_t world_cell_index(const MapCell* cell) {
  if (!cell || cell < world_grid || cell >= world_grid + kGridCells) return -1;
  return static_cast<int32_t>(cell - world_grid);
}

// The neighbours wrap exactly as the edge bits say (column 63's right
// neighbour is column 0, row 63's next row is row 0); they are computed from
// the cell's place so that they hold before the first level reset too.
MapCell* world_cell_right(MapCell* cell) {
  int32_t i = world_cell_index(cell);
  return world_cell(i / kGridStride, i % kGridStride + 1);
}
MapCell* world_cell_left(MapCell* cell) {
  int32_t i = world_cell_index(cell);
  return world_cell(i / kGridStride, i % kGridStride - 1);
}
MapCell* world_cell_down(MapCell* cell) {
  int32_t i = world_cell_index(cell);
  return world_cell(i / kGridStride + 1, i % kGridStride);
}
MapCell* world_cell_up(MapCell* cell) {
  int32_t i = world_cell_index(cell);
  return world_cell(i / kGridStride - 1, i % kGridStride);
}

ZtVector* world_wrap_position(ZtVector* position) {
  position->x = wrap_coordinate(position->x);
  position->z = wrap_coordinate(position->z);
  return position;
}

ZtVector* world_wrap_delta(ZtVector* difference) {
  difference->x = wrap_difference(difference->x);
  difference->z = wrap_difference(difference->z);
  return difference;
}

float rand_unit() { return static_cast<float>(random_next() & 0x3FF) / 1024.0f; }

// The radius is the full width of the scatter, not half of it: 2 moves each axis by -1 up to just
// under 1.
ZtVector* world_scatter_position(ZtVector* position, float radius) {
  int32_t r1 = random_next();
  int32_t r2 = random_next();
  position->x += (static_cast<float>(r1 & 0x3FF) / 1024.0f - 0.5f) * radius;
  position->z += (static_cast<float>(r2 & 0x3FF) / 1024.0f - 0.5f) * radius;
  world_wrap_position(position);
  terrain_height_at(position, &position->y, nullptr, nullptr, nullptr);
  return position;
}

ZtVector* world_random_position(ZtVector* position) {
  int32_t r1 = random_next();
  int32_t r2 = random_next();
  position->x = static_cast<float>(r1 & 0x3FF) / 1024.0f * 64.0f;
  position->z = static_cast<float>(r2 & 0x3FF) / 1024.0f * 64.0f;
  terrain_height_at(position, &position->y, nullptr, nullptr, nullptr);
  return position;
}

// Puts the object at the head of the list and returns the cell really used, which may differ from
// the one passed. The object must be unlinked from an old cell first, since its links are
// overwritten and its former neighbours would still point at it.
MapCell* cell_link_object(MapCell* cell, GameObject* object) {
  if (!object) return cell;
  if (!in_world(cell) || (cell->edge & kEdgeOutside)) {
    ZtVector p = position_of(object);
    world_wrap_position(&p);
    set_position(object->frame, p);
    cell = world_cell(floor_of(p.z), floor_of(p.x));
  }
  object->cell_next = cell->objects;
  if (cell->objects) cell->objects->cell_prev = object;
  object->cell_prev = nullptr;
  cell->objects = object;
  object->cell = cell;
  return cell;
}

// The cell must be the one holding the object: for the first entry its list head is overwritten
// with the object's successor.
void cell_unlink_object(MapCell* cell, GameObject* object) {
  if (!cell || !object) return;
  GameObject* next = object->cell_next;
  GameObject* prev = object->cell_prev;
  if (prev) prev->cell_next = next;
  else cell->objects = next;
  if (next) next->cell_prev = prev;
  object->cell_next = nullptr;
  object->cell_prev = nullptr;
  object->cell = nullptr;
}

// Works for positions outside the world: x = 64.25 has floor 64, so the fraction stays 0.25 while
// the column is masked to 0. The slopes are written just when both pointers are given.
void terrain_height_at(const ZtVector* position, float* height, float* slope_x, float* slope_z,
                       TerrainPlane* plane) {
  int32_t fx = floor_of(position->x);
  int32_t fz = floor_of(position->z);
  int32_t column = fx & 63;
  int32_t row = fz & 63;
  float u = position->x - static_cast<float>(fx);
  float v = position->z - static_cast<float>(fz);
  float h00 = height_at(row, column);
  float h10 = height_at(row, column + 1);
  float h01 = height_at(row + 1, column);
  float h11 = height_at(row + 1, column + 1);
  float sx, sz;
  // The two triangles meet along u = v and give the same height there. With h00 = 1, h10 = 2, h01
  // = 3 and h11 = 5, the point u = 0.75, v = 0.25 uses slopes 1 and 3 and gives 2.5.
  if (u >= v) {  // the triangle with corner (1, 0)
    sx = h10 - h00;
    sz = h11 - h10;
  } else {  // the triangle with corner (0, 1)
    sx = h11 - h01;
    sz = h01 - h00;
  }
  if (height) *height = h00 + u * sx + v * sz;
  if (slope_x && slope_z) {
    *slope_x = sx;
    *slope_z = sz;
  }
  if (plane) {
    plane->point = {static_cast<float>(column), h00, static_cast<float>(row)};
    // This order of the cross product gives (-sx, 1, -sz) before scaling, so the normal points up;
    // swapped it would point down.
    plane->normal = normalised(cross({0.0f, sz, 1.0f}, {1.0f, sx, 0.0f}));
  }
}

ZtVector* terrain_snap(ZtVector* position) {
  terrain_height_at(position, &position->y, nullptr, nullptr, nullptr);
  return position;
}

// Finds the highest surface between the point and probe_y, with the terrain as the floor, and
// moves point->y there, up or down. Returns the structure hit, or null for terrain. The caller's x
// and z stay unwrapped, as the search works on a copy.
GameObject* ground_height_at(ZtVector* point, float probe_y, TerrainPlane* plane) {
  float h;
  terrain_height_at(point, &h, nullptr, nullptr, plane);
  if (point->y < h) point->y = h;
  ZtVector copy = *point;
  world_wrap_position(&copy);
  if (plane) {
    const ZtVector& n = plane->normal;
    plane->point = add({copy.x, probe_y, copy.z}, scale(n, (h - probe_y) * n.y));
  }
  int32_t fx = floor_of(copy.x);
  int32_t fz = floor_of(copy.z);
  float u = copy.x - static_cast<float>(fx);
  float v = copy.z - static_cast<float>(fz);
  int32_t column = fx & 63;
  int32_t row = fz & 63;
  // Takes the neighbours on the nearer side: x = 10.3 searches columns 10 and 9, x = 10.7 columns
  // 10 and 11. A structure linked to a cell farther off is not found.
  int32_t near_column = u < 0.5f ? column - 1 : column + 1;
  int32_t near_row = v < 0.5f ? row - 1 : row + 1;
  MapCell* cells[4] = {world_cell(row, column), world_cell(row, near_column),
                       world_cell(near_row, column), world_cell(near_row, near_column)};

  float best = h;
  GameObject* result = nullptr;
  for (MapCell* cell : cells) {
    for (GameObject* o = cell->objects; o; o = o->cell_next) {
      // Only a record of the structure pool is read as a Structure.
      if (!is_ground_structure(o->type) || !obj_in_own_pool(o)) continue;
      Structure* s = static_cast<Structure*>(o);
      if (copy.x < s->box_min.x || copy.x > s->box_max.x || copy.z < s->box_min.z ||
          copy.z > s->box_max.z)
        continue;
      if (!s->inverse_frame || !s->volumes) continue;
      // The volumes are tested in the structure's own space, so the vertical probe is moved there,
      // and a hit is moved back before heights are compared.
      ZtVector a = copy;
      ZtVector b = {copy.x, probe_y, copy.z};
      ZtMatrixTransformPoint(&a, s->inverse_frame);
      ZtMatrixTransformPoint(&b, s->inverse_frame);
      for (int32_t i = 0; i < s->volume_count; ++i) {
        ZtVector hit, slide, normal;
        if (!volume_intersect_segment(&s->volumes[i], &a, &b, &hit, &slide, nullptr, &normal))
          continue;
        ZtMatrixTransformPoint(&hit, o->frame);
        // The volume test answers crossings of the segment's whole line; a
        // surface below the probe depth is out of reach.
        if (hit.y < best || hit.y > copy.y || hit.y < probe_y) continue;
        best = hit.y;
        result = o;
        if (plane) {
          ZtMatrixTransformPoint(&slide, o->frame);
          ZtMatrixTransformVector(&normal, o->frame);
          plane->point = slide;
          plane->normal = normal;
        }
      }
    }
  }
  point->y = best;
  return result;
}

// Looks for structures down to 1 below the point; terrain is found at any depth.
GameObject* ground_probe(ZtVector* point) { return ground_height_at(point, point->y - 1.0f, nullptr); }

// Visits the cells from start to end in order and returns their count, -1 when visit returns 0, or
// 0 for input that is not finite. The visit pointer may be null to count alone.
int32_t world_trace_cells(const ZtVector* start, const ZtVector* end,
                          int32_t (*visit)(MapCell* cell, int32_t column, int32_t row, void* user),
                          void* user) {
  if (!std::isfinite(start->x) || !std::isfinite(start->z) || !std::isfinite(end->x) ||
      !std::isfinite(end->z))
    return 0;
  // The start is wrapped fully (one step for the starts the game makes,
  // [-64, 128)); the difference takes the short way round.
  float x = wrap_coordinate(start->x);
  float z = wrap_coordinate(start->z);
  float dx = wrap_offset(end->x - start->x);
  float dz = wrap_offset(end->z - start->z);
  int32_t column = floor_of(x);
  int32_t column_end = floor_of(x + dx);
  int32_t row = floor_of(z);
  int32_t row_end = floor_of(z + dz);
  float c1 = static_cast<float>(dx >= 0.0f ? column + 1 : column);
  float r1 = static_cast<float>(dz >= 0.0f ? row + 1 : row);
  // The sign of e tells which grid line comes first without dividing. From (0.5, 0.5) with dx = 2
  // and dz = 1 it is 0.5 - 1 = -0.5, so x steps first. When dx and dz differ in sign the meaning
  // turns round, which s corrects.
  float e = (c1 - x) * dz - (r1 - z) * dx;
  bool s = (dx < 0.0f) != (dz < 0.0f);

  if (visit && !visit(world_cell(row, column), column, row, user)) return -1;
  int32_t count = 1;
  auto step_x = [&] {
    if (dx < 0.0f) {
      --column;
      e -= dz;
    } else {
      ++column;
      e += dz;
    }
  };
  auto step_z = [&] {
    if (dz < 0.0f) {
      --row;
      e += dx;
    } else {
      ++row;
      e -= dx;
    }
  };
  auto visit_current = [&] {
    ++count;
    return !visit || visit(world_cell(row, column), column & 63, row & 63, user);
  };
  while (column != column_end && row != row_end) {
    float k = s ? -e : e;
    // k is read once for both tests, so exactly at a corner both steps are taken and the walk goes
    // diagonally, without visiting a side cell.
    if (k <= 0.0f) step_x();
    if (k >= 0.0f) step_z();
    if (!visit_current()) return -1;
  }
  while (column != column_end) {
    step_x();
    if (!visit_current()) return -1;
  }
  while (row != row_end) {
    step_z();
    if (!visit_current()) return -1;
  }
  return count;
}

namespace {

// Crossings of the lines "along = integer" between a and b (along is x or z);
// the terrain edge there interpolates between the cells at across = floor
// and floor + 1. True when a crossing is blocked.
bool crossings_blocked(float a_along, float a_y, float a_across, float b_along, float d_along,
                       float dy, float d_across, bool along_is_x) {
  int32_t fa = floor_of(a_along);
  int32_t n = std::abs(floor_of(b_along) - fa);
  // Also guards the divisions below: once a line is crossed, d_along is not 0.
  if (n == 0) return false;
  float yi = dy / d_along;
  float ci = d_across / d_along;
  int32_t step = 1;
  int32_t line = fa + 1;
  // Walking down, the first line met is the floor itself: from 5.3 to 3.6 the lines are 5 and 4,
  // the first after 0.3. Walking up from 3.6 to 5.3 they are 4 and 5, the first after 0.4.
  if (b_along < a_along) {
    yi = -yi;
    ci = -ci;
    step = -1;
    line = fa;
  }
  float t = std::fabs(static_cast<float>(line) - a_along);
  float y = a_y + t * yi;
  float across = a_across + t * ci;
  for (int32_t i = 0; i < n; ++i) {
    int32_t lower = floor_of(across);
    float f = across - static_cast<float>(lower);
    float h0, h1;
    if (along_is_x) {
      h0 = height_at(lower, line);
      h1 = height_at(lower + 1, line);
    } else {
      h0 = height_at(line, lower);
      h1 = height_at(line, lower + 1);
    }
    if (h0 + f * (h1 - h0) >= y) return true;
    line += step;
    y += yi;
    across += ci;
  }
  return false;
}

}  // namespace

// Tests terrain alone, not structures. Within a triangle both terrain and sight line are straight,
// so it is enough to check where the line crosses triangle edges: whole x, whole z and the
// diagonals. The skip flags leave out the test that an end point is above ground.
bool terrain_line_of_sight(const ZtVector* a, const ZtVector* b, uint8_t skip_a, uint8_t skip_b) {
  for (const ZtVector* p : {a, b}) {
    if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) return false;
  }
  float h;
  if (!skip_a) {
    terrain_height_at(a, &h, nullptr, nullptr, nullptr);
    if (h > a->y) return false;
  }
  if (!skip_b) {
    terrain_height_at(b, &h, nullptr, nullptr, nullptr);
    if (h > b->y) return false;
  }
  // Both ends are shifted by the same amount, so the segment is not shortened round the edge. To
  // look from x = 63 to 1 the short way, a caller must pass 65 for the second.
  ZtVector A = *a, B = *b;
  // Segments far outside the world (which no caller makes) are not walked.
  if (std::fabs(A.x) > kWrapReduce || std::fabs(B.x) > kWrapReduce ||
      std::fabs(A.z) > kWrapReduce || std::fabs(B.z) > kWrapReduce)
    return false;
  while (A.x < 0.0f || B.x < 0.0f) A.x += 64.0f, B.x += 64.0f;
  while (A.z < 0.0f || B.z < 0.0f) A.z += 64.0f, B.z += 64.0f;
  float dx = B.x - A.x, dy = B.y - A.y, dz = B.z - A.z;

  if (crossings_blocked(A.x, A.y, A.z, B.x, dx, dy, dz, true)) return false;
  if (crossings_blocked(A.z, A.y, A.x, B.z, dz, dy, dx, false)) return false;

  // The cell diagonals, lines x - z = integer: x - z changes by exactly 1
  // per step.
  int32_t n = std::abs(floor_of(B.x - B.z) - floor_of(A.x - A.z));
  if (n > 0) {
    float w = std::fabs(dx - dz);
    ZtVector inc = {dx / w, dy / w, dz / w};
    // s places the start between two diagonals, and t is the distance in x - z to the first one
    // met. For x = 2.7 and z = 1.4, s is 0.3: a rising x - z goes from 1.3 to 2 after 0.7, a
    // falling one to 1 after 0.3.
    float s = (A.x - static_cast<float>(floor_of(A.x))) - (A.z - static_cast<float>(floor_of(A.z)));
    float t;
    if (s > 0.0f) t = dx > dz ? 1.0f - s : s;
    else t = dx < dz ? s + 1.0f : -s;
    ZtVector p = add(A, scale(inc, t));
    for (int32_t i = 0; i < n; ++i) {
      int32_t c = floor_of(p.x);
      int32_t r = floor_of(p.z);
      float f = p.z - static_cast<float>(r);
      float h0 = height_at(r, c);
      if (h0 + f * (height_at(r + 1, c + 1) - h0) >= p.y) return false;
      p = add(p, inc);
    }
  }
  return true;
}

ZtCamera* camera_set_position_cached(float x, float y, float z) {
  ZtVector& c = camera_position_cache;
  // Compared with the last position set, not the last one asked for, so slow drift adds up and is
  // applied once it reaches 0.0001 on an axis.
  if (std::fabs(x - c.x) < 0.0001f && std::fabs(y - c.y) < 0.0001f && std::fabs(z - c.z) < 0.0001f)
    return screen_info.camera;
  c = {x, y, z};
  if (screen_info.camera) ZtCameraSetPosition(screen_info.camera, x, y, z);
  return screen_info.camera;
}

void chase_camera_create() { chase_camera.frame = ZtMatrixCreate(); }

void chase_camera_free() {
  if (chase_camera.frame) ZtMatrixDestroy(chase_camera.frame);
  chase_camera.frame = nullptr;
}

void chase_camera_look_at(ChaseCamera* camera, GameObject* target) {
  ZtVector p = {camera->frame->pos[0], camera->frame->pos[1], camera->frame->pos[2]};
  world_wrap_position(&p);
  // The probe overwrites p.y with the ground height, so the old one is kept to compare. Over
  // ground at 2.0 a camera at 2.05 is lifted to 2.15, while one at 3.0 stays.
  float remembered = p.y;
  ground_probe(&p);
  p.y += 0.15f;
  if (remembered > p.y) p.y = remembered;
  set_position(camera->frame, p);

  ZtVector at = sub(position_of(target), p);
  world_wrap_delta(&at);
  if (dot(at, at) >= 0.01f) ZtVectorNormalizeSelf(&at);
  else at = {0.0f, 0.0f, 1.0f};
  ZtVector right = normalised(cross({0.0f, 1.0f, 0.0f}, at));
  ZtVector up = normalised(cross(at, right));
  set_rows(camera->frame, right, up, at);
}

// The error is 1 minus the cosine between the goal, flattened into the plane across the axis, and
// the target's forward row, signed by side: 0 straight ahead, 1 at 90 degrees, 2 behind. The axis
// must have length 1 for the flattening to hold.
float chase_camera_axis_error(GameObject* target, const ZtVector* goal, int32_t axis) {
  ZtVector e = frame_row(target, axis);
  ZtVector p = normalised(sub(*goal, scale(e, dot(*goal, e))));
  ZtVector at = frame_row(target, 2);
  float r = 1.0f - dot(p, at);
  if (dot(cross(p, at), e) < 0.0f) r = -r;
  return r;
}

// A step uses the errors and acceleration left by the step before and computes new ones at its
// end, which is why chase_camera_reset zeroes them.
void chase_camera_follow(ChaseCamera* camera, GameObject* target, float h) {
  camera->pitch_rate += 2.0f * h * camera->pitch_error;
  camera->yaw_rate += 2.0f * h * camera->yaw_error;

  ZtVector target_pos = position_of(target);
  ZtVector cam = {camera->frame->pos[0], camera->frame->pos[1], camera->frame->pos[2]};
  ZtVector rel = sub(cam, target_pos);
  world_wrap_delta(&rel);
  ZtMatrix* scratch = ZtMatrixStackTop();
  ZtVector right = frame_row(target, 0);
  ZtVector up = frame_row(target, 1);
  ZtMatrixRotate(scratch, right.x, right.y, right.z, camera->pitch_rate * h, kZtCombineReplace);
  ZtMatrixRotate(scratch, up.x, up.y, up.z, camera->yaw_rate * h, kZtCombinePostConcat);
  ZtMatrixTransformPoint(&rel, scratch);
  cam = add(rel, target_pos);

  camera->velocity = add(camera->velocity, scale(camera->acceleration, h));
  cam = add(cam, scale(camera->velocity, h));
  set_position(camera->frame, cam);

  chase_camera_look_at(camera, target);

  // Read again, because chase_camera_look_at may have wrapped the camera or lifted it off the
  // ground.
  cam = {camera->frame->pos[0], camera->frame->pos[1], camera->frame->pos[2]};
  ZtVector d = sub(target_pos, cam);
  world_wrap_delta(&d);
  // At length 1.5 the acceleration is 0.1 towards the target; at 0.3 it is 0.02 away from it.
  float length = std::sqrt(dot(d, d));
  // The spring pulls the camera to 0.5 from the target; at the target itself
  // it has no direction and is left out.
  if (length >= 1.0e-6f) camera->acceleration = scale(d, (length - 0.5f) * 0.1f / length);
  else camera->acceleration = {0.0f, 0.0f, 0.0f};
  camera->acceleration = add(camera->acceleration, scale(camera->velocity, -0.4f));

  ZtVector goal = add(d, scale(up, 0.15f));
  camera->pitch_error = chase_camera_axis_error(target, &goal, 0) - 0.1f * camera->pitch_rate;
  camera->yaw_error = chase_camera_axis_error(target, &goal, 1) - 0.1f * camera->yaw_rate;
}

void chase_camera_update(ChaseCamera* camera, GameObject* target) {
  float t = game_clock.dt;
  // Splits long frames into steps of at most 1/3: dt = 0.8 runs 1/3, 1/3 and about 0.133. A
  // remainder of 0.001 or less is dropped.
  while (t > 0.001f) {
    float h = t > 1.0f / 3.0f ? 0.33333334f : t;
    chase_camera_follow(camera, target, h);
    t -= h;
  }
}

void chase_camera_reset(GameObject* player) {
  ChaseCamera* camera = &chase_camera;
  ZtMatrixTranslate(camera->frame, 0.0f, 0.0f, 0.0f, kZtCombineReplace);
  camera->acceleration = {0.0f, 0.0f, 0.0f};
  camera->velocity = {0.0f, 0.0f, 0.0f};
  camera->pitch_error = camera->pitch_rate = 0.0f;
  camera->yaw_error = camera->yaw_rate = 0.0f;
  // Above and behind in the player's own axes, at about the spring's rest length, so the camera
  // starts with little pull.
  ZtVector p = {0.0f, 0.1f, -0.5f};
  ZtMatrixTransformPoint(&p, player->frame);
  set_position(camera->frame, p);
  chase_camera_look_at(camera, player);
}

float chase_camera_distance_sq(GameObject* object) {
  ZtVector d = sub(position_of(object),
                   {chase_camera.frame->pos[0], chase_camera.frame->pos[1], chase_camera.frame->pos[2]});
  return dot(d, d);
}
