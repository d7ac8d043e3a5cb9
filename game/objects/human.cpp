// Human: the record, its model sets and drawing, the animation stepping,
// reset, killed, the nearest-person choice, the modes and sub-states and
// the sub-state steps every behaviour shares.
#include "game/objects/human.h"

#include <cmath>

#include "game/core/game_frame.h"
#include "game/core/launch.h"
#include "game/core/level_file.h"
#include "game/core/level_load.h"
#include "game/core/orient.h"
#include "game/core/random.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/collectable.h"
#include "game/objects/flight.h"
#include "game/objects/human_shared.h"
#include "game/objects/player.h"
#include "game/objects/raft.h"
#include "game/objects/type_frame.h"
#include "zt/core/binary.h"
#include "zt/core/clump.h"
#include "zt/core/clump_polygons.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/immediate.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/polygon.h"
#include "zt/core/texture.h"
#include "zt/core/vertex.h"

// Runs each pooled person on two layers: a behaviour that picks the update handler, and a
// sub-state that picks models, links and timers on entry. human_behaviour_set finishes in
// human_state_set on a machine that decides, and a hosting machine sends both kinds of change
// before applying them. human_shared_step then maps the sub-state to the step function that
// animates, moves and ends it. Those steps ask human_anim_set for a frame range and advance
// h->step once it is accepted, which normally means the old range has played out. Models, vertex
// frames and polygon groups live in human_type and are borrowed by pointer, so human_set_load
// detaches the records before it frees a set.
HumanTypeState human_type;

namespace {

int32_t use_count = 0;

// group_add appends at the first null slot, so the groups must be emptied before a new model is
// sorted into them; otherwise pointers into the old model would stay in front of the new ones.
void clear_groups() {
  for (auto& g : human_type.groups)
    for (ZtPolygon*& p : g) p = nullptr;
}

void clear_frozen_group() {
  for (ZtPolygon*& p : human_type.frozen_group) p = nullptr;
}

// Records keep no pointer into a set that is made again or freed.
void drop_set(ModelTable* table) {
  for (Human& h : human_pool)
    if (h.models == table) {
      // The record stays without a model until a reset or a sub-state change points it at a set
      // again. human_pre_render copes with that by returning before it touches a clump.
      h.models = nullptr;
      h.debris = nullptr;
    }
}

void load_walking() {
  if (!model_table_load(data_stream, &human_type.walking)) return;
  clear_groups();
  ZtClumpForAllPolygons(human_type.walking.clumps[0], human_polys_by_tag);
  // All frames lie in one run of vectors, so frame f starts at index f * kHumanWalkVertices; pose
  // relies on this layout.
  int32_t total = kHumanWalkFrames * kHumanWalkVertices;
  // A model with fewer vertices than a frame is never posed.
  human_type.walk_ready = geometry_section_seek(data_stream, kZtChunkGameBase + 33) &&
                          asset_read_vectors(data_stream, human_type.walk, total) &&
                          ZtClumpGetVertexCount(human_type.walking.clumps[0]) >= kHumanWalkVertices;
  // Loaded even when the vertex frames were not usable, since walk_ready only governs posing.
  // human_pre_render selects the texture frame by the person's kind.
  human_type.texture = texture_find_or_load("MANMAP3");
}

void load_cocoon() {
  if (!model_table_load(data_stream, &human_type.cocoon)) return;
  int32_t total = kHumanCocoonFrames * kHumanCocoonVertices;
  // The three tests run in order: seek to the section, read every frame, then check that the model
  // has at least as many vertices as a frame will write.
  human_type.cocoon_ready = geometry_section_seek(data_stream, kZtChunkGameBase + 33) &&
                            asset_read_vectors(data_stream, human_type.cocoon_frames, total) &&
                            ZtClumpGetVertexCount(human_type.cocoon.clumps[0]) >= kHumanCocoonVertices;
}

void load_frozen() {
  if (!model_table_load(data_stream, &human_type.frozen)) return;
  clear_frozen_group();
  // The choice of pieces is drawn anew with each load, so the frozen debris group differs from one
  // load to the next.
  ZtClumpForAllPolygons(human_type.frozen.clumps[0], human_polys_random_half);
}

}  // namespace

// Replaces or unloads one model set; load 0 stops after the freeing. The order matters: records
// let go first, then the table is freed, then the ready flags and polygon groups derived from it
// are cleared. If loading fails afterwards, those flags are still false and nothing is posed from
// old data.
void human_set_load(int32_t set, int32_t load) {
  // The position in this array is the set number, and the switch below must use the same order.
  ModelTable* tables[4] = {&human_type.walking, &human_type.glider, &human_type.cocoon, &human_type.frozen};
  if (set < 0 || set > 3) return;
  drop_set(tables[set]);
  model_table_free(tables[set]);
  if (set == 0) {
    clear_groups();
    human_type.walk_ready = false;
    human_type.texture = nullptr;
  } else if (set == 2) {
    human_type.cocoon_ready = false;
  } else if (set == 3) {
    clear_frozen_group();
  }
  if (!load) return;
  switch (set) {
    case 0: load_walking(); break;
    case 1: model_table_load(data_stream, &human_type.glider); break;
    case 2: load_cocoon(); break;
    default: load_frozen(); break;
  }
}

namespace {

// Joins a null-ended group of at most kHumanGroupSize polygons.
void group_add(ZtPolygon** group, ZtPolygon* polygon) {
  // A polygon that finds no free slot is left out without notice; it is still part of the model,
  // just not of the group.
  for (int32_t i = 0; i < kHumanGroupSize; ++i)
    if (!group[i]) {
      group[i] = polygon;
      return;
    }
}

// Copies one stored frame into the clump. A frame outside 0..frame_count - 1 leaves the vertices
// as the last pose left them, which may be another person's, because the clumps are shared.
void pose(ZtClump* clump, const ZtVector* frames, int32_t frame, int32_t frame_count, int32_t vertices) {
  if (!clump || frame < 0 || frame >= frame_count) return;
  ZtClumpSetVertexPositions(clump, 0, reinterpret_cast<const float(*)[3]>(&frames[frame * vertices]), vertices);
}

}  // namespace

// ---- helpers shared by the human's files ----

ZtVector human_pos(const GameObject* o) { return {o->frame->pos[0], o->frame->pos[1], o->frame->pos[2]}; }

// Writes the position row directly instead of going through a matrix call, so the frame has to be
// marked changed by hand.
void human_put(GameObject* o, const ZtVector& p) {
  o->frame->pos[0] = p.x;
  o->frame->pos[1] = p.y;
  o->frame->pos[2] = p.z;
  o->frame->changed = 1;
}

// Squared distance on the ground plane, by the short way round the wrapping world. Height is
// ignored, and callers compare with squared limits: 4.0 means 2 units.
float human_points_d2(const ZtVector& a, const ZtVector& b) {
  ZtVector d{b.x - a.x, 0.0f, b.z - a.z};
  world_wrap_delta(&d);
  return d.x * d.x + d.z * d.z;
}

float human_flat_d2(const GameObject* a, const GameObject* b) { return human_points_d2(human_pos(a), human_pos(b)); }

GameObject* human_beacon(const Human* h) { return h->tribe ? h->tribe->beacon : nullptr; }

int32_t human_beacon_state(const Human* h) { return obj_state(human_beacon(h)); }

// target may hold the marker kHumanLed instead of an object. Going through here turns the marker
// into null, so callers can follow the result after a plain null test.
GameObject* human_goal(const Human* h) { return h->target == kHumanLed ? nullptr : h->target; }

bool human_usable(const GameObject* o) {
  if (!o || o->type != kTypeHuman) return false;
  switch (static_cast<const Human*>(o)->sub_state) {
    case 0: case 4: case 11: case 13: case 15: case 16: return false;
    default: return true;
  }
}

bool human_alarmed(const Human* h) { return h->alarm_until > game_clock.clock; }

void human_say(Human* h, int32_t sound) {
  if (session.sound_on) sound_event_play(sound, 32, reinterpret_cast<const ZtVector*>(h->frame->pos));
}

bool human_hosting() { return session.net_game && session.host; }

// A person has no separate flag fields for this: target and carrier carry marker values instead,
// so any real target or carrier is overwritten, with null when the flag is 0. A collectable keeps
// the two flags in spare and expendable. Objects of other types are ignored.
void human_follower_flags(GameObject* f, int32_t held, int32_t loose) {
  if (!f) return;
  if (f->type == kTypeHuman) {
    Human* h = static_cast<Human*>(f);
    h->target = held ? kHumanLed : nullptr;
    h->carrier = loose ? kHumanReleased : nullptr;
  } else if (f->type == kTypeCollectable) {
    Collectable* c = static_cast<Collectable*>(f);
    c->spare = held;
    c->expendable = loose;
  }
}

bool human_follower_held(const GameObject* f) {
  if (!f) return false;
  if (f->type == kTypeHuman) return static_cast<const Human*>(f)->target == kHumanLed;
  if (f->type == kTypeCollectable) return static_cast<const Collectable*>(f)->spare != 0;
  return false;
}

// Tries all four links once, beginning at start and wrapping: start 3 looks at 3, 0, 1, 2. Null
// means the node is null or has no neighbours.
CityNode* human_link_from(CityNode* node, uint32_t start) {
  if (!node) return nullptr;
  for (uint32_t k = 0; k < 4; ++k)
    if (CityNode* n = node->neighbour[(start + k) & 3]) return n;
  return nullptr;
}

// Jumps to the frame that human_anim_set accepts as the end of the range, so the next request
// takes effect at once. With direction 0 the current frame already counts as the end, so nothing
// is changed.
void human_anim_finish(Human* h) {
  if (h->animation_direction == 1)
    h->animation_frame = h->animation_last;
  else if (h->animation_direction == -1)
    h->animation_frame = h->animation_first;
}

int32_t human_kind_behaviour(const Human* h) { return h->kind == 0 ? 0 : h->kind == 1 ? 1 : 4; }

void human_turn_to_destination(Human* h) { frame_turn_toward(&h->frame, &h->destination, h->turn_rate, 1); }

void human_release_turret(Human* h) {
  human_follower_flags(h->carried_turret, 0, 1);
  h->carried_turret = nullptr;
}

// ---- module ----

ZtPolygon* human_polys_by_tag(ZtPolygon* polygon) {
  int32_t tag = ZtPolygonGetTag(polygon);
  // The hundreds digit picks the group: tag 250 gives 250 / 100 - 1 = 1. Tags outside 100..499
  // belong to no group.
  if (tag >= 100 && tag < 500) group_add(human_type.groups[tag / 100 - 1], polygon);
  return polygon;
}

ZtPolygon* human_polys_random_half(ZtPolygon* polygon) {
  if (human_type.frozen_group[kHumanGroupSize - 1]) return polygon;  // full: no more draws
  if (random_next() & 1) group_add(human_type.frozen_group, polygon);
  return polygon;
}

int32_t human_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryHumans, wanted1, wanted2, load, human_set_load);
}

// Derives the frame from the clock rather than counting calls, one frame per clock unit, and
// returns how many passes are complete. With range 2..5 and 9 units elapsed, n is 4, the offset 1,
// so playing forward shows frame 3 and the result is 2. For a single-frame range the result is
// simply the units elapsed.
int32_t human_anim_step(Human* h) {
  int32_t t = game_floor(game_clock.clock - h->animation_start);
  uint32_t ut = static_cast<uint32_t>(t);
  uint32_t o = 0, c = ut;
  if (h->animation_first != h->animation_last) {
    uint32_t n = static_cast<uint32_t>(h->animation_last - h->animation_first + 1);
    // A range whose last is one below its first would give a length of 0 and a division by zero
    // below.
    if (n == 0) n = 1;
    o = ut % n;
    c = ut / n;
  }
  if (h->animation_direction == 1) {
    int32_t f = h->animation_first + static_cast<int32_t>(o);
    // A computed frame lower than the shown one means the range has wrapped. The last frame is
    // then shown for one call, because human_anim_set takes a new range only at the end frame and
    // could wait forever if slow calls kept jumping over it. In range 0..7, going from 6 to a
    // computed 1 shows 7 first.
    if (f < h->animation_frame && h->animation_frame != h->animation_last)
      h->animation_frame = h->animation_last;
    else
      h->animation_frame = f;
  } else if (h->animation_direction == -1) {
    int32_t f = h->animation_last - static_cast<int32_t>(o);
    // The same hold for backward play, where the end frame is animation_first.
    if (f > h->animation_frame && h->animation_frame != h->animation_first)
      h->animation_frame = h->animation_first;
    else
      h->animation_frame = f;
  }
  return static_cast<int32_t>(c);
}

// Requests a frame range and returns 1 once it is in force, 0 while the old one still has to reach
// its end. Callers repeat the request each call and advance their step on 1.
int32_t human_anim_set(Human* h, int32_t first, int32_t last, int32_t direction, float speed) {
  // A frame already inside the range counts as accepted, and then direction, speed and start time
  // stay as they were. This also makes repeated requests harmless to a running animation.
  if (first <= h->animation_frame && h->animation_frame <= last) return 1;
  int32_t end = h->animation_direction == 1    ? h->animation_last
                : h->animation_direction == -1 ? h->animation_first
                                               : h->animation_frame;
  if (h->animation_frame != end) return 0;
  h->animation_frame = first;
  h->animation_direction = direction;
  h->animation_first = first;
  h->animation_last = last;
  h->animation_start = static_cast<float>(game_clock.clock);
  h->speed = speed;
  return 1;
}

void human_move_forward(Human* h) {
  float s = h->speed * game_clock.dt;
  ZtVector p = human_pos(h);
  p.x += h->frame->at[0] * s;
  p.y += h->frame->at[1] * s;
  p.z += h->frame->at[2] * s;
  world_wrap_position(&p);
  human_put(h, p);
}

// ground_probe hands the height back in the point's y and returns the object underneath, so the
// result is read from the point. The probe starts 0.05 above the person's position.
float human_ground_height(Human* h) {
  ZtVector p = human_pos(h);
  p.y += 0.05f;
  ground_probe(&p);
  return p.y;
}

// Called per person, it keeps the best candidate in nearest_human for human_summon. Only
// sub-states 1, 2, 17 and 21 can be chosen.
void human_nearest_update(Human* h) {
  GameObject* local = obj_from_index(kTypePlayer, session.local_player);
  // A person still alarmed by the local player is not offered to that player.
  if (human_alarmed(h) && h->attacker == local) return;
  // With no candidate yet, the stored distance becomes the search limit: 16 squared units, that is
  // 4 units. Height counts here, unlike in human_flat_d2.
  if (!nearest_human) nearest_human_d2 = 16.0f;
  if (!local || !local->frame) return;
  if (h->sub_state != 1 && h->sub_state != 2 && h->sub_state != 17 && h->sub_state != 21) return;
  ZtVector a = human_pos(local), b = human_pos(h);
  ZtVector d{b.x - a.x, b.y - a.y, b.z - a.z};
  world_wrap_delta(&d);
  float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
  if (d2 < nearest_human_d2) {
    nearest_human = h;
    nearest_human_d2 = d2;
  }
}

void human_summon(GameObject* craft) {
  Human* h = static_cast<Human*>(nearest_human);
  if (!h || !craft) return;
  if (obj_decides()) {
    // The target must be set by hand, since the summoned case of human_behaviour_set leaves it
    // alone. A machine that does not decide only sends the request and changes nothing in the
    // record.
    h->target = craft;
    human_behaviour_set(h, kHumanSummoned, 2);
  } else {
    human_net_send(h, 5, 0, 0, 0, 0);
  }
  // Clearing the choice makes human_nearest_update start again from its full search limit.
  nearest_human = nullptr;
}

// Prepares the shared clump for this one person. Every walking person uses the same clumps, so
// pose and texture frame have to be set again before each draw.
int32_t human_pre_render(GameObject* object, int32_t flag) {
  Human* h = static_cast<Human*>(object);
  if (h->sub_state == 19 && flag == 0) return 0;
  if (!object->models) return 1;
  bool bomb_maker = h->behaviour == kHumanBombMaker;
  if (bomb_maker) object->lod = 0;
  int32_t lod = object->lod >= 0 && object->lod <= 2 ? object->lod : 0;
  ZtClump* model = object->models->clumps[lod];
  if (!model) return 1;
  ZtMatrix* scratch = ZtMatrixStackTop();
  if ((bomb_maker || h->strong) && scratch) {
    // The bomb maker's factor wins when the person is also strong; the two are not multiplied.
    float s = bomb_maker ? 2.0f : 1.5f;
    ZtMatrixScale(scratch, s, s, s, kZtCombineReplace);
    ZtClumpTransform(model, scratch, kZtCombinePreConcat);
  }
  // Only detail levels 0 and 1 are posed from the vertex frames. Level 2 keeps its fixed shape, so
  // a dead person is laid down there by turning the whole model 90 degrees about x.
  if (lod <= 1) {
    if (object->models == &human_type.walking && human_type.walk_ready)
      pose(model, human_type.walk, h->animation_frame, kHumanWalkFrames, kHumanWalkVertices);
    else if (object->models == &human_type.cocoon && human_type.cocoon_ready)
      pose(model, human_type.cocoon_frames, h->animation_frame, kHumanCocoonFrames, kHumanCocoonVertices);
  } else if (h->sub_state == 13 && scratch) {
    ZtMatrixRotate(scratch, 1.0f, 0.0f, 0.0f, 90.0f, kZtCombineReplace);
    ZtClumpTransform(model, scratch, kZtCombinePreConcat);
  }
  if (human_type.texture) ZtTextureSetFrame(human_type.texture, h->kind);
  if (bomb_maker) {
    // The callback sits on the shared clump, so it must come off after this draw or the next
    // person using the clump would be drawn flat too. human_post_render does that.
    ZtClumpSetRenderCallback(model, human_render_flat);
    object->handlers.post_render = human_post_render;
  }
  return 1;
}

void human_post_render(GameObject* object) {
  if (object->models) {
    // Must choose the level exactly as human_pre_render did, or the callback would be removed from
    // the wrong clump.
    int32_t lod = object->lod >= 0 && object->lod <= 2 ? object->lod : 0;
    if (ZtClump* model = object->models->clumps[lod]) ZtClumpSetRenderCallback(model, nullptr);
  }
  object->handlers.post_render = nullptr;
}

// Draws the model one triangle at a time from the first three vertices of each polygon. Polygons
// tagged 400..499 keep their own material, and the rest are plain white.
void human_render_flat(ZtClump* clump) {
  float v = 1.0f;
  ZtDeviceGetInfo(8, &v, 4);
  ZtImmTriangle t;
  ZtImmTriangleInit(&t);
  t.mode = kZtImmIndex;
  ZtMaterial* white = ZtMaterialStackPush();
  if (white) {
    ZtMaterialSetLightSampling(white, kZtLightFacet);
    ZtMaterialSetTexture(white, nullptr);
    ZtMaterialSetColor(white, 1.0f, 1.0f, 1.0f);
  }
  int32_t count = ZtClumpGetPolygonCount(clump);
  // Polygons are numbered from 1, so the loop includes count itself.
  for (int32_t i = 1; i <= count; ++i) {
    ZtPolygon* p = ZtClumpGetPolygon(clump, i);
    if (!p) continue;
    int32_t tag = ZtPolygonGetTag(p);
    bool own = tag >= 400 && tag <= 499;
    t.polygon()->material = own ? ZtPolygonGetMaterial(p) : white;
    // Shade is scaled by 65536 and truncated: with v at 1.0, own polygons get 52428 and white ones
    // 39321.
    t.polygon()->shade[0] = static_cast<int32_t>(v * (own ? 0.8f : 0.6f) * 65536.0f);
    int32_t numbers[256];
    // The index array holds 256 entries, so larger polygons are skipped before their indices are
    // written to it.
    if (ZtPolygonGetNumVertices(p) < 3 || ZtPolygonGetNumVertices(p) > 256) continue;
    ZtPolygonGetVertexIndices(p, numbers);
    for (int32_t k = 0; k < 3; ++k) t.vertices[k].number = numbers[k];
    ZtImmTriangleRender(&t);
  }
  ZtMaterialStackPop();
}

void human_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {human_behaviour_set, human_state_set, obj_handler_none, human_reset, human_destroy,
                      human_killed, human_pre_render, nullptr});
}

// Writes the start values directly instead of calling human_state_set, so no message is sent and
// no leaving or entering action runs on a record whose old contents mean nothing.
void human_reset(GameObject* object) {
  Human* h = static_cast<Human*>(object);
  obj_type_reset(object, kTypeHuman);
  ZtMatrixTranslate(object->frame, 1.0f, 0.0f, 1.0f, kZtCombineReplace);
  object->speed = 0.01f;
  object->turn_rate = 0.5f;
  object->radius = 0.04f;
  object->models = &human_type.walking;
  object->debris = &human_type.groups[0][0];
  object->centre = ZtVector{0.0f, 0.0f, 0.0f};
  // Has to follow the assignment of models above, as the centre is taken from the model. The small
  // z shift is then added on top.
  obj_centre_from_model(object);
  object->centre.z += 0.02f;
  object->lod = 0;
  object->lod_scale = 256;
  object->handlers.post_render = nullptr;
  h->behaviour = 0;
  h->sub_state = 0;
  h->animation_frame = random_next() & 7;
  h->animation_direction = 1;
  h->animation_first = 0;
  h->animation_last = 0;
  h->step = 0;
  h->animation_start = 0.0f;
  h->carrier = nullptr;
  h->target = nullptr;
  h->destination = ZtVector{0.0f, 0.0f, 0.0f};
  h->timer = 0.0f;
  h->idle_variant = 0;
  h->strength = 1;
  h->kind = 0;
  h->kind_before_infection = 0;
  h->tribe = nullptr;
  h->city = nullptr;
  h->previous_node = nullptr;
  h->current_node = nullptr;
  // 255 stands for no destination node; leave_placement writes the same value.
  h->destination_node = 255;
  h->home = nullptr;
  h->raft = nullptr;
  for (uint8_t& b : h->spare) b = 0;
  for (GameObject*& f : h->followers) f = nullptr;
  h->follower_count = 0;
  h->follower_capacity = 1;
  h->carried_turret = nullptr;
  h->strong = 0;
  h->infection_deadline = 0.0f;
  h->vehicle = nullptr;
  h->hoop_index = -1;
  h->spare_byte = 0;
  h->bomb_parts = 0;
  h->alarm_until = 0.0f;
  ZtVector o{0.0f, 0.0f, 0.0f};
  world_scatter_position(&o, 0.25f);
  // Each person gets a fixed random offset of its own, kept flat by dropping the height.
  h->personal_offset = ZtVector{o.x, 0.0f, o.z};
}

void human_destroy(GameObject* object) { obj_type_destroy(object, &use_count); }

// What happens depends on the sub-state at the time. A body already in 13 bursts and is hidden,
// with no second cry or count. A frozen person (16) bursts but still counts as lost. Anyone else
// goes to 13 and plays the death there.
void human_killed(GameObject* object) {
  Human* h = static_cast<Human*>(object);
  if (!obj_killed_begin(object, h->sub_state)) return;
  if (human_hosting()) human_net_send(object, 3, 0, 0, 16, 0);
  if (h->sub_state == 13) {
    // The burst comes before the change to sub-state 0, because entering 0 clears the models and
    // debris and unlinks the cell.
    obj_explode(object, 5);
    if (obj_decides()) human_state_set(object, 0);
    return;
  }
  if (h->sub_state == 16) {
    obj_explode(object, 10);
    if (obj_decides()) human_state_set(object, 0);
  } else if (obj_decides()) {
    human_state_set(object, 13);
  }
  human_say(h, 24);
  if (h->behaviour != kHumanBombMaker) mission.humans_lost += 1;
}

// ---- modes and sub-states ----

void (*human_behaviour_handler(int32_t b))(GameObject*) {
  switch (b) {
    case 0: return human_update_gatherer;
    case 1: return human_update_fighter;
    case 2: return human_update_wanderer;
    case 3: return human_update_homeward;
    case 4: return human_update_infected;
    case 5: return human_update_summoned;
    case 6: return human_update_seeking_cure;
    case 7: return human_update_hoops;
    case 8: return human_update_bombmaker;
    default: return obj_handler_none;
  }
}

// Switches the behaviour and then enters sub-state a. Each case prepares the target and links its
// behaviour needs; where a case leaves the target alone, as for summoned and cure seeker, the
// caller's target stays in use.
void human_behaviour_set(GameObject* object, int32_t b, int32_t a) {
  Human* h = static_cast<Human*>(object);
  if (human_hosting()) human_net_send(object, 2, a, b, 0, 0);
  auto now_and_then = [h](int32_t sound) {
    // Spoken about one time in five, so that routine changes do not make everyone talk.
    if (rand_unit() < 0.2f) human_say(h, sound);
  };
  switch (b) {
    case kHumanGatherer:
      now_and_then(56);
      h->kind = 0;
      h->target = nullptr;
      break;
    case kHumanFighter:
      now_and_then(57);
      h->kind = 1;
      h->target = nullptr;
      break;
    case kHumanWanderer:
      now_and_then(58);
      h->target = nullptr;
      human_release_turret(h);
      break;
    case kHumanHomeward:
      now_and_then(60);
      // Null when the person has no tribe, so a homeward person may have no target.
      h->target = human_beacon(h);
      human_release_turret(h);
      break;
    case kHumanInfected:
      human_say(h, 62);
      // The old kind is saved only on the first infection. A second infection of a former kind 1
      // would otherwise store 2 and lose the 1.
      if (h->kind != 2) h->kind_before_infection = h->kind;
      h->kind = 2;
      h->target = nullptr;
      h->infection_deadline = static_cast<float>(game_clock.clock + 1440.0);
      human_release_turret(h);
      break;
    case kHumanSummoned:
      human_say(h, 59);
      human_release_turret(h);
      break;
    case kHumanCureSeeker:
      human_say(h, 64);
      h->kind = 2;
      break;
    case kHumanHoopFlyer:
      h->hoop_index = 0;
      h->target = level_hoops.count > 0 ? level_hoops.hoops[0] : nullptr;
      break;
    case kHumanBombMaker:
      h->bomb_parts = 0;
      h->target = nullptr;
      break;
    default:
      break;
  }
  object->handlers.update = human_behaviour_handler(b);
  // Stored before human_state_set runs, which reads the behaviour for its message mask and for the
  // alarm on entering 21.
  h->behaviour = b;
  obj_event(object, kObjEventSetMode, b, a);
  if (obj_decides()) human_state_set(object, a);
}

// Makes the same model choice as human_state_set for sub-states 0..21, without its timers, links,
// sounds or messages.
void human_models_for_state(Human* h, int32_t s) {
  switch (s) {
    case 0: case 4: case 6: case 10:
      h->models = nullptr;
      h->debris = nullptr;
      break;
    case 3:
      h->models = &human_type.glider;
      h->debris = nullptr;
      break;
    case 15:
      h->models = &human_type.cocoon;
      h->debris = nullptr;
      break;
    case 16:
      h->models = &human_type.frozen;
      h->debris = &human_type.frozen_group[0];
      break;
    default:
      h->models = &human_type.walking;
      h->debris = &human_type.groups[0][0];
      break;
  }
}

namespace {

// Places a person coming out of sub-state 0. With a tribe, it starts in the tribe's home city;
// without one, at the position of its home object. The walking range and the strength are then set
// afresh.
void leave_placement(Human* h) {
  if (h->tribe) {
    h->city = h->tribe->home;
    if (obj_decides() && h->city && h->city->node_count > 0) {
      // The draw is made unsigned before the remainder, so the index cannot be negative.
      uint32_t r = static_cast<uint32_t>(random_next());
      human_node_set(h, &h->city->nodes[r % static_cast<uint32_t>(h->city->node_count)]);
    }
    // Uses destination as the starting place, so the first node choice has to come before this and
    // the neighbour to walk to only after it.
    ZtMatrixTranslate(h->frame, h->destination.x, h->destination.y, h->destination.z, kZtCombineReplace);
    obj_relink_cell(h);
    if (obj_decides() && h->current_node) {
      uint32_t r = static_cast<uint32_t>(random_next());
      if (CityNode* n = human_link_from(h->current_node, (r + 1) & 3)) human_node_set(h, n);
    }
    human_net_fields(h, 0xB8, 16);
  } else if (h->home && h->home->frame) {
    ZtVector p = human_pos(h->home);
    ZtMatrixTranslate(h->frame, p.x, p.y, p.z, kZtCombineReplace);
    obj_relink_cell(h);
  }
  h->destination_node = 255;
  h->animation_frame = 0;
  h->animation_direction = 1;
  h->animation_first = 0;
  h->animation_last = 0;
  // Strength by kind: 2 for kind 0, 5 for kind 1, 1 for the rest.
  h->strength = h->kind == 0 ? 2 : h->kind == 1 ? 5 : 1;
}

// Takes the person out of sight and out of its map cell. On leaving sub-state 4, and in
// leave_placement, obj_relink_cell puts it back.
void hide(Human* h) {
  h->models = nullptr;
  h->debris = nullptr;
  cell_unlink_object(h->cell, h);
  human_support(h) = nullptr;
}

}  // namespace

// The cell lookup takes z first and x second.
MapCell* human_cell_at(const ZtVector& p) { return world_cell(game_floor(p.z), game_floor(p.x)); }

int32_t human_terrain_at(const ZtVector& p) {
  return (human_cell_at(p)->flags & kCellTerrainTypeMask) >> kCellTerrainTypeShift;
}

namespace {

// Puts a free beacon of the human's tribe back into play (landing).
void beacon_rearm(Human* h) {
  GameObject* b = human_beacon(h);
  if (b && obj_state(b) == 0 && obj_decides() && b->handlers.set_state) b->handlers.set_state(b, 2);
}

void walking_set(Human* h) {
  h->models = &human_type.walking;
  h->debris = &human_type.groups[0][0];
  h->lod_scale = 64;
}

}  // namespace

// Runs in a fixed order: send the change, undo the old sub-state, store the new one, then set up
// for it. The message comes first because its mask depends on the old sub-state and the alarm as
// they stand before the change.
void human_state_set(GameObject* object, int32_t s) {
  Human* h = static_cast<Human*>(object);
  int32_t old = h->sub_state;
  if (human_hosting()) {
    uint32_t mask = 0x100;
    if (old == 0) mask |= 0x1000;
    if (h->kind == 0) mask |= 0x200;
    if (old == 11 || s == 11) mask |= 0x800;
    if (h->behaviour == kHumanHomeward) mask |= 0x2000;
    human_net_send(object, 1, s, 0, human_alarmed(h) ? 40 : 32, mask);
  }
  switch (old) {
    case 0: leave_placement(h); break;
    case 3: h->turn_rate = 0.5f; break;
    case 4: obj_relink_cell(h); break;
    case 11: h->carrier = nullptr; break;
    case 12: h->speed = 0.0f; break;
    case 19: if (h->raft) raft_seat_leave(h->raft, h); break;
    // The raft pointer is kept through 19 and 20, since human_leave_raft still needs the raft's
    // frame, and is dropped only here.
    case 20: h->raft = nullptr; break;
    default: break;
  }
  h->sub_state = s;
  // A number outside 0..21 is stored and announced, but models, step and links keep their former
  // values.
  if (s < 0 || s > 21) {
    obj_state_entered(object, s);
    return;
  }
  // Restarting at 0 makes the new step function request its animation first.
  if (s != 0) h->step = 0;
  switch (s) {
    case 0:
      hide(h);
      human_release_links(h);
      break;
    case 1:
      walking_set(h);
      h->idle_variant = random_next() & 7;
      break;
    case 2: case 5: case 14: case 18: case 20:
      walking_set(h);
      break;
    case 3:
      h->models = &human_type.glider;
      h->debris = nullptr;
      h->speed = 0.05f;
      h->turn_rate = 0.125f;
      human_release_links(h);
      human_support(h) = nullptr;
      h->hoop_index = -1;
      h->spare_byte = 0;
      break;
    case 4:
      hide(h);
      human_release_links(h);
      break;
    case 6: case 10:
      hide(h);
      break;
    case 7: case 8:
      walking_set(h);
      // An absolute clock time, not a countdown: human_turn_on_spot and human_shake end once the
      // clock passes it, 24 units from now.
      h->timer = static_cast<float>(game_clock.clock + 24.0);
      human_release_links(h);
      break;
    case 9: case 11:
      walking_set(h);
      human_release_links(h);
      human_support(h) = nullptr;
      beacon_rearm(h);
      break;
    case 12:
      walking_set(h);
      // Someone falling has lost its place in the city network, so all node links go.
      h->city = nullptr;
      h->previous_node = nullptr;
      h->current_node = nullptr;
      break;
    case 13:
      walking_set(h);
      // Has to follow walking_set, which puts 64 here.
      h->lod_scale = 256;
      h->timer = static_cast<float>(game_clock.clock + 48.0);
      human_release_links(h);
      break;
    case 15:
      h->models = &human_type.cocoon;
      h->debris = nullptr;
      // Set directly instead of through human_anim_set: the old frame number belongs to the
      // walking set, so there is no old range worth waiting for.
      h->animation_frame = 0;
      h->animation_direction = 1;
      h->animation_first = 0;
      h->animation_last = 3;
      h->animation_start = static_cast<float>(game_clock.clock);
      h->timer = static_cast<float>(game_clock.clock + 180.0);
      human_release_links(h);
      beacon_rearm(h);
      human_say(h, 65);
      break;
    case 16:
      h->models = &human_type.frozen;
      h->debris = &human_type.frozen_group[0];
      human_release_links(h);
      beacon_rearm(h);
      human_say(h, 65);
      break;
    case 17:
      walking_set(h);
      h->raft = nullptr;
      break;
    case 19:
      walking_set(h);
      if (h->raft) raft_seat_take(h->raft, h);
      break;
    case 21:
      walking_set(h);
      // A fighter arriving without an alarm gets one of 240 clock units with no attacker named.
      // One already alarmed keeps its attacker and its deadline.
      if (h->behaviour == kHumanFighter && !human_alarmed(h)) {
        h->attacker = nullptr;
        h->alarm_until = static_cast<float>(game_clock.clock + 240.0);
      }
      break;
    default:
      break;
  }
  obj_state_entered(object, s);
}

// Lets go of everything the person leads or carries, and withdraws it as the candidate for
// summoning. Follower pointers stay in the array; the zero count is what makes them unused.
void human_release_links(Human* h) {
  for (int32_t i = 0; i < h->follower_count && i < 5; ++i) human_follower_flags(h->followers[i], 0, 1);
  h->follower_count = 0;
  human_release_turret(h);
  if (nearest_human == h) nearest_human = nullptr;
}

// Strings the followers out behind the leader, 0.05 apart along its forward row. The chain ends at
// the first one that is missing, has no frame or is not in state 3: with four followers and the
// third failing, two are placed at 0.05 and 0.10, the fourth is released and the count becomes 2.
void human_followers_update(Human* leader) {
  float d = 0.0f;
  int32_t count = leader->follower_count < 5 ? leader->follower_count : 5;
  for (int32_t i = 0; i < count; ++i) {
    GameObject* f = leader->followers[i];
    if (f && f->frame && obj_own_words(f)[0] == 3) {
      d += 0.05f;
      ZtVector p = human_pos(leader);
      p.x -= leader->frame->at[0] * d;
      p.y -= leader->frame->at[1] * d;
      p.z -= leader->frame->at[2] * d;
      world_wrap_position(&p);
      human_put(f, p);
      obj_relink_cell(f);
      obj_align_to_ground(f);
      continue;
    }
    for (int32_t j = i + 1; j < count; ++j) human_follower_flags(leader->followers[j], 0, 1);
    leader->follower_count = i;
    break;
  }
}

// ---- shared sub-state steps ----

void human_idle(Human* h) {
  // One of the eight idle variants plays frames 41..49, the others 61..84. step stays 0 until the
  // request is accepted.
  if (h->step == 0 && (h->idle_variant == 0 ? human_anim_set(h, 41, 49, 1, 0.0f) : human_anim_set(h, 61, 84, 1, 0.0f)))
    h->step = 1;
  human_turn_to_destination(h);
  human_followers_update(h);
  if (obj_decides() && (game_clock.clock > h->timer || (human_alarmed(h) && h->attacker)))
    human_state_set(h, 2);
}

// Steers toward the target's centre in world space, then decides how the flight ends. With a
// building as target, or on a net machine that is not the host, it only steers.
void human_glide(Human* h) {
  GameObject* t = human_goal(h);
  if (!t || !t->frame) return;
  ZtVector dest = t->centre;
  ZtMatrixTransformPoint(&dest, t->frame);
  GameObject* obstacle = nullptr;
  float r = flight_steer_to_point(h, &obstacle, &dest);
  float g = human_ground_height(h);
  if ((t->type & kTypeBuilding) || (session.net_game && !session.host)) return;
  for (int32_t i = 0; i < level_hoops.count && i < kHoopMax; ++i) {
    GameObject* hoop = level_hoops.hoops[i];
    // Within 2 flat units of a hoop the person becomes a hoop flyer. This is tested before
    // landing, so a hoop close to the target wins.
    if (hoop && hoop->frame && human_flat_d2(h, hoop) < 4.0f) {
      human_behaviour_set(h, kHumanHoopFlyer, 3);
      return;
    }
  }
  // Close to both target and ground, the person lands: a collectable is left on the surface at its
  // position, carried by whatever object lies underneath, and the person goes to 21. Landing
  // happens even if no collectable could be allocated.
  if (r < 0.25f && h->frame->pos[1] - g < 0.25f) {
    if (GameObject* c = collectable_alloc()) {
      ZtMatrixCopy(h->frame, c->frame);
      ZtVector p = human_pos(c);
      c->carrier = ground_probe(&p);
      human_put(c, p);
      static_cast<Collectable*>(c)->kind = 0x400000;
      c->handlers.set_state(c, 2);
    }
    human_state_set(h, 21);
  } else if (h->frame->pos[1] < g) {
    human_state_set(h, 2);
  }
}

void human_turn_on_spot(Human* h) {
  if (h->step == 0 && human_anim_set(h, 2, 2, 1, 0.0f)) h->step = 1;
  ZtMatrixRotate(h->frame, 0.0f, 1.0f, 0.0f, 90.0f * game_clock.dt, kZtCombinePreConcat);
  if (obj_decides() && game_clock.clock > h->timer) human_state_set(h, 2);
}

// Here step is a toggle, not an animation phase: the person goes up 0.005 on one call and down
// 0.005 on the next. That is why the frame request is made on every call.
void human_shake(Human* h) {
  human_anim_set(h, 2, 2, 1, 0.0f);
  if (h->step == 0) {
    ZtMatrixTranslate(h->frame, 0.0f, 0.005f, 0.0f, kZtCombinePostConcat);
    h->step = 1;
  } else {
    ZtMatrixTranslate(h->frame, 0.0f, -0.005f, 0.0f, kZtCombinePostConcat);
    h->step = 0;
  }
  if (obj_decides() && game_clock.clock > h->timer) human_state_set(h, 2);
}

void human_carried(Human* h) {
  if (h->step == 0 && human_anim_set(h, 142, 142, 1, 0.0f)) h->step = 1;
  GameObject* c = h->carrier;
  // kHumanReleased is a marker, not an object, so it must be ruled out before the frame is read.
  // The person then stays where it is.
  if (!c || c == kHumanReleased || !c->frame) return;
  ZtMatrixCopy(c->frame, h->frame);
  // The shift comes before the half turn because both are combined in the person's own axes; after
  // the turn, down would point the other way.
  ZtMatrixTranslate(h->frame, 0.0f, -0.01f, 0.0f, kZtCombinePreConcat);
  ZtMatrixRotate(h->frame, 1.0f, 0.0f, 0.0f, 180.0f, kZtCombinePreConcat);
  ZtVector p = human_pos(h);
  world_wrap_position(&p);
  human_put(h, p);
}

void human_fall(Human* h) {
  float dt = game_clock.dt;
  // speed is the downward speed here and grows with time. Starting at 0 with dt 1, the first call
  // drops 0.0204375 and the second 0.040875.
  h->speed += dt * 0.0204375f;
  ZtVector p = human_pos(h);
  p.y -= dt * h->speed;
  human_put(h, p);
  ZtVector probe{p.x, p.y + 0.05f, p.z};
  GameObject* below = ground_probe(&probe);
  if (session.net_game && !session.host) return;
  // Landed: the person is put on the surface first. Terrain types 1 and 3 kill, unless an object
  // lies underneath to stand on.
  if (p.y < probe.y) {
    p.y = probe.y;
    human_put(h, p);
    int32_t type = human_terrain_at(p);
    if (!below && (type == 1 || type == 3))
      human_killed(h);
    else
      human_state_set(h, 2);
  }
}

// Plays in three phases. Phase 0 cuts the old animation short, phase 1 slides the body backward
// and down while frames 135..148 play, and phase 2 holds frame 149 and lets it sink to the ground.
void human_die(Human* h) {
  float dt = game_clock.dt;
  if (h->step == 0) {
    human_anim_finish(h);
    if (human_anim_set(h, 135, 148, 1, -0.01f)) h->step = 1;
  } else if (h->step == 1) {
    human_move_forward(h);
    ZtVector p = human_pos(h);
    // The range is requested with speed -0.01, so adding it lowers the body. Phase 2 uses +0.01
    // and subtracts, which is also downward.
    p.y += h->speed * dt;
    float g = human_ground_height(h);
    if (p.y < g) p.y = g;
    human_put(h, p);
    if (human_anim_set(h, 149, 149, 0, 0.01f)) h->step = 2;
  } else {
    ZtVector p = human_pos(h);
    p.y -= h->speed * dt;
    float g = human_ground_height(h);
    if (p.y < g) p.y = g;
    human_put(h, p);
  }
}

void human_cocooned(Human* h) {
  if (h->step == 0) {
    if (human_anim_set(h, 0, 3, -1, 0.0f)) h->step = 1;
  } else if (human_anim_set(h, 0, 3, 1, 0.0f)) {
    h->step = 0;
  }
  // Once the time set on entry has passed, the person comes out infected and goes to sub-state 2.
  if (obj_decides() && game_clock.clock > h->timer) human_behaviour_set(h, kHumanInfected, 2);
}

void human_wait_at_shore(Human* h) {
  if (h->step == 0 && human_anim_set(h, 61, 84, 1, 0.0f)) h->step = 1;
  human_turn_to_destination(h);
  for (Raft& raft : raft_pool) {
    if (raft.state == 0 || !raft.frame) continue;
    // Only the first raft found within 2 units is considered, whether or not it is in state 3,
    // since the search stops there.
    if (human_flat_d2(h, &raft) < 4.0f) {
      if (obj_decides() && raft.state == 3) {
        h->raft = &raft;
        human_state_set(h, 18);
      }
      break;
    }
  }
  // Boarding or finding the way on free again does not end the step: the
  // followers, the test step and the target test still run this frame.
  human_followers_update(h);
  ZtVector keep = human_pos(h);
  human_move_forward(h);
  ZtVector p = human_pos(h);
  p.y += 0.05f;
  GameObject* s = ground_probe(&p);
  // The test move is undone before any sub-state change, so the probe leaves no trace in the
  // person's position.
  human_put(h, keep);
  if (obj_decides() && (s || human_terrain_at(p) != 1)) human_state_set(h, 2);
  GameObject* t = human_goal(h);
  // Measures to the target's edge by taking off its radius. Several tests in this function may
  // change the sub-state in one call, and this one, coming last, overrides the others.
  if (t && t->frame && std::sqrt(human_flat_d2(h, t)) - t->radius < 0.05f && obj_decides())
    human_state_set(h, 21);
}

void human_ride_raft(Human* h) {
  if (h->step == 0 && human_anim_set(h, 2, 2, 1, 0.0f)) h->step = 1;
  human_followers_update(h);
  if (obj_decides() && h->raft && obj_state(h->raft) == 2) human_state_set(h, 20);
}

// Moves the person ahead by the raft's forward row in one go and then walks on; leaving 20 clears
// the raft pointer.
void human_leave_raft(Human* h) {
  if (h->raft && h->raft->frame) {
    ZtVector p = human_pos(h);
    p.x += h->raft->frame->at[0];
    p.y += h->raft->frame->at[1];
    p.z += h->raft->frame->at[2];
    world_wrap_position(&p);
    human_put(h, p);
  }
  if (obj_decides()) human_state_set(h, 2);
}

void human_caught_anim(Human* h) {
  if (h->step == 0 && human_anim_set(h, 162, 167, 1, 0.0f)) h->step = 1;
}

void human_board_raft_request(Human* h) {
  if (obj_decides()) human_state_set(h, 19);
}

// Returns false for 0, 4 and 10. Everything else gives true, including the sub-states that have no
// step here, such as 2, 16 and 21, so true does not mean that anything was done.
bool human_shared_step(Human* h) {
  switch (h->sub_state) {
    case 0: case 4: case 10: return false;
    case 1: human_idle(h); break;
    case 3: human_glide(h); break;
    case 7: human_turn_on_spot(h); break;
    case 8: human_shake(h); break;
    case 9: human_caught_anim(h); break;
    case 11: human_carried(h); break;
    case 12: human_fall(h); break;
    case 13: human_die(h); break;
    case 15: human_cocooned(h); break;
    case 17: human_wait_at_shore(h); break;
    case 18: if (obj_decides()) human_state_set(h, 19); break;
    case 19: human_ride_raft(h); break;
    case 20: human_leave_raft(h); break;
    default: break;
  }
  return true;
}
