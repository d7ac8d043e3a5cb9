// Turret mounts: the gun turrets the ground bosses carry above their body.
// A mount is a heap record owned by its boss, made from one of three fixed
// definitions. It turns its base about the owner's up axis (yaw), tilts its
// gun about the base's right axis (pitch) toward the target its tracker
// chooses, fires in bursts of four, and draws its three parts before or
// after the body in the order the camera needs (the view has no depth
// buffer).
#pragma once

#include <cstdint>

#include "game/core/objects.h"
#include "game/creatures/target_tracker.h"

struct ZtMatrix;
struct ZtStream;

struct TurretDef {
  ModelTable* base_models;   // turns with the yaw frame
  ModelTable* left_models;   // gun part on the negative side of the yaw frame's right axis
  ModelTable* right_models;  // gun part on the positive side
  float yaw_pivot_height;    // along the owner's up axis
  float pitch_pivot_height;  // along the yaw frame's up axis
  float turn_rate;           // the aim moves min(turn rate x dt, 1) of the way each update
  uint32_t yaw_fixed;        // non-zero: the base keeps the owner's axes
  uint32_t pitch_fixed;      // non-zero: the gun keeps the yaw frame's axes
  uint32_t target_class_mask;
  TargetFilter target_filter;
  float fire_interval;       // seconds (x 12 into time units)
  float max_range_sq;
  float shot_speed;
  float shot_life;           // time units
  int32_t shot_damage;
  int32_t shot_kind;
  uint32_t shot_hit_mask;
};

// The three definitions: A (boss variant 2), B (variant 1), C (variant 3).
extern const TurretDef turret_def_a;
extern const TurretDef turret_def_b;
extern const TurretDef turret_def_c;

constexpr uint16_t kTurretTag = 0x534D;
constexpr int32_t kTurretRecordSize = 76;
// Projectile kind of every turret shot.
constexpr int32_t kTurretShotKind = 30;

struct TurretMount {
  uint16_t tag;  // kTurretTag while the record is a live mount
  GameObject* owner;
  TurretDef definition;
  TargetTrackerDef tracker_definition;
  float next_fire_time;  // game clock before which it does not fire
  int32_t shot_count;
  float yaw_x, yaw_z;    // horizontal aim in the owner's frame, unit length; starts (0, 1)
  float pitch;           // height gained per unit of horizontal distance
  ZtMatrix* yaw_frame;   // world frame of the base part
  ZtMatrix* pitch_frame; // world frame of the gun parts; its forward row is the barrel
  uint32_t frames_valid; // the two frames match the owner and the aim
  TargetTracker tracker;
};

// A new mount for the owner, or null (nothing left allocated) when memory
// or a matrix cannot be had.
TurretMount* turret_create(GameObject* owner, const TurretDef* definition);
// 0 for null or a record without the tag; else frees the frames and the
// record and answers 1.
int32_t turret_destroy(TurretMount* mount);
// Rebuilds the yaw and pitch frames when they are not valid.
void turret_frames_update(TurretMount* mount);
// One update: track, aim, and fire when a shot is due and the line of fire
// is clear. A non-zero owner_moved invalidates the frames first.
void turret_aim_fire(TurretMount* mount, int32_t owner_moved);
// Draws the parts: phase 0 before the owner's body, 2 after it.
void turret_parts_show(TurretMount* mount, int32_t phase, int32_t lod);
GameObject* turret_target_get(TurretMount* mount);
// The current target stays chosen for 180 more time units.
void turret_research_delay(TurretMount* mount);
// The 76-byte saved record; reading invalidates the frames. 0.
int32_t turret_serialize(TurretMount* mount, ZtStream* file, int32_t writing);
// 1/sqrt(x) for x > 0, else 1,000,000: the aim's scaling rule.
float turret_inverse_length(float x);

// Test hook: called for each part drawn (models, matrix) in drawing order.
extern void (*turret_draw_trace)(const ModelTable* models, const ZtMatrix* frame);
