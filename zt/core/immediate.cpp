// Immediate-mode drawing of triangles and lines.

#include "zt/core/immediate.h"

#include <cstring>

#include "zt/core/camera.h"
#include "zt/core/clip.h"
#include "zt/core/clump.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/core/raster.h"
#include "zt/core/render.h"

namespace {

// The polygon header of a record, with its vertex count and the vertex
// pointers aimed at the record's own slots.
ZtPolygon* slots_polygon(ZtImmRecord* record, int32_t count) {
  ZtPolygon* polygon = record->polygon();
  polygon->vertexCount = static_cast<uint8_t>(count);
  for (int32_t i = 0; i < count; ++i) polygon->vertices[i] = &record->vertices[i];
  return polygon;
}

// Aims the polygon's vertex pointers at the vertices of the clump being
// rendered that the record's slots name (1..N user vertices, -7..0 the box
// corners). False when there is no such clump or a number is out of range:
// nothing is drawn then.
bool index_polygon(ZtImmRecord* record, int32_t count, ZtPolygon** out) {
  const ZtClump* clump = zt_globals->renderClump;
  if (!clump || !clump->vertices) return false;
  ZtVertexArray* array = clump->vertices;
  ZtPolygon* polygon = record->polygon();
  for (int32_t i = 0; i < count; ++i) {
    int64_t entry = int64_t{record->vertices[i].number} + (kZtVertexCorners - 1);
    if (entry < 0 || entry >= array->count) return false;
    polygon->vertices[i] = &array->entries[entry];
  }
  polygon->vertexCount = static_cast<uint8_t>(count);
  *out = polygon;
  return true;
}

// The material of the record, taken from the material stack on first use.
ZtMaterial* record_material(ZtImmRecord* record) {
  ZtPolygon* polygon = record->polygon();
  if (!polygon->material) polygon->material = ZtMaterialStackTop();
  return polygon->material;
}

bool two_sided(const ZtMaterial* material) { return (material->modes & kZtMaterialModeDouble) != 0; }

// The facing test and the renderer call of an unclipped triangle.
int32_t draw_facing(ZtRenderer renderer, ZtPolygon* polygon) {
  int32_t side = zt_polygon_faces_viewer(polygon) ? kZtSideFront : kZtSideBack;
  if (side == kZtSideBack && !two_sided(polygon->material)) return 0;
  return renderer(polygon, side);
}

// A triangle whose vertices carry outcodes: dropped when they share one,
// through the clip chain when any is set, else drawn after the facing test.
int32_t draw_outcoded(ZtRenderer renderer, ZtPolygon* polygon) {
  uint8_t all = kZtOutcodeMask, any = 0;
  for (int32_t i = 0; i < polygon->vertexCount; ++i) {
    all &= polygon->vertices[i]->flags;
    any |= polygon->vertices[i]->flags & kZtOutcodeMask;
  }
  if (all != 0) return 0;
  if (any != 0) {
    ZtClipStage first = zt_globals->renderFirstClipper;
    if (!first) return 0;
    zt_polygon_hook_set(renderer);
    return first(polygon);
  }
  return draw_facing(renderer, polygon);
}

// A line through the clip chain (the stages reject it when it lies wholly
// outside a plane).
void line_clipped(ZtRenderer renderer, ZtPolygon* polygon) {
  ZtClipStage first = zt_globals->renderFirstClipper;
  if (!first) return;
  zt_polygon_hook_set(renderer);
  first(polygon);
}

}  // namespace

ZtImmTriangle* ZtImmTriangleInit(ZtImmTriangle* triangle) {
  if (!triangle) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  // Everything is cleared, not only the words a draw reads, so that the
  // header words a clip stage copies (group leader, clump) are never stale.
  std::memset(static_cast<void*>(triangle), 0, sizeof(ZtImmTriangle));
  triangle->mode = kZtImmTransform;
  triangle->polygon()->vertexCount = 3;
  return triangle;
}

ZtImmLine* ZtImmLineInit(ZtImmLine* line) {
  if (!line) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  std::memset(static_cast<void*>(line), 0, sizeof(ZtImmLine));
  line->mode = kZtImmTransform;
  line->polygon()->vertexCount = 2;
  return line;
}

ZtImmPolygonRecord* zt_imm_polygon_init(ZtImmPolygonRecord* record) {
  std::memset(static_cast<void*>(record), 0, sizeof(ZtImmPolygonRecord));
  record->polygon()->vertexCount = 3;
  return record;
}

ZtMatrix* ZtImmBegin(ZtRect* rect) {
  ZtCamera* camera = zt_globals->currentCamera;
  if (!camera) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return nullptr;
  }
  ZtCameraUpdateMatrices(camera);
  camera->depthNear = camera->nearClip;
  camera->depthFar = camera->farClip;
  camera->depthScale = camera->ownDepthScale;

  zt_globals->renderBankB = 0;
  if (rect) {
    int32_t rasterWidth = camera->raster ? camera->raster->width : 0;
    int32_t rasterHeight = camera->raster ? camera->raster->height : 0;
    if (rect->x < 0) {
      rect->width += rect->x;
      rect->x = 0;
    }
    if (rect->y < 0) {
      rect->height += rect->y;
      rect->y = 0;
    }
    if (int64_t{rect->x} + rect->width > rasterWidth) rect->width = rasterWidth - rect->x;
    if (int64_t{rect->y} + rect->height > rasterHeight) rect->height = rasterHeight - rect->y;
    if (rect->width > 0 && rect->height > 0) {
      zt_globals->device.depthClearRect(rect);
      zt_globals->renderBankB = 1;
    }
  }

  zt_globals->renderFirstClipper = zt_clip_select(zt_clip_projection_step(camera), kZtClipAll);
  zt_globals->renderOutcode = kZtClipAll;
  zt_globals->renderTransform = &camera->viewMatrix;
  return &camera->viewMatrix;
}

void ZtImmEnd() {}

void ZtImmSetDepthRange(float nearZ, float farZ) {
  ZtCamera* camera = zt_globals->currentCamera;
  if (!camera) return;
  const float range[2] = {nearZ, farZ};
  zt_depth_range_set(camera, range);
}

int32_t ZtImmTriangleRender(ZtImmTriangle* triangle) {
  ZtCamera* camera = zt_globals->currentCamera;
  if (!triangle || !camera) return 0;
  ZtMaterial* material = record_material(triangle);
  if (!material || material->renderType >= static_cast<uint32_t>(kZtRenderTypeCount)) return 0;
  const ZtDevice& device = zt_globals->device;
  ZtRenderer renderer = (zt_globals->renderBankB && triangle->flags) ? device.depthRenderers[material->renderType]
                                                                      : device.renderers[material->renderType];
  switch (triangle->mode) {
    case kZtImmTransform: {
      // Without a begin or a render callback there is no transform.
      if (!zt_globals->renderTransform) return 0;
      ZtPolygon* polygon = slots_polygon(triangle, 3);
      if (zt_globals->renderOutcode != 0) {
        device.verticesProject(triangle->vertices, 3, zt_globals->renderTransform, camera, kZtProjectClipped);
        return draw_outcoded(renderer, polygon);
      }
      device.verticesProject(triangle->vertices, 3, zt_globals->renderTransform, camera, kZtProjectInside);
      return draw_facing(renderer, polygon);
    }
    case kZtImmScreen: {
      ZtPolygon* polygon = slots_polygon(triangle, 3);
      for (ZtVertex& v : triangle->vertices) v.flags = 0;
      return draw_facing(renderer, polygon);
    }
    case kZtImmIndex: {
      ZtPolygon* polygon = nullptr;
      if (!index_polygon(triangle, 3, &polygon)) return 0;
      if (zt_globals->renderOutcode != 0) return draw_outcoded(renderer, polygon);
      return draw_facing(renderer, polygon);
    }
    default:
      return 0;
  }
}

ZtMaterial* ZtImmLineRender(ZtImmLine* line) {
  ZtCamera* camera = zt_globals->currentCamera;
  if (!line) return nullptr;
  ZtMaterial* material = record_material(line);
  if (!material || !camera) return material;
  // Drawn from either side: the point and outline renderers test the
  // two-sided bit themselves.
  uint8_t savedModes = material->modes;
  material->modes |= kZtMaterialModeDouble;
  ZtRenderer renderer = zt_line_renderer_get(line->polygon(), zt_globals->renderBankB && line->flags);
  const ZtDevice& device = zt_globals->device;
  switch (line->mode) {
    case kZtImmTransform: {
      if (!zt_globals->renderTransform) break;
      ZtPolygon* polygon = slots_polygon(line, 2);
      if (zt_globals->renderOutcode != 0) {
        device.verticesProject(line->vertices, 2, zt_globals->renderTransform, camera, kZtProjectClipped);
        line_clipped(renderer, polygon);
      } else {
        device.verticesProject(line->vertices, 2, zt_globals->renderTransform, camera, kZtProjectInside);
        renderer(polygon, kZtSideFront);
      }
      break;
    }
    case kZtImmScreen: {
      ZtPolygon* polygon = slots_polygon(line, 2);
      line->vertices[0].flags = 0;
      line->vertices[1].flags = 0;
      renderer(polygon, kZtSideFront);
      break;
    }
    case kZtImmIndex: {
      ZtPolygon* polygon = nullptr;
      if (!index_polygon(line, 2, &polygon)) break;
      if (zt_globals->renderOutcode != 0)
        line_clipped(renderer, polygon);
      else
        renderer(polygon, kZtSideFront);
      break;
    }
    default:
      break;
  }
  material->modes = savedModes;
  return material;
}
