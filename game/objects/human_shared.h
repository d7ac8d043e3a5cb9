// Steps the human's files share: positions and flat distances, the home
// beacon, the follower flags, the spoken lines and the host test.
#pragma once

#include <cstdint>

#include "game/objects/human.h"

ZtVector human_pos(const GameObject* object);
void human_put(GameObject* object, const ZtVector& position);
// Squared horizontal distance from a to b (x and z wrapped).
float human_points_d2(const ZtVector& a, const ZtVector& b);
GameObject* human_beacon(const Human* human);
int32_t human_beacon_state(const Human* human);
// The target, none while the led mark stands there.
GameObject* human_goal(const Human* human);
// A human record in a sub-state that others may go for (not 0, 4, 11, 13, 15, 16).
bool human_usable(const GameObject* object);
bool human_alarmed(const Human* human);
// A spoken line or sound at the human, priority 32, when sound is on.
void human_say(Human* human, int32_t sound);
bool human_hosting();
// The held and loose flags of a follower (a human or a pickup).
void human_follower_flags(GameObject* follower, int32_t held, int32_t loose);
bool human_follower_held(const GameObject* follower);
void human_turn_to_destination(Human* human);
void human_release_turret(Human* human);
// The ground-support field of the header (the human's own carrier field
// hides it).
inline GameObject*& human_support(Human* human) { return static_cast<GameObject*>(human)->carrier; }
// The map cell under a point and its terrain type (0..3).
MapCell* human_cell_at(const ZtVector& point);
int32_t human_terrain_at(const ZtVector& point);
// The first link of a node from a slot upward (modulo 4); none for a node
// without links.
CityNode* human_link_from(CityNode* node, uint32_t start);
// The frame shown jumps to the end frame of the running range.
void human_anim_finish(Human* human);
