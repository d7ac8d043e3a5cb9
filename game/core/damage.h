// Collision response and damage: what a contact between a mover and the
// object it touches does, by the types of both (shots damage and score,
// craft bounce, movers are pushed out of structures, rams hurt craft,
// people are knocked down), and the one way a player craft takes damage.
#pragma once

#include <cstdint>

struct GameObject;
struct PlayerCraft;
struct ZtMatrix;
struct ZtVector;

// A projectile's damage: doubled at difficulty 0 for a player's shot.
int32_t projectile_damage(const GameObject* projectile);
// hit_points less projectile_damage.
int32_t projectile_damage_apply(int32_t hit_points, const GameObject* projectile);
// The response of mover a to touching b. points: count points of a in its own
// frame (null for projectiles); previous: a's frame before this frame's move.
void obj_collision_respond(GameObject* a, GameObject* b, const ZtVector* points, int32_t count,
                           const ZtMatrix* previous);
// Damages craft p by amount (difficulty and state factors, flash, impulse,
// kill). impulse, when not null, is scaled in place.
void player_damage(PlayerCraft* p, GameObject* attacker, float amount, ZtVector* impulse);
