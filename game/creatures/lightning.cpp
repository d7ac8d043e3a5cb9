// Lightning: one record; the game frame chooses where it strikes.
#include "game/creatures/lightning.h"

#include <algorithm>
#include <cmath>

#include "game/core/level_load.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/net/net_state.h"
#include "game/objects/type_frame.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/immediate.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/scene.h"
#include "zt/core/vertex.h"

// Optional hook: when set, it is called with the two vertex numbers and the shade before each line
// of the bolt is drawn.
void (*lightning_line_trace)(int32_t from, int32_t to, int32_t shade) = nullptr;

namespace {

// 32 vertices leave 31 gaps, so vertex 0 lies at the ground and vertex 31 at kBoltHeight.
constexpr float kStep = kBoltHeight / 31.0f;  // between neighbouring vertices

ModelTable bolt_models = {};
int32_t line_shade = 0;
int32_t use_count = 0;

Lightning* bolt_of(GameObject* object) { return static_cast<Lightning*>(object); }

// The model is built here in code, not read from the data stream. The set number is ignored
// because there is only one set.
void load_set(int32_t, int32_t load) {
  if (load) {
    ZtClump* clump = nullptr;
    ZtModelBegin();
    ZtClumpBegin();
    ZtBuildGeometrySampling(kZtGeometryWireframe);
    ZtBuildHints(0);
    ZtBuildSurface(0.8f, 0.0f, 0.0f);
    ZtBuildColor(0.6f, 0.6f, 1.0f);
    ZtBuildLightSampling(kZtLightFacet);
    // Bit 0 of i flips x and bit 1 flips z, so the vertices zigzag through four corners: (0.2,
    // 0.2), (-0.2, 0.2), (0.2, -0.2), (-0.2, -0.2), then again. The first update of a strike
    // replaces this shape.
    for (int32_t i = 0; i < kBoltVertices; ++i)
      ZtBuildVertex(i & 1 ? -0.2f : 0.2f, static_cast<float>(i) * kStep, i & 2 ? -0.2f : 0.2f);
    // A placeholder polygon: the render callback draws lines instead.
    ZtBuildTriangle(1, 2, 3);
    ZtClumpEnd(&clump);
    ZtModelEnd();
    model_build_stacks_trim();
    if (clump) {
      ZtClumpSetRenderCallback(clump, lightning_render);
      if (game_scene) ZtSceneAddClump(game_scene, clump);
    }
    bolt_models.clumps[0] = bolt_models.clumps[1] = bolt_models.clumps[2] = clump;
    sound_effect_load("thunder.sb", kThunderSound, game_settings.effects_volume, 11025, 1, 64, 1);
    // The device's line brightness (a float), as a 16.16 shade.
    float brightness = 0.0f;
    // A failed query or a value that is not finite leaves the shade as it was. A brightness of 1.0
    // becomes 65536.
    if (ZtDeviceGetInfo(8, &brightness, 4) && std::isfinite(brightness))
      line_shade = static_cast<int32_t>(brightness * 65536.0f);
    return;
  }
  model_table_free(&bolt_models);
  if (session.sound_on) sound_unload(kThunderSound);
}

}  // namespace

ZtClump* lightning_bolt() { return bolt_models.clumps[0]; }
int32_t lightning_line_shade() { return line_shade; }

int32_t lightning_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryLightning, wanted1, wanted2, load, load_set);
}

void lightning_render(ZtClump* clump) {
  const int32_t n = ZtClumpGetVertexCount(clump);
  ZtImmLine line;
  ZtImmLineInit(&line);
  line.mode = kZtImmIndex;
  // All three channels get the same shade, so the line keeps its tint.
  line.polygon()->shade[0] = line.polygon()->shade[1] = line.polygon()->shade[2] = line_shade;
  // The light sampling is changed on a private material between push and pop, so that the change
  // does not reach what is drawn later.
  ZtMaterialStackPush();
  ZtMaterialSetLightSampling(ZtMaterialStackMakePrivate(), kZtLightFacet);
  // Clump vertices are numbered from 1: with 32 vertices the lines run 1-2, 2-3 and so on to
  // 31-32.
  for (int32_t i = 1; i <= n - 1; ++i) {
    line.vertices[0].number = i;
    line.vertices[1].number = i + 1;
    if (lightning_line_trace) lightning_line_trace(i, i + 1, line_shade);
    ZtImmLineRender(&line);
  }
  ZtMaterialStackPop();
}

void lightning_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {nullptr, lightning_state_set, lightning_update, lightning_reset, lightning_destroy,
                      lightning_killed, nullptr, nullptr});
}

// A toggle: it starts a strike from state 0 and ends one from state 1, whatever the argument,
// which is only passed on in the message. A caller must therefore check the state first, as
// lightning_update does. strike_x and strike_z must be set before a start.
void lightning_state_set(GameObject* object, int32_t argument) {
  Lightning* l = bolt_of(object);
  // Sent before anything changes. The mask leaves out bits 1 and 2, so the strike point, end and
  // fork travel but the state field does not, and the receiver toggles from its own state.
  if (session.net_game && session.host) lightning_net_send(object, 1, argument, 0, kStateAll, 0xFFFFFFFCu);
  if (l->state == 0) {
    object->models = &bolt_models;
    // The probe starts 4 units up and puts p on the ground, which is where the frame and the
    // thunder are then placed.
    ZtVector p{l->strike_x, 4.0f, l->strike_z};
    ground_probe(&p);
    ZtMatrixTranslate(object->frame, p.x, p.y, p.z, kZtCombineReplace);
    obj_relink_cell(object);
    if (session.sound_on) sound_event_play(kThunderSound, 32, &p);
    l->reshape_count = 0;
    l->fork_index = -1;
    // The search runs from the top down with a chance of 0.3 at each vertex, so high forks are the
    // likeliest: 31 has 0.3, 30 has 0.7 x 0.3 = 0.21. If no vertex is chosen, -1 keeps the first
    // shape for the whole strike.
    for (int32_t i = 31; i >= 0; --i)
      if (rand_unit() < 0.3f) {
        l->fork_index = i;
        break;
      }
    l->strike_end = static_cast<float>(game_clock.clock + kStrikeTime);
    l->state = 1;
  } else {
    cell_unlink_object(object->cell, object);
    l->state = 0;
  }
  obj_state_entered(object, l->state);
}

void lightning_set_state(GameObject* object, int32_t state) { lightning_state_set(object, state); }

void lightning_update(GameObject* object) {
  Lightning* l = bolt_of(object);
  if (l->state == 0) return;
  // Negated so that an end time that is not a number also counts as over, where a plain comparison
  // would let the strike run on for ever.
  if (!(l->strike_end > game_clock.clock)) {
    // A client waits for the host's message to end its strike.
    if (obj_decides()) lightning_state_set(object, 0);
    return;
  }
  ZtClump* bolt = bolt_models.clumps[0];
  int32_t n = 0;
  float px = 0.0f, pz = 0.0f;
  // The first update of a strike shapes the whole bolt. Later ones reshape only the part from the
  // fork down, which is again the whole bolt when the fork is at 31.
  if (l->reshape_count == 0 || l->fork_index == 31) {
    n = kBoltVertices;
  } else if (l->fork_index >= 0 && l->fork_index < 31 && bolt) {
    // n is both the count of vertices to redraw and the 1-based number of the fork vertex. With
    // fork_index 10, n is 11: vertices 0..10 are redrawn, 11..31 stay, and the fork's old place is
    // where the first step is measured from.
    n = l->fork_index + 1;
    ZtVector v{};
    ZtClumpGetVertex(bolt, n, &v);
    px = v.x;
    pz = v.z;
  }
  if (n > 0 && bolt) {
    float positions[kBoltVertices][3];
    float a = 0.6f;  // the wander left
    float sx = 0.0f, sz = 0.0f;
    // Works from the top down. About half of the vertices get a new random offset; the others take
    // the last step as their offset.
    for (int32_t i = n - 1; i >= 0; --i) {
      float dx = sx, dz = sz;
      if (i == 31 || i == n - 1 || rand_unit() < 0.5f) {
        dx = rand_unit() * a - a / 2.0f;
        dz = rand_unit() * a - a / 2.0f;
      }
      // Each offset from the axis is taken afresh, not added to the last.
      const float x = std::clamp(dx, -0.2f, 0.2f), z = std::clamp(dz, -0.2f, 0.2f);
      sx = x - px;
      sz = z - pz;
      // Each step uses up wander by its squared length: a step of (0.2, 0.1) lowers 0.6 to 0.55.
      // As a shrinks, new random offsets stay closer to the axis, and at 0 they lie on it.
      a -= sx * sx + sz * sz;
      if (a < 0.0f) a = 0.0f;
      positions[i][0] = x;
      positions[i][1] = static_cast<float>(i) * kStep;
      positions[i][2] = z;
      px = x;
      pz = z;
    }
    // The bolt always touches the strike point.
    positions[0][0] = positions[0][1] = positions[0][2] = 0.0f;
    ZtClumpSetVertexPositions(bolt, 0, positions, n);
  }
  // Only zero or not zero matters to the test above; a new strike sets it back to 0 to get a full
  // shape.
  l->reshape_count += 1;
}

void lightning_reset(GameObject* object) {
  Lightning* l = bolt_of(object);
  // The frame keeps where the last strike stood.
  ZtMatrix keep{};
  if (object->frame) keep = *object->frame;
  obj_type_reset(object, kTypeLightning);
  if (object->frame) *object->frame = keep;
  object->speed = 0.0f;
  object->models = nullptr;
  l->state = 0;
  l->strike_x = l->strike_z = 0.0f;
  l->strike_end = 0.0f;
  l->fork_index = -1;
  l->reshape_count = 0;
}

void lightning_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// A bolt cannot be killed; the empty function only fills its place in the handler table.
void lightning_killed(GameObject*) {}

void lightning_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t, uint32_t state_flags,
                        uint32_t field_mask) {
  Lightning* l = bolt_of(object);
  ObjMessage m;
  obj_message_begin(&m, kNetLightning, object, kind, state_flags, field_mask);
  const bool all = field_mask & 1;
  // The order and the mask bits must match lightning_message_read. Mask 0xFFFFFFFC writes x, z,
  // end and fork, 16 bytes, and kind 1 adds the 4 of its trailer.
  if (all || (field_mask & 2)) obj_message_put32(&m, static_cast<uint32_t>(l->state));
  if (all || (field_mask & 4)) {
    obj_message_putf(&m, l->strike_x);
    obj_message_putf(&m, l->strike_z);
  }
  if (all || (field_mask & 8)) obj_message_putf(&m, l->strike_end);
  if (all || (field_mask & 16)) obj_message_put32(&m, static_cast<uint32_t>(l->fork_index));
  // Every field of this message is four bytes wide, the state trailer too.
  if (kind == 1) obj_message_put32(&m, static_cast<uint32_t>(argument1));
  obj_message_end(&m, 0, 0, 0);
}

namespace {

// A received lightning message, read and checked.
struct LightningMessage {
  // Kept for the apply step, which must not copy a strike field whose bit was clear, since nothing
  // was read into it.
  uint32_t mask;
  int32_t state;
  float strike_x, strike_z, strike_end;
  int32_t fork_index;
  int32_t kind;
};

void lightning_message_read(ObjReader* r, const Lightning* l, int32_t kind, LightningMessage* m) {
  const uint32_t mask = m->mask = obj_message_get32(r);
  const bool all = mask & 1;
  // Without bit 2 the receiver's own state stands in, so applying the message toggles from there.
  m->state = l->state;
  if (all || (mask & 2)) m->state = static_cast<int32_t>(obj_message_get32(r));
  if (all || (mask & 4)) {
    m->strike_x = obj_message_getf(r);
    m->strike_z = obj_message_getf(r);
  }
  if (all || (mask & 8)) m->strike_end = obj_message_getf(r);
  if (all || (mask & 16)) {
    m->fork_index = static_cast<int32_t>(obj_message_get32(r));
    // fork_index + 1 becomes a vertex count in lightning_update, so a value above 31 would write
    // past its position array.
    if (m->fork_index < -1 || m->fork_index > 31) r->bad = true;
  }
  if (m->state != 0 && m->state != 1) r->bad = true;
  // The state trailer is four bytes wide, like every field of this message.
  if (kind == 1) obj_message_get32(r);
  m->kind = kind;
}

void lightning_message_apply(Lightning* l, const LightningMessage& m) {
  // Only kind 1 acts: the host's toggle, with the strike as it stood before
  // it. The other kinds are read and checked, and change no field.
  if (m.kind != 1) return;
  const bool all = m.mask & 1;
  l->state = m.state;
  if (all || (m.mask & 4)) {
    l->strike_x = m.strike_x;
    l->strike_z = m.strike_z;
  }
  if (all || (m.mask & 8)) l->strike_end = m.strike_end;
  if (all || (m.mask & 16)) l->fork_index = m.fork_index;
  // Runs last because a start reads the strike point just copied. A start also draws its own fork
  // and sets its own end time, replacing the received ones.
  lightning_state_set(l, 0);
}

}  // namespace

void lightning_net_recv(const uint8_t* body, int32_t kind, int32_t index) {
  obj_message_receive(body, kind, static_cast<Lightning*>(obj_from_index(kTypeLightning, index)),
                      lightning_message_read, lightning_message_apply);
}

int32_t lightning_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Lightning* l = bolt_of(object);
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  // The same calls read and write, so their order is the save format and both directions stay in
  // step.
  obj_save_i32(&s, &l->state);
  obj_save_f32(&s, &l->strike_x);
  obj_save_f32(&s, &l->strike_z);
  obj_save_f32(&s, &l->strike_end);
  obj_save_i32(&s, &l->fork_index);
  obj_save_i32(&s, &l->reshape_count);
  // Loaded values are checked before use: a fork outside -1..31 becomes no fork, an unknown state
  // becomes idle. The model pointer is not saved but set again from the state.
  if (!writing) {
    if (l->fork_index < -1 || l->fork_index > 31) l->fork_index = -1;
    if (l->state != 0 && l->state != 1) l->state = 0;
    if (!std::isfinite(l->strike_x)) l->strike_x = 0.0f;
    if (!std::isfinite(l->strike_z)) l->strike_z = 0.0f;
    if (!std::isfinite(l->strike_end)) l->strike_end = 0.0f;
    object->models = l->state == 1 ? &bolt_models : nullptr;
  }
  return 0;
}
