// The particle cloud.
#include "game/objects/particle_cloud.h"

#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/level_load.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "zt/core/builder.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/matrix_stack.h"
#include "zt/core/raster.h"
#include "zt/core/vertex.h"

// Keeps a fixed pool of particles and draws the ones an owner asks for. Positions live in the
// vertices of one clump, while velocity, colour and life sit in arrays under the same number.
// Spawning sets a particle's bit in both the shared allocation mask and the owner's mask, and
// ageing or freeing clears it in both. Rendering lends the owner's mask to the clump as user data;
// the callback for the screen depth then locks the raster and stores the blocks. The cloud must be
// built before rendering has an effect.
ParticleCloud particle_cloud;

namespace {

// The lowest clear bit of a word that is not all ones.
int32_t lowest_clear(uint32_t word) {
  int32_t bit = 0;
  while (word & (1u << bit)) ++bit;
  // Bits are tried from the bottom up: the word 0b1011 gives 2.
  return bit;
}

ZtVector* particle_position(int32_t k) {
  // Library vertices count from 1, hence k + 1. The result points into the clump, so writing
  // through it moves the particle.
  ZtVertex* v = ZtClumpGetVertexPtr(particle_cloud.clump, k + 1);
  return v ? &v->position : nullptr;
}

template <bool kFading>
void update_owner(uint32_t* owner, float acceleration) {
  float dt = game_clock.dt;
  for (int32_t w = 0; w < kParticleMaskWords; ++w) {
    // Works on a copy of the word, so clearing an expired bit in owner[w] does not disturb the
    // walk.
    uint32_t bits = owner[w];
    while (bits) {
      int32_t b = __builtin_ctz(bits);
      // Drops the lowest set bit: 0b0110 becomes 0b0100, leaving the next particle for the next
      // pass.
      bits &= bits - 1;
      int32_t k = 32 * w + b;
      ZtVector& vel = particle_cloud.velocity[k];
      if (ZtVector* p = particle_position(k)) {
        p->x += vel.x * dt;
        p->y += vel.y * dt;
        p->z += vel.z * dt;
      }
      // Added after the move, so the changed velocity first shows in the next update.
      vel.y += acceleration;
      float& life = particle_cloud.life[k];
      life -= dt;
      if (life < 0.0f) {
        // Both masks must lose the bit together. A bit left with the owner would keep moving a
        // particle that a later spawn may give to someone else.
        particle_cloud.allocation[w] &= ~(1u << b);
        owner[w] &= ~(1u << b);
      } else if (kFading) {
        // The tighter limit is tested first: life 4 gives dark grey, 6 gives orange, and 8 keeps
        // the spawn colour.
        if (life < 5.0f)
          particle_cloud.colour[k] = standard_colours.dark_grey;
        else if (life < 7.0f)
          particle_cloud.colour[k] = standard_colours.orange;
      }
    }
  }
}

// A block of `size` pixels square whose first column and line are given;
// the columns are kept inside the raster's [0, width).
template <typename Pixel>
void store_block(Pixel* row, int32_t stride, int32_t x, int32_t size, int32_t width, Pixel colour) {
  if (x < 0) x = 0;
  // With width 320 and size 3, column 319 becomes 317. A raster narrower than the block makes x
  // negative here, and nothing is stored.
  if (x > width - size) x = width - size;
  if (x < 0) return;
  for (int32_t j = 0; j < size; ++j, row += stride)
    for (int32_t i = 0; i < size; ++i) row[x + i] = colour;
}

template <typename Pixel>
void draw_points(ZtClump* clump, Pixel* pixels, int32_t stride, int32_t width, int32_t lines) {
  // The mask that particles_render attached just before the clump was rendered.
  const uint32_t* owner = reinterpret_cast<const uint32_t*>(ZtClumpGetUserData(clump));
  if (!owner || !pixels) return;
  for (int32_t w = 0; w < kParticleMaskWords; ++w) {
    uint32_t bits = owner[w];
    while (bits) {
      int32_t k = 32 * w + __builtin_ctz(bits);
      bits &= bits - 1;
      const ZtVertex* v = ZtClumpGetVertexPtr(clump, k + 1);
      // Outcode bits mark a vertex outside the view volume, so its point is skipped.
      if (!v || (v->flags & kZtOutcodeMask) != 0) continue;
      // Screen coordinates are 16.16 fixed point; the shift leaves whole pixels.
      int32_t y = v->screenY >> 16;
      // Two spare lines at top and bottom keep the 3x3 block, which covers y - 1 to y + 1, inside
      // the view.
      if (y < 2 || y >= lines - 2) continue;
      int32_t x = v->screenX >> 16;
      // Nearer points get larger blocks: depth up to about 0.267 gives 3x3, up to about 0.533
      // gives 2x2, and beyond that one pixel.
      float s = v->cameraPosition.z * 3.75f;
      Pixel colour = static_cast<Pixel>(particle_cloud.colour[k]);
      if (s > 2.0f) {
        // store_block shifts its columns into range, but the single pixel is written directly and
        // needs its own column test.
        if (x >= 0 && x < width) pixels[y * stride + x] = colour;
      } else if (s <= 1.0f) {
        store_block(pixels + (y - 1) * stride, stride, x - 1, 3, width, colour);
      } else {
        store_block(pixels + y * stride, stride, x, 2, width, colour);
      }
    }
  }
}

ZtRaster* current_raster() {
  // The camera now rendering comes first; the main screen camera is the fallback when none is
  // current.
  ZtCamera* camera = zt_globals ? zt_globals->currentCamera : nullptr;
  if (!camera) camera = screen_info.camera;
  return camera ? ZtCameraGetRaster(camera) : nullptr;
}

void draw_locked(ZtClump* clump, int32_t bytes_per_pixel) {
  ZtRaster* raster = current_raster();
  if (!raster) return;
  uint8_t* pixels = raster_lock_pixels(raster);
  if (pixels) {
    // The view may be shorter than the raster, and the smaller height wins so that no line past
    // either is written.
    int32_t lines = view_rect.height > 0 ? view_rect.height : ZtRasterGetHeight(raster);
    if (lines > ZtRasterGetHeight(raster)) lines = ZtRasterGetHeight(raster);
    particles_draw_into(clump, pixels, ZtRasterGetStride(raster) / bytes_per_pixel, ZtRasterGetWidth(raster),
                        lines, bytes_per_pixel);
  }
  // Runs even when the lock gave no pixels.
  raster_unlock_pixels(raster);
}

}  // namespace

int32_t particles_cloud_build() {
  // A repeated build first releases the earlier clump.
  particles_cloud_destroy();
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildHints(0);
  // The vertices cycle through the eight corners of a box from -32 to 96 on each axis; i = 5 gives
  // (-32, 96, -32). Spawning later overwrites these positions.
  for (int32_t i = 0; i < kParticleCount; ++i)
    ZtBuildVertex(i & 1 ? -32.0f : 96.0f, i & 2 ? -32.0f : 96.0f, i & 4 ? -32.0f : 96.0f);
  ZtBuildTriangle(1, 2, 3);
  ZtClump* clump = nullptr;
  ZtClumpEnd(&clump);
  ZtModelEnd();
  // The build's stack levels go back to their pools: a type init leaves
  // nothing behind but the clump.
  zt_material_stack_trim();
  zt_matrix_stack_trim(zt_modelling_stack());
  zt_matrix_stack_trim(zt_joint_stack());
  particle_cloud.clump = clump;
  if (clump) ZtClumpSetRenderCallback(clump, screen_info.depth == 8 ? particles_draw8 : particles_draw16);
  for (uint32_t& w : particle_cloud.allocation) w = 0;
  return clump ? 1 : 0;
}

void particles_cloud_destroy() {
  if (particle_cloud.clump) ZtClumpDestroy(particle_cloud.clump);
  particle_cloud.clump = nullptr;
}

void particles_spawn(uint32_t* owner, ZtVector* point, int32_t count, int32_t kind, int32_t colour) {
  for (int32_t n = 0; n < count; ++n) {
    // Skips full words, so lowest_clear is handed a word with a free bit, as it requires.
    int32_t w = 0;
    while (w < kParticleMaskWords && particle_cloud.allocation[w] == 0xFFFFFFFFu) ++w;
    if (w == kParticleMaskWords) return;
    int32_t b = lowest_clear(particle_cloud.allocation[w]);
    int32_t k = 32 * w + b;
    particle_cloud.allocation[w] |= 1u << b;
    owner[w] |= 1u << b;
    ZtVector& vel = particle_cloud.velocity[k];
    float& life = particle_cloud.life[k];
    if (kind == kParticleBurst) {
      vel.x = rand_unit() * 0.02f - 0.01f;
      vel.y = rand_unit() * 0.02f - 0.01f;
      vel.z = rand_unit() * 0.02f - 0.01f;
      life = rand_unit() * 3.0f + 6.0f;
    } else if (kind == kParticleStill) {
      point->x += rand_unit() * 0.02f - 0.01f;
      point->y += rand_unit() * 0.02f - 0.01f;
      point->z += rand_unit() * 0.02f - 0.01f;
      vel = {0.0f, 0.0f, 0.0f};
      life = rand_unit() * 3.0f + 9.0f;
    } else if (kind == kParticleRising) {
      vel = {0.0f, rand_unit() * 0.005f + 0.01f, 0.0f};
      life = rand_unit() * 2.0f + 1.0f;
    }
    if (ZtVector* p = particle_position(k)) *p = *point;
    particle_cloud.colour[k] = colour;
  }
}

void particles_update(uint32_t* owner, float acceleration) { update_owner<false>(owner, acceleration); }

void particles_update_fading(uint32_t* owner, float acceleration) { update_owner<true>(owner, acceleration); }

void particles_free_all(uint32_t* owner) {
  for (int32_t w = 0; w < kParticleMaskWords; ++w) {
    // Only the owner's bits leave the shared mask; particles of other owners stay allocated.
    particle_cloud.allocation[w] &= ~owner[w];
    owner[w] = 0;
  }
}

void particles_render(uint32_t* owner) {
  if (!particle_cloud.clump) return;
  // Set anew for each render, which lets one clump serve several owners in turn.
  ZtClumpSetUserData(particle_cloud.clump, reinterpret_cast<ZtUserData>(owner));
  ZtClumpRender(particle_cloud.clump);
}

void particles_draw8(ZtClump* clump) { draw_locked(clump, 1); }

void particles_draw16(ZtClump* clump) { draw_locked(clump, 2); }

void particles_draw_into(ZtClump* clump, void* pixels, int32_t stride, int32_t width, int32_t lines,
                         int32_t bytes_per_pixel) {
  if (bytes_per_pixel == 1)
    draw_points(clump, static_cast<uint8_t*>(pixels), stride, width, lines);
  else
    draw_points(clump, static_cast<uint16_t*>(pixels), stride, width, lines);
}
