// Turret mounts.
#include "game/creatures/turret.h"

#include <cmath>
#include <cstdlib>

#include "game/core/camera_modes.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/creatures/boss.h"
#include "game/objects/projectile.h"
#include "game/objects/type_frame.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/matrix.h"

// Aims, fires and draws guns mounted on an owner object. Each mount keeps its direction relative
// to the owner, and from it derives two world frames, one for the base and one for the barrels,
// rebuilt only when marked out of date. Aiming asks the target tracker for a led vector, turns the
// mount part of the way and, when the reload time is over and the line of fire is open, sends a
// projectile along the barrel. Drawing takes two calls, before and after the owner's own model,
// and the first decides in which of them the parts appear.
void (*turret_draw_trace)(const ModelTable* models, const ZtMatrix* frame) = nullptr;

// The part tables are the boss's (filled when its variant's set loads).
const TurretDef turret_def_a = {&boss_turret_models[1][0], &boss_turret_models[1][1], &boss_turret_models[1][2],
                                0.3f, 0.03f, 1000.0f, 0, 0, kTypePlayer, boss_target_accept,
                                0.25f, 225.0f, 0.45f, 150.0f, 5, kTurretShotKind, kTypePlayer};
// Uses row 0 of the model table, while turret_def_a uses row 1: the letters do not follow the
// table's order.
const TurretDef turret_def_b = {&boss_turret_models[0][0], &boss_turret_models[0][1], &boss_turret_models[0][2],
                                0.13f, 0.08f, 1000.0f, 0, 0, kTypePlayer, boss_target_accept,
                                1.0f, 324.0f, 0.12f, 180.0f, 5, kTurretShotKind, kTypePlayer};
const TurretDef turret_def_c = {&boss_turret_models[2][0], &boss_turret_models[2][1], &boss_turret_models[2][2],
                                0.24f, 0.04f, 1000.0f, 1, 0, kTypePlayer, boss_target_accept,
                                0.25f, 225.0f, 0.45f, 150.0f, 10, kTurretShotKind, kTypePlayer};

namespace {

// Shared by every mount between the pre-render and the post-render call of
// one drawing (there is one boss).
uint32_t drawn_first = 0;
// Chosen in phase 0 and read again in phase 2, so no other mount may be shown between the two
// calls.
ModelTable* first_gun = nullptr;
ModelTable* second_gun = nullptr;

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void part_draw(const ModelTable* models, ZtMatrix* frame, int32_t lod) {
  if (turret_draw_trace) turret_draw_trace(models, frame);
  ZtClump* clump = models ? models->clumps[lod] : nullptr;
  if (!clump) return;
  // The transform replaces the clump's frame, so one clump can serve several mounts as long as
  // each renders right after setting it.
  ZtClumpTransform(clump, frame, kZtCombineReplace);
  ZtClumpRender(clump);
}

// Far gun, base, near gun: drawn from back to front as seen from the camera.
void parts_draw(TurretMount* m, int32_t lod) {
  part_draw(first_gun, m->pitch_frame, lod);
  part_draw(m->definition.base_models, m->yaw_frame, lod);
  part_draw(second_gun, m->pitch_frame, lod);
}

}  // namespace

// Zero gives a large finite factor instead of a division by zero. For a target straight above, the
// slope becomes huge but stays finite.
float turret_inverse_length(float x) { return x > 0.0f ? 1.0f / std::sqrt(x) : 1000000.0f; }

// The definition is copied, and the tracker gets a definition of its own inside the mount. A
// loaded save therefore alters this mount only, and the mount must not be moved in memory, because
// the tracker points into it. A failed allocation frees what was already made and returns null.
TurretMount* turret_create(GameObject* owner, const TurretDef* definition) {
  TurretMount* m = static_cast<TurretMount*>(std::calloc(1, sizeof(TurretMount)));
  if (!m) return nullptr;
  m->tag = kTurretTag;
  m->owner = owner;
  m->definition = *definition;
  m->tracker_definition.class_mask = definition->target_class_mask;
  m->tracker_definition.filter = definition->target_filter;
  m->tracker_definition.max_range_sq = definition->max_range_sq;
  // The sum is the height of the barrel frame's origin, so aim vectors start where shots do.
  m->tracker_definition.aim_height = definition->yaw_pivot_height + definition->pitch_pivot_height;
  m->tracker.definition = &m->tracker_definition;
  m->yaw_frame = ZtMatrixCreate();
  if (!m->yaw_frame) {
    std::free(m);
    return nullptr;
  }
  ZtMatrixTranslate(m->yaw_frame, 0.0f, 0.0f, 0.0f, kZtCombineReplace);
  m->pitch_frame = ZtMatrixCreate();
  if (!m->pitch_frame) {
    ZtMatrixDestroy(m->yaw_frame);
    std::free(m);
    return nullptr;
  }
  ZtMatrixTranslate(m->pitch_frame, 0.0f, 0.0f, 0.0f, kZtCombineReplace);
  m->tracker.target = nullptr;
  // A start between 0 and 15 spreads the first scans of mounts created together over different
  // updates.
  m->tracker.research_countdown = random_next() & 15;
  m->next_fire_time = 0.0f;
  m->shot_count = 0;
  m->yaw_x = 0.0f;
  m->yaw_z = 1.0f;
  m->pitch = 0.0f;
  m->frames_valid = 0;
  return m;
}

// Null or a block without the turret tag is refused with 0. The owner and the target are not owned
// and stay untouched.
int32_t turret_destroy(TurretMount* mount) {
  if (!mount || mount->tag != kTurretTag) return 0;
  if (mount->pitch_frame) ZtMatrixDestroy(mount->pitch_frame);
  if (mount->yaw_frame) ZtMatrixDestroy(mount->yaw_frame);
  mount->tag = 0;
  std::free(mount);
  return 1;
}

// Does nothing while the frames are current. Whatever changes the owner's frame, the yaw or the
// pitch has to clear frames_valid, or the guns are drawn and fired from the old pose.
void turret_frames_update(TurretMount* m) {
  if (m->frames_valid == 1) return;
  const ZtMatrix* o = m->owner->frame;
  ZtMatrix* y = m->yaw_frame;
  ZtMatrix* p = m->pitch_frame;
  for (int32_t k = 0; k < 3; ++k) {
    if (m->definition.yaw_fixed) {
      y->right[k] = o->right[k];
      y->at[k] = o->at[k];
    } else {
      // A turn about the owner's up axis.
      y->right[k] = o->right[k] * m->yaw_z - o->at[k] * m->yaw_x;
      y->at[k] = o->right[k] * m->yaw_x + o->at[k] * m->yaw_z;
    }
    y->up[k] = o->up[k];
    y->pos[k] = o->pos[k] + o->up[k] * m->definition.yaw_pivot_height;
  }
  // A tilt about the yaw right axis; a positive pitch raises the barrel.
  float c = 1.0f / std::sqrt(1.0f + m->pitch * m->pitch);
  // Pitch is a slope, not an angle. With 0.75, c is 0.8 and s is 0.6, so the barrel axis stays of
  // unit length.
  float s = m->pitch * c;
  for (int32_t k = 0; k < 3; ++k) {
    p->right[k] = y->right[k];
    if (m->definition.pitch_fixed) {
      p->up[k] = y->up[k];
      p->at[k] = y->at[k];
    } else {
      p->up[k] = y->up[k] * c - y->at[k] * s;
      p->at[k] = y->up[k] * s + y->at[k] * c;
    }
    p->pos[k] = y->pos[k] + y->up[k] * m->definition.pitch_pivot_height;
  }
  // The axes were written directly rather than through matrix calls, so the flags are set by hand.
  y->identity = p->identity = 0;
  y->changed = p->changed = 1;
  m->frames_valid = 1;
}

void turret_aim_fire(TurretMount* m, int32_t owner_moved) {
  if (!m) return;
  // Comes before the search for a target, so that a mount without one still follows its owner when
  // drawn.
  if (owner_moved) m->frames_valid = 0;
  ZtVector aim{};
  float distance_sq = 0.0f;
  const float speed = m->definition.shot_speed;
  if (!target_tracker_update(&m->tracker, m->owner, &aim, &distance_sq, speed * speed)) return;
  float b = m->definition.turn_rate * game_clock.dt;
  // The cap keeps a long time step from swinging the gun past its target.
  if (b > 1.0f) b = 1.0f;
  ZtVector local = aim;
  frame_vector_to_local(m->owner->frame, &local);
  // Scaling by the horizontal length yields the yaw pair and the slope at once: a local aim of (3,
  // 2.5, 4) has length 5 and becomes (0.6, 0.5, 0.8).
  float scale = turret_inverse_length(local.x * local.x + local.z * local.z);
  local.x *= scale;
  local.y *= scale;
  local.z *= scale;
  if (!m->definition.yaw_fixed && (m->yaw_x != local.x || m->yaw_z != local.z)) {
    m->yaw_x += (local.x - m->yaw_x) * b;
    m->yaw_z += (local.z - m->yaw_z) * b;
    // Blending shortens the pair, so it is brought back to unit length. Halfway from (0, 1) to (1,
    // 0) gives (0.5, 0.5), then about (0.707, 0.707).
    float unit = turret_inverse_length(m->yaw_x * m->yaw_x + m->yaw_z * m->yaw_z);
    m->yaw_x *= unit;
    m->yaw_z *= unit;
    m->frames_valid = 0;
  }
  if (!m->definition.pitch_fixed && m->pitch != local.y) {
    m->pitch += (local.y - m->pitch) * b;
    m->frames_valid = 0;
  }
  if (m->next_fire_time > game_clock.clock) return;
  turret_frames_update(m);
  // The line of fire: four fifths of the way to the target along the barrel.
  const ZtMatrix* f = m->pitch_frame;
  float reach = 0.8f * std::sqrt(distance_sq);
  ZtVector from{f->pos[0], f->pos[1], f->pos[2]};
  ZtVector test{f->pos[0] + f->at[0] * reach, f->pos[1] + f->at[1] * reach, f->pos[2] + f->at[2] * reach};
  // A blocked line, like a failed allocation below, leaves the fire time alone, so the mount tries
  // again on its next update. For a target 10 away only the first 8 units are tested.
  if (!terrain_line_of_sight(&from, &test, 1, 0)) return;
  GameObject* shot = projectile_alloc(0, 20);
  if (!shot) return;
  Projectile* p = static_cast<Projectile*>(shot);
  p->speed = m->definition.shot_speed;
  p->kind = m->definition.shot_kind;
  p->hit_mask = m->definition.shot_hit_mask;
  p->owner = m->owner;
  p->damage = m->definition.shot_damage;
  p->life = m->definition.shot_life;
  // The shot takes the barrel's frame, not the aim vector, so a gun that is still turning fires
  // where it points.
  ZtMatrixCopy(m->pitch_frame, p->frame);
  ZtVector at{p->frame->pos[0], p->frame->pos[1], p->frame->pos[2]};
  // The muzzle can lie across the world's edge from its owner.
  world_wrap_position(&at);
  p->frame->pos[0] = at.x;
  p->frame->pos[2] = at.z;
  if (p->handlers.set_mode) p->handlers.set_mode(p, 0, 1);
  obj_event(m->owner, kObjEventShot, p->kind, obj_pool_index(p));
  m->shot_count += 1;
  // An interval of 0.5 means 6 clock units between shots, and 30 after every fourth one.
  float interval = m->definition.fire_interval * 12.0f;
  if (m->shot_count % 4 == 0) interval *= 5.0f;
  m->next_fire_time = static_cast<float>(game_clock.clock + interval);
}

void turret_parts_show(TurretMount* m, int32_t phase, int32_t lod) {
  if (!m) return;
  if (lod < 0 || lod > 2) lod = 0;
  if (phase == 0) {
    ZtVector c{};
    if (screen_info.camera) ZtCameraGetPosition(screen_info.camera, &c);
    turret_frames_update(m);
    const ZtMatrix* y = m->yaw_frame;
    const ZtMatrix* p = m->pitch_frame;
    const float below[3] = {c.x - y->pos[0], c.y - y->pos[1], c.z - y->pos[2]};
    // A camera below the mount's base plane gets the parts in phase 0, before the owner; from
    // above they follow in phase 2.
    drawn_first = dot3(below, y->up) < 0.0f ? 1 : 0;
    const float side[3] = {c.x - p->pos[0], c.y - p->pos[1], c.z - p->pos[2]};
    // A negative value puts the camera on the left, which makes the right gun the farther one.
    if (dot3(side, y->right) < 0.0f) {
      first_gun = m->definition.right_models;
      second_gun = m->definition.left_models;
    } else {
      first_gun = m->definition.left_models;
      second_gun = m->definition.right_models;
    }
    if (drawn_first == 1) parts_draw(m, lod);
  } else if (phase == 2 && drawn_first == 0) {
    parts_draw(m, lod);
  }
}

GameObject* turret_target_get(TurretMount* m) { return m ? target_tracker_target_get(&m->tracker) : nullptr; }

void turret_research_delay(TurretMount* m) {
  if (m) target_tracker_research_delay(&m->tracker);
}

// The order of these fields and the tracker record after them is the save format, so reading and
// writing share one path.
int32_t turret_serialize(TurretMount* m, ZtStream* file, int32_t writing) {
  ObjSave s{file, writing, true};
  obj_save_f32(&s, &m->next_fire_time);
  obj_save_i32(&s, &m->shot_count);
  obj_save_f32(&s, &m->yaw_x);
  obj_save_f32(&s, &m->yaw_z);
  obj_save_f32(&s, &m->pitch);
  if (!writing) {
    // Outside values would spread into the frames: a non-finite or zero aim
    // reads as straight ahead.
    if (!std::isfinite(m->next_fire_time)) m->next_fire_time = 0.0f;
    if (!std::isfinite(m->yaw_x) || !std::isfinite(m->yaw_z) || m->yaw_x * m->yaw_x + m->yaw_z * m->yaw_z == 0.0f) {
      m->yaw_x = 0.0f;
      m->yaw_z = 1.0f;
    }
    if (!std::isfinite(m->pitch)) m->pitch = 0.0f;
    // The frames are not saved; they are rebuilt from the loaded yaw and pitch at the next use.
    m->frames_valid = 0;
  }
  target_tracker_serialize(&m->tracker, file, writing);
  return 0;
}
