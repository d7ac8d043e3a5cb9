// The particle cloud: 256 points shared by every owner of sparks, smoke and
// track dust (the player craft and projectiles). The points are the vertices
// of one procedural clump (vertex k + 1 is particle k), so the library
// transforms and clips them like any model; the clump's render callback then
// stores each visible point straight into the camera's raster as a 1x1, 2x2
// or 3x3 block chosen by its camera depth. An owner keeps a 256-bit mask of
// its particles (8 words, bit j of word i is particle 32 i + j).
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct ZtClump;

constexpr int32_t kParticleCount = 256;
constexpr int32_t kParticleMaskWords = 8;

struct ParticleCloud {
  ZtClump* clump;                          // null until built
  uint32_t allocation[kParticleMaskWords];  // particles in use
  ZtVector velocity[kParticleCount];       // world units per time unit
  int32_t colour[kParticleCount];          // device pixel value
  float life[kParticleCount];              // time units left
};
extern ParticleCloud particle_cloud;

// Spawn kinds.
enum : int32_t { kParticleBurst = 0, kParticleStill = 1, kParticleRising = 2 };

// Builds the cloud's clump (256 vertices, one triangle), installs the render
// callback of the screen depth and clears the allocation mask; 1, or 0 when
// the clump cannot be built. Run by the projectile type init.
int32_t particles_cloud_build();
// Destroys the clump (projectile type release).
void particles_cloud_destroy();

// Starts up to `count` particles at the point with the kind's velocity and
// life; a kind-1 spawn moves the caller's point itself by each particle's
// jitter. Stops quietly when every particle is in use.
void particles_spawn(uint32_t* owner_mask, ZtVector* point, int32_t count, int32_t kind, int32_t colour);
// Moves and ages the owner's particles; `acceleration` (already times dt)
// is added to each vertical velocity. A life below 0 releases the particle.
void particles_update(uint32_t* owner_mask, float acceleration);
// The same, recolouring the survivors: dark grey below 5 time units of life,
// orange below 7.
void particles_update_fading(uint32_t* owner_mask, float acceleration);
// Releases every particle of the owner.
void particles_free_all(uint32_t* owner_mask);
// Draws the owner's particles (the mask is the clump's user data while the
// clump renders).
void particles_render(uint32_t* owner_mask);
// The render callbacks at 8 and 16 bits per pixel.
void particles_draw8(ZtClump* clump);
void particles_draw16(ZtClump* clump);
// The draw of either depth into a locked raster: `pixels` and `stride` in
// pixels, `width` the columns of the raster, `lines` the 3D view's height.
void particles_draw_into(ZtClump* clump, void* pixels, int32_t stride, int32_t width, int32_t lines,
                         int32_t bytes_per_pixel);
