// Human: the people of the cities and tribes, rescued by the player craft.
//
// A human is driven by its behaviour (the mode word, 0..8: what it wants)
// and its sub-state (the state word, 0..21: what its body does now). Every
// behaviour has its own update handler over the shared sub-state steps.
// People walk their city's road graph toward their target, lead pickups and
// other people in a line, fight, fall ill, ride rafts, vehicles and gliders,
// and board the player craft that calls them.
//
// Times are game clock values in time units (12 a second); distances are
// world units on the wrapping 64-unit world, "horizontal" meaning x and z
// with both differences wrapped into [-32, 32).
#pragma once

#include <cstdint>

#include "game/core/game_frame.h"
#include "game/core/objects.h"
#include "game/core/object_type.h"
#include "game/net/net.h"
#include "game/objects/human_record.h"

struct City;
struct CityNode;
struct Tribe;
struct ZtClump;
struct ZtPolygon;

// The model sets: the same clump in all three level-of-detail entries.
constexpr int32_t kHumanWalkFrames = 168;
constexpr int32_t kHumanWalkVertices = 120;
constexpr int32_t kHumanCocoonFrames = 4;
constexpr int32_t kHumanCocoonVertices = 12;
constexpr int32_t kHumanGroupSize = 30;
struct HumanTypeState {
  ModelTable walking, glider, cocoon, frozen;
  // Polygon groups by tag hundreds 100..499, each null-ended; the frozen
  // model's random half.
  ZtPolygon* groups[4][kHumanGroupSize + 1];
  ZtPolygon* frozen_group[kHumanGroupSize + 1];
  ZtVector walk[kHumanWalkFrames * kHumanWalkVertices];
  ZtVector cocoon_frames[kHumanCocoonFrames * kHumanCocoonVertices];
  bool walk_ready;    // read, and the model has a frame's vertices
  bool cocoon_ready;
  struct ZtTexture* texture;  // "MANMAP3"
};
extern HumanTypeState human_type;

// The human nearest the local craft this frame and its squared distance
// (nearest_human, nearest_human_d2) are the game screen's (game_frame.h).

// Type module (record, models, render hooks, animation, reset, killed).
void human_pool_init(GameObject* object);
void human_reset(GameObject* object);
void human_destroy(GameObject* object);
void human_killed(GameObject* object);
int32_t human_pre_render(GameObject* object, int32_t flag);
void human_post_render(GameObject* object);
void human_render_flat(ZtClump* clump);
ZtPolygon* human_polys_by_tag(ZtPolygon* polygon);
ZtPolygon* human_polys_random_half(ZtPolygon* polygon);
int32_t human_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load);
// Loads (1) or frees (0) model set 0..3 (walking, glider, cocoon, frozen)
// from the data stream standing in its section.
void human_set_load(int32_t set, int32_t load);
// Frame shown for the running range; the whole cycles run.
int32_t human_anim_step(Human* human);
// Starts a range once the running one has shown its end frame; 1 when the
// range runs (or already contains the frame shown).
int32_t human_anim_set(Human* human, int32_t first, int32_t last, int32_t direction, float speed);
void human_move_forward(Human* human);
float human_ground_height(Human* human);
void human_nearest_update(Human* human);
// A craft's pick-up call for the human offered to it (nearest_human): on
// the deciding machine the human is summoned, on a client a kind-5
// message asks the host; nearest_human is cleared either way.
void human_summon(GameObject* craft);

// Modes and sub-states.
void human_behaviour_set(GameObject* object, int32_t behaviour, int32_t argument);
void human_state_set(GameObject* object, int32_t sub_state);
// Older names of the two slots.
inline void human_set_mode(GameObject* o, int32_t m, int32_t a) { human_behaviour_set(o, m, a); }
inline void human_set_state(GameObject* o, int32_t s) { human_state_set(o, s); }
void human_release_links(Human* human);
void human_followers_update(Human* leader);
void human_idle(Human* human);
void human_glide(Human* human);
void human_turn_on_spot(Human* human);
void human_shake(Human* human);
void human_carried(Human* human);
void human_fall(Human* human);
void human_die(Human* human);
void human_cocooned(Human* human);
void human_wait_at_shore(Human* human);
void human_ride_raft(Human* human);
void human_leave_raft(Human* human);
void human_caught_anim(Human* human);
void human_board_raft_request(Human* human);
// The shared step of the sub-state; false when the handler's frame ends
// at once (sub-states 0, 4 and 10).
bool human_shared_step(Human* human);

// Walking, routing and searches.
int32_t human_walk(Human* human, float tolerance);
// The straight-path test's state: blocked first, then the two ends.
struct HumanPathTest {
  int32_t blocked;
  ZtVector from, to;
};
int32_t human_path_cell_blocked(MapCell* cell, int32_t column, int32_t row, void* test);
void human_node_set(Human* human, CityNode* node);
void human_node_reached(Human* human);
Tribe* tribe_at_beacon(const ZtVector* point, int32_t carried);
int32_t human_in_home_beacon(const Human* human, const ZtVector* point);
float human_rate_candidate(Human* human, GameObject* candidate, int32_t home_circle, float best,
                           GameObject** best_object);
GameObject* human_find_ride(Human* human, int32_t home_circle);
GameObject* human_find_bomb_part(Human* human, int32_t home_circle);
GameObject* human_find_turret_near_target(Human* human, int32_t home_circle);
GameObject* human_find_pickup(Human* human, int32_t home_circle);
GameObject* human_find_enemy(Human* human, int32_t home_circle);
GameObject* human_find_serum(Human* human, int32_t home_circle);
GameObject* human_find_human(Human* human, int32_t home_circle, int32_t same_tribe, int32_t wanderers_only,
                             int32_t first_found);
// The index of a city's node, 255 for none.
uint8_t human_node_index(const City* city, const CityNode* node);
// Squared horizontal distance (x and z wrapped), and its square root.
float human_flat_d2(const GameObject* a, const GameObject* b);
// The behaviour of the human's kind: 0 townsfolk, 1 armed, 4 infected.
int32_t human_kind_behaviour(const Human* human);

// Behaviours.
void human_update_gatherer(GameObject* object);
void human_update_fighter(GameObject* object);
void human_update_wanderer(GameObject* object);
void human_update_homeward(GameObject* object);
void human_update_infected(GameObject* object);
void human_update_summoned(GameObject* object);
void human_update_seeking_cure(GameObject* object);
void human_update_hoops(GameObject* object);
void human_update_bombmaker(GameObject* object);
void human_twitch(Human* human);
int32_t human_hoop_passed(Human* human, GameObject* hoop);
// The update handler of a behaviour; obj_handler_none outside 0..8.
void (*human_behaviour_handler(int32_t behaviour))(GameObject*);

// Message and saved record.
void human_net_send(GameObject* object, int32_t kind, int32_t argument1, int32_t argument2,
    uint32_t state_flags, uint32_t field_mask);
void human_net_recv(const uint8_t* body, int32_t kind, int32_t index);
int32_t human_serialize(GameObject* object, ZtStream* file, int32_t writing);
// Sends a kind-0 message with a field mask when this machine hosts a
// network game.
void human_net_fields(Human* human, uint32_t field_mask, uint32_t state_flags = 0);
// The model table and groups of a sub-state (none for the hidden ones).
void human_models_for_state(Human* human, int32_t sub_state);

// The human row.
inline constexpr ObjectType human_row = {
    .name = "human",
    .mask = kTypeHuman,
    .pool = human_pool,
    .count = kHumanPoolSize,
    .stride = sizeof(Human),
    .state_word = kStateWordSecond,
    .handlers =
        {
            .set_mode = human_behaviour_set,
            .set_state = human_state_set,
            .update = obj_handler_none,
            .reset = human_reset,
            .destroy = human_destroy,
            .killed = human_killed,
            .pre_render = human_pre_render,
            .post_render = nullptr,
        },
    .pool_init = human_pool_init,
    .geometry_load = human_geometry_load,
    .serialize = human_serialize,
    .message = kNetHuman,
    .send = human_net_send,
    .receive = human_net_recv,
    .strength = nullptr,
    .flags = kObjectTypeMessagesFromStart | kObjectTypeStreamOnAtOnce,
};
