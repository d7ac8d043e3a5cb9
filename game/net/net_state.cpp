// The state block: the up row loses the component on the axis where the
// forward row is largest; the receiver rebuilds it from up . forward = 0.
#include "game/net/net_state.h"

#include <cmath>

#include "game/core/level_load.h"
#include "game/core/objects.h"
#include "game/core/orient.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/net/net_bytes.h"
#include "game/objects/player.h"
#include "zt/core/matrix.h"
#include "zt/core/vector.h"

namespace {

// The axis (0 x, 1 y, 2 z) of the forward row's largest component.
int32_t dominant_axis(const float* f) {
  float ax = std::fabs(f[0]), ay = std::fabs(f[1]), az = std::fabs(f[2]);
  if (ay > az) return ax <= ay ? 1 : 0;
  return ax > az ? 0 : 2;
}

// The other two axes in ascending order.
void other_axes(int32_t d, int32_t* a, int32_t* b) {
  *a = d == 0 ? 1 : 0;
  *b = d == 2 ? 1 : 2;
}

// Up and right rows from the forward row and the two sent up components;
// false when the forward row is zero there or a result is not finite.
bool frame_rebuild(const float* f, float up_a, float up_b, float* up, float* right) {
  int32_t d = dominant_axis(f), a, b;
  if (f[d] == 0.0f) return false;
  other_axes(d, &a, &b);
  up[a] = up_a;
  up[b] = up_b;
  up[d] = -(up_a * f[a] + up_b * f[b]) / f[d];
  ZtVector u{up[0], up[1], up[2]}, fw{f[0], f[1], f[2]}, r;
  ZtVectorCrossProduct(&u, &fw, &r);
  float ff = ZtVectorDotProduct(&fw, &fw);
  if (std::fabs(1.0f - ff) >= 0.001f) ZtVectorScale(&r, 1.0f / std::sqrt(ff), &r);
  right[0] = r.x, right[1] = r.y, right[2] = r.z;
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(up[k]) || !std::isfinite(right[k])) return false;
  return true;
}

void wrap_frame_position(GameObject* object) {
  ZtVector p{object->frame->pos[0], object->frame->pos[1], object->frame->pos[2]};
  world_wrap_position(&p);
  object->frame->pos[0] = p.x;
  object->frame->pos[2] = p.z;
}

void put_float(uint8_t* buffer, int32_t* offset, float v) {
  net_putf(buffer + *offset, v);
  *offset += 4;
}

void count_sample(GameObject* object) {
  if (object->type != kTypePlayer) return;
  PlayerFrames* f = static_cast<PlayerCraft*>(object)->frames;
  if (!f) return;
  f->received = 1;
  f->count += 1;
}

}  // namespace

void net_object_state_pack(GameObject* object, uint8_t* buffer, int32_t* offset, uint32_t flags) {
  net_put32(buffer + *offset, flags);
  *offset += 4;
  bool all = flags & kStateAll;
  if (all || (flags & kStateSpeed)) put_float(buffer, offset, object->speed);
  if (all || (flags & kStateTurnRate)) put_float(buffer, offset, object->turn_rate);
  if (all || (flags & kStateAttacker)) {
    int32_t i = object->attacker ? obj_pool_index(object->attacker) : -1;
    uint8_t t = object->attacker ? obj_type_number(object->attacker->type) : 255;
    if (i < 0 || i > 254 || t == 255) {
      buffer[(*offset)++] = 255;
    } else {
      buffer[(*offset)++] = static_cast<uint8_t>(i);
      buffer[(*offset)++] = t;
    }
  }
  ZtMatrix* m = object->frame;
  if (all || (flags & kStateFrame)) {
    wrap_frame_position(object);
    for (int k = 0; k < 3; ++k) put_float(buffer, offset, m->pos[k]);
    for (int k = 0; k < 3; ++k) put_float(buffer, offset, m->at[k]);
    int32_t a, b;
    other_axes(dominant_axis(m->at), &a, &b);
    put_float(buffer, offset, m->up[a]);
    put_float(buffer, offset, m->up[b]);
  }
  if (flags & kStatePosition) {
    wrap_frame_position(object);
    for (int k = 0; k < 3; ++k) put_float(buffer, offset, m->pos[k]);
  }
}

int32_t net_object_state_check(const uint8_t* buffer, int32_t available) {
  if (available < 4) return -1;
  uint32_t flags = net_get32(buffer);
  int32_t at = 4;
  bool all = flags & kStateAll;
  auto floats = [&](int32_t n) -> bool {
    if (available - at < 4 * n) return false;
    for (int32_t i = 0; i < n; ++i, at += 4)
      if (!std::isfinite(net_getf(buffer + at))) return false;
    return true;
  };
  if ((all || (flags & kStateSpeed)) && !floats(1)) return -1;
  if ((all || (flags & kStateTurnRate)) && !floats(1)) return -1;
  if (all || (flags & kStateAttacker)) {
    if (available - at < 1) return -1;
    if (buffer[at++] != 255) {
      if (available - at < 1 || buffer[at] >= 24) return -1;
      ++at;
    }
  }
  if (all || (flags & kStateFrame)) {
    int32_t forward = at + 12;
    if (!floats(8)) return -1;
    float f[3] = {net_getf(buffer + forward), net_getf(buffer + forward + 4), net_getf(buffer + forward + 8)};
    float up[3], right[3];
    if (!frame_rebuild(f, net_getf(buffer + forward + 12), net_getf(buffer + forward + 16), up, right)) return -1;
  }
  if ((flags & kStatePosition) && !floats(3)) return -1;
  return at;
}

int32_t net_object_state_unpack(GameObject* object, const uint8_t* buffer, int32_t* offset, int32_t available) {
  const uint8_t* p = buffer + *offset;
  int32_t length = net_object_state_check(p, available - *offset);
  if (length < 0 || !object || !object->frame) return 0;
  uint32_t flags = net_get32(p);
  int32_t at = 4;
  auto next = [&]() {
    float v = net_getf(p + at);
    at += 4;
    return v;
  };
  bool all = flags & kStateAll;
  if (all || (flags & kStateSpeed)) object->speed = next();
  if (all || (flags & kStateTurnRate)) object->turn_rate = next();
  if (all || (flags & kStateAttacker)) {
    uint8_t index = p[at++];
    if (index == 255) {
      object->attacker = nullptr;
    } else {
      uint8_t type = p[at++];
      object->attacker = obj_from_index(1u << type, index);
    }
  }
  ZtMatrix* m = object->frame;
  if (all || (flags & kStateFrame)) {
    count_sample(object);
    for (int k = 0; k < 3; ++k) m->pos[k] = next();
    for (int k = 0; k < 3; ++k) m->at[k] = next();
    float up_a = next(), up_b = next();
    frame_rebuild(m->at, up_a, up_b, m->up, m->right);
    // A position from the wire may lie outside the world: wrap before the relink.
    wrap_frame_position(object);
    m->changed = 1;
    if (object->cell) obj_relink_cell(object);
  }
  if (flags & kStatePosition) {
    count_sample(object);
    for (int k = 0; k < 3; ++k) m->pos[k] = next();
    wrap_frame_position(object);
    m->changed = 1;
  }
  *offset += at;
  return 1;
}

namespace {

struct Angles {
  float roll, pitch, yaw;
};

Angles angles_of(const ZtMatrix* m) {
  Angles e{};
  float s = std::fmax(-1.0f, std::fmin(1.0f, -m->at[0]));
  e.pitch = std::asin(s);
  if (std::cos(e.pitch) != 0.0f) {
    e.roll = std::atan2(m->at[1], m->at[2]);
    e.yaw = std::atan2(m->up[0], m->right[0]);
  } else {
    e.roll = std::atan2(m->right[1], m->up[1]);
    e.yaw = 0.0f;
  }
  return e;
}

float wrap_pi(float a) {
  constexpr float kPi = 3.14159265f;
  while (a >= kPi) a -= 2.0f * kPi;
  while (a < -kPi) a += 2.0f * kPi;
  return a;
}

}  // namespace

void net_remote_players_sync(int32_t orientation) {
  for (int32_t p = 0; p < session.player_count && p < kPlayerCount; ++p) {
    if (p == session.local_player || !(net_connected_mask & (1u << p))) continue;
    PlayerCraft* craft = &player_pool[p];
    PlayerFrames* f = craft->frames;
    if (!f || !craft->frame || !f->frames[0] || !f->frames[1] || !f->frames[2]) continue;
    if (f->received == 1) {
      ZtMatrixCopy(f->frames[1], f->frames[0]);
      ZtMatrixCopy(f->frames[2], f->frames[1]);
      ZtMatrixCopy(craft->frame, f->frames[2]);
    }
    float t = static_cast<float>(game_clock.clock - level_start_time);
    float t0 = f->times[0], t1 = f->times[1], t2 = f->times[2];
    if (f->count < 2 || !(t1 > t0)) continue;
    float r = (t - t1) / (t1 - t0);
    for (int k = 0; k < 3; ++k) {
      float s0 = f->frames[0]->pos[k], s1 = f->frames[1]->pos[k], s2 = f->frames[2]->pos[k];
      if (k != 1) {
        auto unwrap = [s0](float v) {
          float d = v - s0;
          if (d < -32.0f) d += 64.0f;
          else if (d >= 32.0f) d -= 64.0f;
          return s0 + d;
        };
        s1 = unwrap(s1);
        s2 = unwrap(s2);
      }
      float a, b, c;
      quadratic_fit3(&a, &b, &c, t0, t1, t2, s0, s1, s2);
      craft->frame->pos[k] = a * t * t + b * t + c;
    }
    wrap_frame_position(craft);
    craft->frame->changed = 1;
    obj_relink_cell(craft);
    if (!orientation) continue;
    Angles e1 = angles_of(f->frames[1]), e2 = angles_of(f->frames[2]);
    Angles e{e2.roll + r * wrap_pi(e2.roll - e1.roll), e2.pitch + r * (e2.pitch - e1.pitch),
             e2.yaw + r * wrap_pi(e2.yaw - e1.yaw)};
    float cr = std::cos(e.roll), sr = std::sin(e.roll), cp = std::cos(e.pitch), sp = std::sin(e.pitch),
          cy = std::cos(e.yaw), sy = std::sin(e.yaw);
    ZtVector right{cp * cy, sr * sp * cy - cr * sy, cr * sp * cy + sr * sy};
    ZtVector up{cp * sy, sr * sp * sy + cr * cy, cr * sp * sy - sr * cy};
    ZtVector fw;
    ZtVectorCrossProduct(&right, &up, &fw);
    ZtMatrix* m = craft->frame;
    m->right[0] = right.x, m->right[1] = right.y, m->right[2] = right.z;
    m->up[0] = up.x, m->up[1] = up.y, m->up[2] = up.z;
    m->at[0] = fw.x, m->at[1] = fw.y, m->at[2] = fw.z;
    ZtMatrixOrthoNormalize(m, m);
  }
}
