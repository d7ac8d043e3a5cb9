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
#include "game/objects/player_record.h"
#include "zt/core/matrix.h"
#include "zt/core/vector.h"

namespace {

// The axis (0 x, 1 y, 2 z) of the forward row's largest component.
int32_t dominant_axis(const float* f) {
  // Ties resolve the same way on both ends, because sender and receiver must agree on which up
  // component was left out. Equal x and y pick y, and z wins a tie with either of the others:
  // (0.5, 0.5, 0.1) gives 1.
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
  // Solves up . forward = 0 for the missing component. With forward (0.6, 0, 0.8) the axis is z;
  // the sent up x = -0.8 and y = 0 give z = -(-0.8 * 0.6 + 0) / 0.8 = 0.6.
  up[d] = -(up_a * f[a] + up_b * f[b]) / f[d];
  ZtVector u{up[0], up[1], up[2]}, fw{f[0], f[1], f[2]}, r;
  ZtVectorCrossProduct(&u, &fw, &r);
  float ff = ZtVectorDotProduct(&fw, &fw);
  // The cross product carries the length of the forward row, so that length is divided out when it
  // is not close to 1: a forward row of length 2 has ff = 4 and scales right by 0.5. Up and
  // forward themselves stay as sent.
  if (std::fabs(1.0f - ff) >= 0.001f) ZtVectorScale(&r, 1.0f / std::sqrt(ff), &r);
  right[0] = r.x, right[1] = r.y, right[2] = r.z;
  // Finite input is not enough: a tiny forward component can make the division above overflow.
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(up[k]) || !std::isfinite(right[k])) return false;
  return true;
}

// Height is not written back. The changed mark is not raised either, so callers that store a new
// position set it themselves.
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

// Tells net_remote_players_sync that a fresh sample arrived; it needs a count of at least 2 before
// it moves the craft. Records other than players, and craft without a history, are left alone.
void count_sample(GameObject* object) {
  if (object->type != kTypePlayer) return;
  PlayerFrames* f = static_cast<PlayerCraft*>(object)->frames;
  if (!f) return;
  f->received = 1;
  f->count += 1;
}

}  // namespace

// The fields carry no tags or lengths, so their order here must match net_object_state_read
// exactly. kStateAll implies every field but the bare position, which needs its own bit; with both
// set the block reaches its largest size, 4 + 4 + 4 + 2 + 32 + 12 = 58 bytes. Packing a frame or a
// position also wraps the object's own position.
void net_object_state_pack(GameObject* object, uint8_t* buffer, int32_t* offset, uint32_t flags) {
  net_put32(buffer + *offset, flags);
  *offset += 4;
  bool all = flags & kStateAll;
  if (all || (flags & kStateSpeed)) put_float(buffer, offset, object->speed);
  if (all || (flags & kStateTurnRate)) put_float(buffer, offset, object->turn_rate);
  if (all || (flags & kStateAttacker)) {
    int32_t i = object->attacker ? obj_pool_index(object->attacker) : -1;
    uint8_t t = object->attacker ? obj_type_number(object->attacker->type) : 255;
    // Index and type travel as one byte apiece with 255 kept for none, so an attacker at index 255
    // or higher is sent as none. In that case a single byte goes out and no type byte follows.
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

int32_t net_object_state_read(const uint8_t* buffer, int32_t available, NetObjectState* state) {
  if (available < 4) return -1;
  // Everything is decoded into this local copy, which reaches *state only after the last check, so
  // a failed read leaves the caller's record as it was. Absent fields stay zero, which is why the
  // flags must be consulted before using one.
  NetObjectState s{};
  s.flags = net_get32(buffer);
  s.attacker_index = s.attacker_type = 255;
  int32_t at = 4;
  const bool all = s.flags & kStateAll;
  // n finite floats into out; false when they are not there or not finite.
  auto floats = [&](float* out, int32_t n) -> bool {
    // The whole group is measured before its first byte is read, so a truncated block cannot run
    // past the buffer.
    if (available - at < 4 * n) return false;
    for (int32_t i = 0; i < n; ++i, at += 4) {
      out[i] = net_getf(buffer + at);
      if (!std::isfinite(out[i])) return false;
    }
    return true;
  };
  if ((all || (s.flags & kStateSpeed)) && !floats(&s.speed, 1)) return -1;
  if ((all || (s.flags & kStateTurnRate)) && !floats(&s.turn_rate, 1)) return -1;
  if (all || (s.flags & kStateAttacker)) {
    if (available - at < 1) return -1;
    s.attacker_index = buffer[at++];
    if (s.attacker_index != 255) {
      // The limit of 24 also keeps the shift 1u << attacker_type in net_object_state_apply within
      // 32 bits.
      if (available - at < 1 || buffer[at] >= 24) return -1;
      s.attacker_type = buffer[at++];
    }
  }
  if (all || (s.flags & kStateFrame)) {
    float up_sent[2];
    if (!floats(s.position, 3) || !floats(s.forward, 3) || !floats(up_sent, 2)) return -1;
    if (!frame_rebuild(s.forward, up_sent[0], up_sent[1], s.up, s.right)) return -1;
  }
  if ((s.flags & kStatePosition) && !floats(s.bare_position, 3)) return -1;
  *state = s;
  return at;
}

// Runs the full decode into a scratch record, so its verdict cannot drift from that of the real
// read.
int32_t net_object_state_check(const uint8_t* buffer, int32_t available) {
  NetObjectState scratch;
  return net_object_state_read(buffer, available, &scratch);
}

void net_object_state_apply(GameObject* object, const NetObjectState& s) {
  if (!object || !object->frame) return;
  const bool all = s.flags & kStateAll;
  if (all || (s.flags & kStateSpeed)) object->speed = s.speed;
  if (all || (s.flags & kStateTurnRate)) object->turn_rate = s.turn_rate;
  ZtMatrix* m = object->frame;
  const bool frame = all || (s.flags & kStateFrame);
  if (frame) {
    count_sample(object);
    for (int k = 0; k < 3; ++k) {
      m->pos[k] = s.position[k];
      m->at[k] = s.forward[k];
      m->up[k] = s.up[k];
      m->right[k] = s.right[k];
    }
    // A position from the wire may lie outside the world: wrap before the relink.
    wrap_frame_position(object);
    m->changed = 1;
  }
  // When a block holds both a frame and a bare position, the bare one is written last and wins,
  // and a player craft counts two samples. The relink below then uses this final position.
  if (s.flags & kStatePosition) {
    count_sample(object);
    for (int k = 0; k < 3; ++k) m->pos[k] = s.bare_position[k];
    wrap_frame_position(object);
    m->changed = 1;
  }
  // Only a frame relinks (a bare position leaves the record where it is
  // listed until its own update moves it); the record itself, where it
  // stands now.
  if (frame && object->cell) obj_relink_cell(object);
  // Index 255 clears the link. Any other index is looked up in this machine's own pools, which is
  // why the wire carries an index and a type rather than a pointer.
  if (all || (s.flags & kStateAttacker))
    object->attacker = s.attacker_index == 255 ? nullptr : obj_from_index(1u << s.attacker_type, s.attacker_index);
}

// The offset moves only on success; after a 0 the caller still stands at the start of the block.
int32_t net_object_state_unpack(GameObject* object, const uint8_t* buffer, int32_t* offset, int32_t available) {
  NetObjectState state;
  const int32_t length = net_object_state_read(buffer + *offset, available - *offset, &state);
  if (length < 0 || !object || !object->frame) return 0;
  net_object_state_apply(object, state);
  *offset += length;
  return 1;
}

namespace {

struct Angles {
  float roll, pitch, yaw;
};

Angles angles_of(const ZtMatrix* m) {
  Angles e{};
  // Rounding can push the component slightly beyond 1, where asin would give NaN.
  float s = std::fmax(-1.0f, std::fmin(1.0f, -m->at[0]));
  e.pitch = std::asin(s);
  // With the pitch at a right angle, roll and yaw turn about the same axis and cannot be told
  // apart; the other branch puts the whole turn into roll and leaves yaw 0.
  if (std::cos(e.pitch) != 0.0f) {
    e.roll = std::atan2(m->at[1], m->at[2]);
    e.yaw = std::atan2(m->up[0], m->right[0]);
  } else {
    e.roll = std::atan2(m->right[1], m->up[1]);
    e.yaw = 0.0f;
  }
  return e;
}

// The result lies in -pi up to but not including pi: 3.5 becomes about -2.78.
float wrap_pi(float a) {
  constexpr float kPi = 3.14159265f;
  while (a >= kPi) a -= 2.0f * kPi;
  while (a < -kPi) a += 2.0f * kPi;
  return a;
}

}  // namespace

// Moves the other connected players' craft between messages by fitting a curve through their last
// three received frames. The local craft is skipped, as are craft whose history or frame is
// missing.
void net_remote_players_sync(int32_t orientation) {
  for (int32_t p = 0; p < session.player_count && p < kPlayerCount; ++p) {
    if (p == session.local_player || !(net_connected_mask & (1u << p))) continue;
    PlayerCraft* craft = &player_pool[p];
    PlayerFrames* f = craft->frames;
    if (!f || !craft->frame || !f->frames[0] || !f->frames[1] || !f->frames[2]) continue;
    if (f->received == 1) {
      // Slot 0 is the oldest sample and slot 2 the newest. The copies must run in this order, or a
      // frame would be overwritten before it was shifted down.
      ZtMatrixCopy(f->frames[1], f->frames[0]);
      ZtMatrixCopy(f->frames[2], f->frames[1]);
      ZtMatrixCopy(craft->frame, f->frames[2]);
    }
    float t = static_cast<float>(game_clock.clock - level_start_time);
    float t0 = f->times[0], t1 = f->times[1], t2 = f->times[2];
    // Too few samples, or two that share a time, would leave the fit without a usable base and
    // divide by zero below.
    if (f->count < 2 || !(t1 > t0)) continue;
    float r = (t - t1) / (t1 - t0);
    for (int k = 0; k < 3; ++k) {
      float s0 = f->frames[0]->pos[k], s1 = f->frames[1]->pos[k], s2 = f->frames[2]->pos[k];
      if (k != 1) {
        auto unwrap = [s0](float v) {
          float d = v - s0;
          // x and z repeat every 64 units, so later samples are brought within 32 of the oldest.
          // From 31 to -31 the raw step is -62, which becomes +2 and gives 33; without this the
          // curve would sweep back across the whole map. Height does not repeat and is skipped.
          if (d < -32.0f) d += 64.0f;
          else if (d >= 32.0f) d -= 64.0f;
          return s0 + d;
        };
        s1 = unwrap(s1);
        s2 = unwrap(s2);
      }
      float a, b, c;
      // Fits a parabola through the three samples on this axis and evaluates it at the current
      // time, so a steady acceleration carries on smoothly.
      quadratic_fit3(&a, &b, &c, t0, t1, t2, s0, s1, s2);
      craft->frame->pos[k] = a * t * t + b * t + c;
    }
    // The unwrapped curve can end outside the world, so it is wrapped before the relink picks a
    // cell from the position.
    wrap_frame_position(craft);
    craft->frame->changed = 1;
    obj_relink_cell(craft);
    if (!orientation) continue;
    Angles e1 = angles_of(f->frames[1]), e2 = angles_of(f->frames[2]);
    // Roll and yaw differences take the short way round: from 3.1 to -3.1 the raw -6.2 becomes
    // about 0.08. Pitch comes from asin, stays within a quarter turn of level and needs no wrap.
    Angles e{e2.roll + r * wrap_pi(e2.roll - e1.roll), e2.pitch + r * (e2.pitch - e1.pitch),
             e2.yaw + r * wrap_pi(e2.yaw - e1.yaw)};
    float cr = std::cos(e.roll), sr = std::sin(e.roll), cp = std::cos(e.pitch), sp = std::sin(e.pitch),
          cy = std::cos(e.yaw), sy = std::sin(e.yaw);
    // These rows must use the same angle convention as angles_of: right x = cp * cy and up x = cp
    // * sy give the yaw back through atan2, and the cross product yields a forward x of -sp.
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
