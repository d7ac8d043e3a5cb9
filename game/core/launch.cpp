// Aimed launch, pickup drops and debris.
#include "game/core/launch.h"

#include <cmath>

#include "game/core/game_frame.h"
#include "game/core/level_file.h"
#include "game/core/random.h"
#include "game/core/startup.h"
#include "game/core/weapons.h"
#include "game/core/world.h"
#include "game/creatures/boss_record.h"
#include "game/objects/human_record.h"
#include "game/objects/player_record.h"
#include "game/objects/projectile_record.h"
#include "zt/core/matrix.h"
#include "zt/core/vector.h"

namespace {

// Sets up the projectiles that leave an object: shots led ahead of a moving target, and the pieces
// and pickups of a destroyed object. For the latter, obj_explode takes a pool slot for each piece
// number, lets piece_of choose its look or drop, and fills in the record and the frame. The
// piece's set_mode handler is called last, when both are complete. A pickup also needs the level's
// permission, which is checked through the gen_collects mask.
constexpr uint32_t kDropAny = 0x1CF31FFF;
constexpr uint32_t kPieceHitMask = kTypeWorker | kTypeSoldier | kTypeSpider | kTypeLizard;

bool is_piece(int32_t kind) { return (kind >= 50 && kind <= 54) || kind == kProjectileKindPiece; }

// What piece i of o is: a model entry (entry >= 0, with a piece number), a
// drop (mask non-zero) or neither (a plain piece).
struct PieceChoice {
  int32_t entry = -1;
  int32_t number = -1;
  uint32_t drop = 0;
  bool drop_piece = false;
};

// Piece 0 is the drop for most types, and the following numbers pick model entries. A number or
// type with no case keeps the defaults, which obj_explode turns into a plain piece of random kind.
PieceChoice piece_of(const GameObject* o, int32_t i) {
  PieceChoice c;
  auto entry = [&](int32_t e) { c.entry = e; };
  auto drop = [&](uint32_t m) {
    c.drop = m;
    c.drop_piece = true;
  };
  switch (o->type) {
    case kTypePlayer:
      if (i <= 3) entry(i);
      break;
    case kTypeWorker:
      if (i == 0) drop(0x1CF31E00);
      else if (i == 1) entry(0);
      else if (i <= 3) entry(1);
      break;
    case kTypeSoldier:
      if (i == 0) drop(0x9FF);
      else if (i == 1) entry(0);
      else if (i <= 3) entry(1);
      break;
    case kTypeHuman: {
      const Human* h = static_cast<const Human*>(o);
      if (!o->debris) break;
      if (h->sub_state == 3 || h->sub_state == 15 || h->sub_state == 16) {
        // In these states the pieces share entry 0 and differ by their number; otherwise the table
        // gives each piece its own entry and no number.
        entry(0);
        c.number = i;
      } else {
        static constexpr int32_t kHuman[6] = {0, 3, 1, 1, 2, 2};
        if (i <= 5) entry(kHuman[i]);
      }
      break;
    }
    case kTypeTurret:
      if (i == 0) drop(kDropAny);
      break;
    case kTypeSpider:
      if (i == 0) drop(0x80000);
      else if (i == 1) entry(0);
      else if (i <= 9) entry(1);
      break;
    case kTypeBuilding:
    case kTypeSplitBuilding:
      entry(0);
      c.number = i;
      break;
    case kTypeBoss: {
      const int32_t v = static_cast<const Boss*>(o)->variant;
      if (i == 0) drop(v == 1 ? 0x40000000 : v == 5 ? 0x2000000 : kDropAny);
      else if (i <= 3) entry(i - 1);
      break;
    }
    case kTypeYeti:
    case kTypeTriceratops:
      if (i == 0) drop(kDropAny);
      else if (i <= 3) entry(i - 1);
      break;
    case kTypeScorpion:
      if (i == 0) drop(0x80000);
      else if (i <= 3) entry(i - 1);
      break;
    case kTypeLizard: {
      // Index 0 is a filler, because piece 0 is handled as the drop before the table is read.
      static constexpr int32_t kLizard[5] = {-1, 1, 2, 0, 0};
      if (i == 0) drop(kDropAny);
      else if (i <= 4) entry(kLizard[i]);
      break;
    }
    case kTypeMammoth: {
      static constexpr int32_t kMammoth[6] = {-1, 2, 2, 1, 0, 0};
      if (i == 0) drop(kDropAny);
      else if (i <= 5) entry(kMammoth[i]);
      break;
    }
    case kTypeFactoryShip:
      if (i == 0) drop(session.current_level == 5 ? 0x40000000 : session.current_level == 16 ? 0x2000000 : kDropAny);
      else if (i == 1) entry(0);
      else if (i <= 7) entry(1);
      else if (i == 8) entry(2);
      break;
    default:
      break;
  }
  return c;
}

Projectile* take_piece(int32_t i) {
  Projectile* p = static_cast<Projectile*>(obj_take(kTypeProjectile, kExplosionFirst, kExplosionEnd));
  // Piece 0 usually carries the drop, so it may take over a slot in use. The other pieces are
  // given up when the range is full.
  if (p || i != 0) return p;
  for (int32_t k = kExplosionFirst; k < kExplosionEnd; ++k) {
    Projectile& q = projectile_pool[k];
    if ((q.kind >= 50 && q.kind <= 55) || q.kind == kProjectileKindPiece) {
      // The old piece's handler ends it first; the state is then cleared even when there is no
      // handler.
      if (q.handlers.set_state) q.handlers.set_state(&q, 0);
      q.state = 0;
      return &q;
    }
  }
  return nullptr;
}

// The orientation draws of a piece that turns about a random local axis.
void spin_draw(Projectile* p, float* a) {
  *a = (rand_unit() - 0.5f) * 40.0f;
  // Moves the spin at least 10 away from zero so that the piece visibly turns: a draw of 0.75
  // gives a = 10 and spin 20, a draw of 0.25 gives -10 and -20. The unshifted a is what the caller
  // uses as an angle.
  p->spin = *a < 0.0f ? *a - 10.0f : *a + 10.0f;
}

void place_piece(Projectile* p, const GameObject* o) {
  ZtVector pos{o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]};
  ZtVector ground = pos;
  terrain_snap(&ground);
  float y = ground.y + 0.01f;
  // The piece starts at the object's height, but no lower than 0.01 above the ground.
  if (pos.y > y) y = pos.y;
  p->frame->pos[0] = pos.x;
  p->frame->pos[1] = y;
  p->frame->pos[2] = pos.z;
  p->frame->identity = 0;
  p->frame->changed = 1;
}

}  // namespace

void frame_point_along(ZtMatrix* frame, ZtVector forward) {
  ZtVectorNormalizeSelf(&forward);
  ZtVector up{0.0f, 1.0f, 0.0f}, right{};
  ZtVectorCrossProduct(&up, &forward, &right);
  ZtVectorNormalizeSelf(&right);
  // forward and right are perpendicular unit vectors here, so up has length 1 without being
  // normalised.
  ZtVectorCrossProduct(&forward, &right, &up);
  frame->right[0] = right.x, frame->right[1] = right.y, frame->right[2] = right.z;
  frame->up[0] = up.x, frame->up[1] = up.y, frame->up[2] = up.z;
  frame->at[0] = forward.x, frame->at[1] = forward.y, frame->at[2] = forward.z;
  frame->identity = 0;
  frame->changed = 1;
}

void obj_launch_aimed(GameObject* p, GameObject* s, GameObject* t, const float offset[3]) {
  if (!p || !s || !t || !p->frame || !s->frame || !t->frame) return;
  const ZtMatrix* sf = s->frame;
  const ZtMatrix* tf = t->frame;
  ZtVector d{tf->pos[0] - sf->pos[0], tf->pos[1] - sf->pos[1], tf->pos[2] - sf->pos[2]};
  // Wrapping gives the short way round when shooter and target stand on opposite sides of the
  // world's edge.
  world_wrap_delta(&d);
  const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The flight time multiplied by the target's speed: at distance 20, with shot speed 2 and target
  // speed 0.5, the lead is 10 * 0.5 = 5. A shot without speed gets no lead.
  const float lead = p->speed != 0.0f ? dist / p->speed * t->speed : 0.0f;
  ZtVector aim = t->centre;
  // The centre is given in the target's own space, so it needs the target's frame before the lead
  // along its forward row is added.
  ZtMatrixTransformPoint(&aim, tf);
  aim.x += tf->at[0] * lead;
  aim.y += tf->at[1] * lead;
  aim.z += tf->at[2] * lead;
  ZtVector pos{sf->pos[0], sf->pos[1], sf->pos[2]};
  for (int32_t k = 0; k < 3; ++k) {
    pos.x += (k == 0 ? sf->right[0] : k == 1 ? sf->up[0] : sf->at[0]) * offset[k];
    pos.y += (k == 0 ? sf->right[1] : k == 1 ? sf->up[1] : sf->at[1]) * offset[k];
    pos.z += (k == 0 ? sf->right[2] : k == 1 ? sf->up[2] : sf->at[2]) * offset[k];
  }
  world_wrap_position(&pos);
  // The direction is taken from the offset start point, not from the shooter's origin, and wrapped
  // again because that point may have crossed the edge.
  ZtVector forward{aim.x - pos.x, aim.y - pos.y, aim.z - pos.z};
  world_wrap_delta(&forward);
  ZtMatrix* f = p->frame;
  f->pos[0] = pos.x, f->pos[1] = pos.y, f->pos[2] = pos.z;
  frame_point_along(f, forward);
  // A shot that starts within 5 of the local player extends the combat time to the end of its
  // life; it never shortens it.
  if (t == &player_pool[session.local_player] && dist < 5.0f && p->type == kTypeProjectile) {
    const float until = static_cast<float>(game_clock.clock) + static_cast<Projectile*>(p)->life;
    if (combat_time < until) combat_time = until;
  }
}

uint32_t drop_kind_random(uint32_t mask) {
  // Bit 31 is removed, which matches the 31 bits that the loop below visits.
  const uint32_t m = mask & level_params.gen_collects & 0x7FFFFFFFu;
  if (m == 0) return 0;
  int32_t k = 0;
  // Each round clears the lowest set bit, so k becomes the number of allowed kinds.
  for (uint32_t b = m; b; b &= b - 1) ++k;
  const int32_t r = static_cast<int32_t>(random_next() & 31);
  // Picks the set bit with this rank: with bits 1, 4 and 6 allowed and r = 7, want is 7 % 3 = 1
  // and the result is bit 4.
  int32_t want = r % k;
  for (int32_t bit = 0; bit < 31; ++bit) {
    if (!(m & (1u << bit))) continue;
    if (want-- == 0) return 1u << bit;
  }
  return 0;
}

void obj_explode(GameObject* o, int32_t n) {
  if (!o || !o->frame) return;
  const bool from_piece = o->type == kTypeProjectile && is_piece(static_cast<Projectile*>(o)->kind);
  // While mission_phase is not 0, objects other than projectiles skip piece 0 and with it their
  // drop.
  const int32_t first = mission.mission_phase != 0 && o->type != kTypeProjectile ? 1 : 0;
  for (int32_t i = first; i < n; ++i) {
    Projectile* p = take_piece(i);
    if (!p || !p->frame) continue;
    bool carrier = false;
    if (from_piece) {
      const Projectile* q = static_cast<const Projectile*>(o);
      // A piece that breaks again passes on its looks with a quarter of its life and half its
      // speed.
      p->life = q->life * 0.25f;
      p->speed = q->speed * 0.5f;
      p->models = q->models;
      p->kind = q->kind;
      p->polygon_list = q->polygon_list;
      p->polygon_index = q->polygon_index;
      p->texture = q->texture;
    } else {
      p->speed = rand_unit() * 0.10218749940395355f + 0.04087499901652336f;
      // Life grows with speed: a draw of 0.5 gives a speed of about 0.092 and a life of about
      // 23.1.
      p->life = p->speed * 251.63827514648438f;
      p->kind = -1;
      p->models = o->models;
      if (o->type == kTypeProjectile) {
        p->models = nullptr;
        p->kind = 50;
        // Other projectiles throw up pieces that wear the texture of the map cell beneath them.
        const MapCell* cell = world_cell(game_floor(o->frame->pos[2]), game_floor(o->frame->pos[0]));
        p->texture = cell ? cell->tile_texture : nullptr;
      } else {
        const PieceChoice c = piece_of(o, i);
        if (c.drop_piece) {
          p->kind = kProjectileKindCarrier;
          p->carried_kind = (c.drop & level_params.gen_collects) ? drop_kind_random(c.drop) : 0;
          p->carried_index = -1;
          carrier = true;
        } else if (c.entry >= 0 && o->debris) {
          p->kind = kProjectileKindPiece;
          // The debris table is a flat list of pointers in groups of 30, so entry 2 starts at
          // pointer 60.
          p->polygon_list = static_cast<void**>(o->debris) + kDebrisGroup * c.entry;
          p->polygon_index = c.number;
        }
      }
      // -1 marks a piece that got no kind above; it becomes one of the plain kinds 50 to 54.
      if (p->kind == -1) p->kind = 50 + random_next() % 5;
    }
    // In a net game the carrier moves to a slot below the explosion range, first from 0 to 19,
    // then from 20 to 39. If both are full it keeps the slot it has.
    if (carrier && session.net_game) {
      Projectile* q = static_cast<Projectile*>(obj_take(kTypeProjectile, 0, 20));
      if (!q) q = static_cast<Projectile*>(obj_take(kTypeProjectile, 20, 40));
      if (q && q->frame) {
        q->speed = p->speed;
        q->life = p->life;
        q->kind = p->kind;
        q->models = p->models;
        q->carried_kind = p->carried_kind;
        q->carried_index = p->carried_index;
        p = q;
      }
    }
    p->damage = 1;
    p->owner = o;
    int32_t mode = 0;
    if (p->kind == kProjectileKindCarrier) {
      // No pickup was allowed, so the carrier is left without being started.
      if (p->carried_kind == 0) continue;
      p->life = 65535.0f;
      p->hit_mask = 0;
      mode = 1;
    } else {
      p->hit_mask = kPieceHitMask;
    }
    float a = 0.0f;
    if (o->type == kTypeWorker || o->type == kTypeSoldier || o->type == kTypeBoss) {
      spin_draw(p, &a);
      ZtMatrixCopy(o->frame, p->frame);
      const float ay = rand_unit() - 0.5f;
      const float ax = rand_unit() - 0.5f;
      // The tilt needs an axis, so a draw of exactly zero for both parts leaves the object's
      // orientation unchanged.
      if (ax != 0.0f || ay != 0.0f) ZtMatrixRotate(p->frame, ax, ay, 0.0f, a * 10.0f, kZtCombinePreConcat);
    } else {
      if (from_piece) {
        ZtMatrixCopy(o->frame, p->frame);
      } else {
        spin_draw(p, &a);
        ZtMatrix* f = p->frame;
        f->right[0] = 1.0f, f->right[1] = 0.0f, f->right[2] = 0.0f;
        f->up[0] = 0.0f, f->up[1] = 0.0f, f->up[2] = 1.0f;
        f->at[0] = 0.0f, f->at[1] = 1.0f, f->at[2] = 0.0f;
        ZtMatrixRotate(f, 0.0f, 0.0f, 1.0f, rand_unit() * 360.0f, kZtCombinePreConcat);
        ZtMatrixRotate(f, 0.0f, 1.0f, 0.0f, rand_unit() * 20.0f, kZtCombinePreConcat);
      }
      place_piece(p, o);
    }
    // In a net game a machine that is not the host starts plain and model pieces but leaves other
    // kinds alone.
    if ((!session.net_game || session.host || is_piece(p->kind)) && p->handlers.set_mode)
      p->handlers.set_mode(p, mode, 2);
  }
}
