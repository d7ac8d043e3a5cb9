// Waterfall: animated water running down a strip of cells.
#include "game/creatures/waterfall.h"

#include <cstdlib>

#include "game/core/game_frame.h"
#include "game/core/level_load.h"
#include "game/core/proctex.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/type_frame.h"
#include "zt/core/builder.h"
#include "zt/core/clump.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/texture.h"

namespace {

ZtTexture* water_texture = nullptr;
int32_t use_count = 0;

Waterfall* fall_of(GameObject* object) { return static_cast<Waterfall*>(object); }

float height_at(float x, float z) {
  ZtVector p{x, 0.0f, z};
  terrain_snap(&p);
  return p.y;
}

void load_set(int32_t, int32_t load) {
  if (load) {
    ZtRaster* raster = ZtRasterCreate(kWaterTextureSize, kWaterTextureSize);
    water_texture = raster ? ZtTextureCreateFromRaster(raster) : nullptr;
    if (raster && !water_texture) ZtRasterDestroy(raster);
    if (water_texture) {
      ProcTexture* p = proctex_create(raster, ProcRect{0, 0, kWaterTextureSize, kWaterTextureSize}, kProcWater);
      // The raster's pixels start as the procedural texture's first picture
      // (a new raster's pixels are not cleared). A full list leaves the water
      // still rather than the record lost.
      if (p) proctex_blit(p);
      if (p && proctex_list_append(p) < 0) proctex_free(p);
    }
    sound_effect_load("wfall1.sb", kWaterfallSound, game_settings.effects_volume, 11025, 1, 64, 0);
    return;
  }
  if (water_texture) {
    proctex_remove(ZtTextureGetRaster(water_texture));
    ZtTextureDestroy(water_texture);
  }
  water_texture = nullptr;
  if (session.sound_on) sound_unload(kWaterfallSound);
}

// Shows the cell (from state 0): its model, hook, cell link and sound. A
// cell outside the map is not placed.
void show(Waterfall* w) {
  if (w->cell_x < 0 || w->cell_x > 63 || w->cell_z < 0 || w->cell_z > 63) {
    w->state = 0;
    return;
  }
  ModelTable* table = static_cast<ModelTable*>(std::calloc(1, sizeof(ModelTable)));
  if (!table) return;
  ZtClump* clump = waterfall_model_build(w);
  if (clump && game_scene) ZtSceneAddClump(game_scene, clump);
  table->clumps[0] = table->clumps[1] = table->clumps[2] = clump;
  w->models = table;
  w->handlers.pre_render = waterfall_pre_render;
  obj_relink_cell(w);
  w->state = 1;
  if (session.sound_on) sound_event_play(kWaterfallSound, 5, reinterpret_cast<const ZtVector*>(w->frame->pos));
}

// Removes what show made (the looping sound stops with the level).
void hide(Waterfall* w) {
  cell_unlink_object(w->cell, w);
  w->handlers.pre_render = nullptr;
  if (w->models) {
    ZtClump* clump = w->models->clumps[0];
    if (clump) {
      if (ZtClumpGetScene(clump) && ZtClumpGetScene(clump) != ZtSceneGetDefault()) ZtSceneRemoveClump(clump);
      ZtClumpDestroy(clump);
    }
    std::free(w->models);
  }
  w->models = nullptr;
  w->state = 0;
}

}  // namespace

ZtTexture* waterfall_water_texture() { return water_texture; }

int32_t waterfall_geometry_load(uint32_t wanted1, uint32_t wanted2, int32_t load) {
  return geometry_sets_step(kGeometryWaterfalls, wanted1, wanted2, load, load_set);
}

int32_t waterfall_pre_render(GameObject*, int32_t) {
  if (water_texture) proctex_mark_visible(ZtTextureGetRaster(water_texture));
  return 1;
}

ZtClump* waterfall_model_build(GameObject* object) {
  Waterfall* w = fall_of(object);
  const float x = static_cast<float>(w->cell_x), z = static_cast<float>(w->cell_z);
  // A group without a size counts as one cell (its band is the whole height).
  const float s = 1.0f / static_cast<float>(w->segment_count > 0 ? w->segment_count : 1);
  const float v0 = static_cast<float>(w->segment_index) * s;
  const float h00 = height_at(x, z);
  ZtMatrixTranslate(w->frame, x, h00, z, kZtCombineReplace);
  const float h10 = height_at(x + 1.0f, z), h11 = height_at(x + 1.0f, z + 1.0f), h01 = height_at(x, z + 1.0f);
  // Only the right half of the texture is used; its direction follows the
  // slope across the cell's diagonal.
  const bool uphill = h11 > h00;
  const float u0 = uphill ? 0.5f : 1.0f, u1 = uphill ? 1.0f : 0.5f;
  ZtClump* clump = nullptr;
  ZtModelBegin();
  ZtClumpBegin();
  ZtBuildGeometrySampling(kZtGeometrySolid);
  ZtBuildHints(0);
  ZtBuildSurface(0.8f, 0.0f, 0.0f);
  ZtMaterialSetTexture(ZtMaterialStackMakePrivate(), water_texture);
  ZtBuildLightSampling(kZtLightFacet);
  const float uv[4][2] = {{u0, v0}, {u0, v0 + s}, {u1, v0 + s}, {u1, v0}};
  ZtBuildVertexExt(0.0f, 0.0f, 0.0f, uv[0], nullptr);
  ZtBuildVertexExt(1.0f, h10 - h00, 0.0f, uv[1], nullptr);
  ZtBuildVertexExt(1.0f, h11 - h00, 1.0f, uv[2], nullptr);
  ZtBuildVertexExt(0.0f, h01 - h00, 1.0f, uv[3], nullptr);
  ZtBuildTriangle(3, 2, 1);
  ZtBuildTriangle(4, 3, 1);
  ZtClumpEnd(&clump);
  ZtModelEnd();
  model_build_stacks_trim();
  return clump;
}

void waterfall_pool_init(GameObject* object) {
  obj_type_pool_init(object, &use_count,
                     {nullptr, waterfall_state_set, waterfall_update, waterfall_reset, waterfall_destroy,
                      waterfall_killed, nullptr, nullptr});
}

void waterfall_state_set(GameObject* object, int32_t) {
  Waterfall* w = fall_of(object);
  if (w->state == 0)
    show(w);
  else
    hide(w);
  obj_state_entered(object, w->state);
}

void waterfall_set_state(GameObject* object, int32_t state) { waterfall_state_set(object, state); }

void waterfall_update(GameObject*) {}

void waterfall_reset(GameObject* object) {
  Waterfall* w = fall_of(object);
  // A cell still shown from the last level is removed first: the reset
  // runs at every level load, not only when the world changes.
  if (w->models) hide(w);
  obj_type_reset(object, kTypeWaterfall);
  ZtMatrixTranslate(object->frame, 0.0f, 0.0f, 0.0f, kZtCombineReplace);
  object->speed = 0.0f;
  object->models = nullptr;
  object->handlers.pre_render = nullptr;
  w->state = 0;
  w->cell_x = w->cell_z = 0;
  w->segment_count = w->segment_index = 0;
}

void waterfall_destroy(GameObject* object) {
  Waterfall* w = fall_of(object);
  if (w->models) hide(w);
  obj_type_destroy(object, &use_count);
}

void waterfall_killed(GameObject*) {}

int32_t waterfall_serialize(GameObject* object, ZtStream* file, int32_t writing) {
  Waterfall* w = fall_of(object);
  const Waterfall before = *w;
  obj_links_serialize(object, file, writing);
  ObjSave s{file, writing, true};
  obj_save_i32(&s, &w->state);
  obj_save_i32(&s, &w->cell_x);
  obj_save_i32(&s, &w->cell_z);
  obj_save_i32(&s, &w->segment_count);
  obj_save_i32(&s, &w->segment_index);
  if (!writing) {
    // The show and remove steps themselves, not the toggle: the state word
    // already holds the value read.
    if (w->state != 0 && w->state != 1) w->state = 0;
    if (w->segment_index < 0 || (w->segment_count > 0 && w->segment_index >= w->segment_count)) w->state = 0;
    // A model of another cell is built anew.
    const bool moved = w->cell_x != before.cell_x || w->cell_z != before.cell_z ||
                       w->segment_count != before.segment_count || w->segment_index != before.segment_index;
    if (w->state == 1 && w->models && moved) {
      hide(w);
      w->state = 1;
    }
    if (w->state == 1 && !w->models) {
      w->state = 0;
      show(w);
    } else if (w->state == 0 && w->models) {
      hide(w);
    }
  }
  return 0;
}
