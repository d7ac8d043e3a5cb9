// The library's demonstration program: opens the library and the "DOS"
// display device and shows one of three scenes.
//
// "lit" (the default): five small clumps on a turntable, one per 8-bit
// render type (vertex-lit points, outline, flat, Gouraud and screen door),
// lit by the ambient colour and a directional light that circles them,
// seen by a camera that orbits and bobs. Every frame is rendered through a
// camera by the device's rasterisers.
//
// "palette": the palette as swatches, an image made in code and converted
// to palette indices (copied opaque and with colour 0 left out), a line of
// text and the mouse pointer following the mouse.
//
// "textured": a checkered floor receding to the horizon, mapped affinely
// on the left half and perspective-correct on the right half, under a
// brick-textured, lit block turning above it. Both textures are made in
// code from palette indices.
//
// Options: --scene palette|lit|textured picks the first scene, --frames N
// (0 .. 5184000, a day at 60 frames a second) stops after N frames. Keys:
// Tab cycles palette, lit and textured, Space switches between 320 x 200 and
// 640 x 480, Escape quits. Without a window (THALWICK_HOST=headless, or when
// none could open) it runs --frames N frames (60 by default) with scripted
// mouse motion and writes the last frame as ztdemo.ppm in the working
// directory.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/dos_input.h"
#include "platform/platform.h"
#include "zt/core/builder.h"
#include "zt/core/camera.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/material.h"
#include "zt/core/matrix.h"
#include "zt/core/mesh.h"
#include "zt/core/raster.h"
#include "zt/core/scene.h"
#include "zt/core/texture.h"
#include "zt/dos/display.h"

namespace {

constexpr const char* kUsage = "usage: ztdemo [--scene palette|lit|textured] [--frames N]\n";
// A day at 60 frames a second.
constexpr int32_t kMaxFrames = 60 * 60 * 60 * 24;

constexpr uint8_t kScanEscape = 0x01;
constexpr uint8_t kScanSpace = 0x39;
constexpr uint8_t kScanTab = 0x0F;

// Make codes from the keyboard handler, read by the main loop.
volatile uint8_t g_keys[16];
volatile int32_t g_key_head = 0;
volatile int32_t g_key_tail = 0;
bool g_extended = false;

void keyboard_isr() {
  uint8_t code = inp(0x60);
  if (code == 0xE0) {
    g_extended = true;
  } else {
    if (!g_extended && !(code & 0x80)) {
      int32_t next = (g_key_head + 1) & 15;
      if (next != g_key_tail) {
        g_keys[g_key_head] = code;
        g_key_head = next;
      }
    }
    g_extended = false;
  }
  outp(0x20, 0x20);
}

int32_t key_next() {
  if (g_key_tail == g_key_head) return -1;
  int32_t code = g_keys[g_key_tail];
  g_key_tail = (g_key_tail + 1) & 15;
  return code;
}

uint32_t device_colour(float r, float g, float b) {
  float rgb[3] = {r, g, b};
  return static_cast<uint32_t>(ZtDeviceControl(kZtDosControlColourFromFloats, 0, rgb, sizeof rgb));
}

// The index of the 8-bit mode of that size, -1 when there is none.
int32_t mode_index(int32_t width, int32_t height) {
  int32_t modes = 0;
  ZtDeviceGetInfo(kZtDosQueryModeCount, &modes, sizeof modes);
  for (int32_t i = 0; i < modes; ++i) {
    int32_t info[5];
    if (ZtDeviceControl(kZtDosControlModeInfo, i, info, sizeof info) && info[0] == width && info[1] == height &&
        info[2] == 8)
      return i;
  }
  return -1;
}

void fill(ZtRaster* r, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  ZtRect all = {0, 0, r->width, r->height};
  ZtBlitSurfacesSet(8, nullptr, r->pixels, 0, r->stride, nullptr, &all, 0);
  ZtBlitRectFill(x, y, w, h, colour);
  ZtBlitEnd();
}

void copy(ZtRaster* from, ZtRaster* to, int32_t x, int32_t y, bool transparent) {
  ZtRect source = {0, 0, from->width, from->height};
  ZtRect all = {0, 0, to->width, to->height};
  ZtBlitSurfacesSet(8, from->pixels, to->pixels, from->stride, to->stride, &source, &all, 0);
  if (transparent) {
    ZtBlitRectCopyTransparent(0, 0, x, y, from->width, from->height);
  } else {
    ZtBlitRectCopy(0, 0, x, y, from->width, from->height);
  }
  ZtBlitEnd();
}

void text(ZtRaster* r, int32_t x, int32_t y, const char* s, uint32_t colour) {
  for (; *s; ++s, x += 8) {
    const uint8_t flags = kZtDosTextTransparent | kZtDosTextIntoRaster;
    ZtDosTextRecord t = {x, y, static_cast<uint8_t>(*s), flags, {}, r, static_cast<int32_t>(colour), 0};
    ZtDeviceControl(kZtDosControlText, 0, &t, sizeof t);
  }
}

// A 64 x 64 picture made in code: hues around the centre, brighter inward,
// converted to palette indices by the device with error diffusion. Pixels
// outside the disc become 0, the transparent colour.
ZtRaster* make_picture() {
  const int32_t n = 64;
  ZtRaster* image = zt_raster_create_depth(n, n, 24);
  if (!image) return nullptr;
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      float dx = static_cast<float>(x) - 31.5f, dy = static_cast<float>(y) - 31.5f;
      float angle = std::atan2(dy, dx) / 6.2831853f + 0.5f;
      float radius = std::sqrt(dx * dx + dy * dy) / 32.0f;
      uint8_t r, g, b;
      zt_hsv_to_rgb(angle >= 1.0f ? 0.0f : angle, std::fmin(1.0f, radius * 1.2f), 1.0f - 0.5f * radius, &r, &g, &b);
      uint8_t* p = image->pixels + y * image->stride + 3 * x;
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
  ZtRaster* picture = ZtRasterCreate(0, 0);
  ZtRaster* made = picture ? zt_globals->device.rasterConvert(image, picture, kZtConvertDiffuse) : nullptr;
  ZtRasterDestroy(image);
  if (!made) {
    if (picture) ZtRasterDestroy(picture);
    return nullptr;
  }
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      float dx = static_cast<float>(x) - 31.5f, dy = static_cast<float>(y) - 31.5f;
      if (dx * dx + dy * dy > 31.0f * 31.0f) made->pixels[y * made->stride + x] = 0;
    }
  return made;
}

// Draws the whole screen at its current size.
void draw_screen(ZtRaster* picture) {
  int32_t width = 0, height = 0;
  ZtDeviceGetInfo(kZtDosQueryScreenWidth, &width, sizeof width);
  ZtDeviceGetInfo(kZtDosQueryScreenHeight, &height, sizeof height);
  ZtRaster* screen = ZtRasterCreate(width, height);
  if (!screen) return;
  const int32_t s = width >= 640 ? 2 : 1;
  const uint32_t back = device_colour(0.05f, 0.06f, 0.22f);
  const uint32_t white = device_colour(1.0f, 1.0f, 1.0f);
  const uint32_t yellow = device_colour(1.0f, 0.9f, 0.2f);
  fill(screen, 0, 0, width, height, back);
  text(screen, 8 * s, 6 * s, "Thalwick ZT display", yellow);
  // The palette: 16 x 16 swatches.
  const int32_t cell_w = 7 * s, cell_h = 5 * s, left = 8 * s, top = 22 * s;
  for (int32_t i = 0; i < 256; ++i)
    fill(screen, left + (i % 16) * cell_w, top + (i / 16) * cell_h, cell_w - 1, cell_h - 1, static_cast<uint32_t>(i));
  // The picture, opaque and then over a checker board with colour 0 left out.
  if (picture) {
    int32_t px = left + 16 * cell_w + 12 * s, py = top;
    copy(picture, screen, px, py, false);
    int32_t qx = px + 64 + 12 * s;
    for (int32_t cy = 0; cy < 64; cy += 8)
      for (int32_t cx = 0; cx < 64; cx += 8)
        fill(screen, qx + cx, py + cy, 8, 8, ((cx + cy) / 8) & 1 ? white : back);
    copy(picture, screen, qx, py, true);
  }
  char line[80];
  std::snprintf(line, sizeof line, "%dx%d  Tab: scene  Space: size", width, height);
  text(screen, 8 * s, height - 14 * s, line, white);
  // Onto the display, with the pointer taken off first.
  ZtDeviceControl(kZtDosControlHidePointer, 0, nullptr, 0);
  ZtRect all = {0, 0, width, height};
  ZtBlitSurfacesSet(8, screen->pixels, nullptr, screen->stride, 0, &all, &all, kZtBlitDestinationScreen);
  ZtBlitRectCopy(0, 0, 0, 0, width, height);
  ZtBlitEnd();
  ZtRasterDestroy(screen);
}

// ---------------------------------------------------------------------------
// The lit scene.

// One clump per render type, each with its own look, in the order of the
// legend line.
struct Exhibit {
  int32_t geometry;
  int32_t light;
  float opacity;
  float red, green, blue;
  float specular;
};

constexpr Exhibit kExhibits[] = {
    {kZtGeometryPoints, kZtLightVertex, 1.0f, 1.0f, 0.85f, 0.2f, 0.0f},  // vertex-lit points, sphere
    {kZtGeometryOutline, kZtLightFacet, 1.0f, 0.3f, 1.0f, 0.4f, 0.0f},  // outline, block
    {kZtGeometrySolid, kZtLightFacet, 1.0f, 1.0f, 0.4f, 0.15f, 0.0f},  // flat, coarse sphere
    {kZtGeometrySolid, kZtLightVertex, 1.0f, 0.3f, 0.5f, 1.0f, 0.6f},  // Gouraud with a highlight, sphere
    {kZtGeometrySolid, kZtLightFacet, 0.5f, 1.0f, 0.3f, 0.9f, 0.0f},  // screen door, capped cylinder
};
constexpr int32_t kExhibitCount = static_cast<int32_t>(sizeof kExhibits / sizeof kExhibits[0]);
constexpr float kRingRadius = 2.6f;

struct LitScene {
  ZtClump* clumps[kExhibitCount] = {};
  ZtLight* light = nullptr;
  ZtCamera* camera = nullptr;
};

// The solid each exhibit is made of, built in the open clump.
int32_t build_solid(int32_t index) {
  switch (index) {
    case 0: return ZtBuildSphere(0.9f, 6);
    case 1: return ZtBuildBlock(1.3f, 1.3f, 1.3f);
    case 2: return ZtBuildSphere(0.95f, 2);
    case 3: return ZtBuildSphere(0.95f, 7);
    default: return ZtBuildCylinder(1.5f, 0.8f, 0.8f, 10) && ZtBuildDisc(1.5f, 0.8f, 10);
  }
}

ZtClump* build_exhibit(int32_t index) {
  const Exhibit& e = kExhibits[index];
  ZtClump* clump = nullptr;
  if (!ZtModelBegin()) return nullptr;
  if (ZtClumpBegin()) {
    ZtMaterialBegin();
    ZtBuildColor(e.red, e.green, e.blue);
    ZtBuildSurface(0.4f, 0.7f, e.specular);
    ZtBuildOpacity(e.opacity);
    ZtBuildGeometrySampling(e.geometry);
    ZtBuildLightSampling(e.light);
    // The cylinder stands on its base; centre it like the other solids.
    if (index == 4) ZtBuildTranslate(0.0f, -0.75f, 0.0f);
    build_solid(index);
    ZtMaterialEnd();
    ZtClumpEnd(&clump);
  }
  ZtModelEnd();
  return clump;
}

void lit_camera_destroy(LitScene* scene) {
  if (scene->camera) ZtCameraDestroy(scene->camera);
  scene->camera = nullptr;
}

// A camera covering the whole screen at its current size, square pixels.
bool lit_camera_create(LitScene* scene) {
  lit_camera_destroy(scene);
  int32_t width = 0, height = 0;
  ZtDeviceGetInfo(kZtDosQueryScreenWidth, &width, sizeof width);
  ZtDeviceGetInfo(kZtDosQueryScreenHeight, &height, sizeof height);
  ZtCamera* camera = ZtCameraCreate(width, height, nullptr);
  if (!camera) return false;
  ZtCameraSetViewport(camera, 0, 0, width, height);
  ZtCameraSetViewWindow(camera, 0.5f, 0.5f * static_cast<float>(height) / static_cast<float>(width));
  ZtCameraSetNearClip(camera, 0.5f);
  ZtCameraSetFarClip(camera, 100.0f);
  ZtCameraSetBackColor(camera, 0.04f, 0.05f, 0.16f);
  scene->camera = camera;
  return true;
}

bool lit_scene_create(LitScene* scene) {
  const ZtColor ambient{0.25f, 0.25f, 0.25f};
  ZtAmbientLightSet(&ambient);
  for (int32_t i = 0; i < kExhibitCount; ++i) {
    scene->clumps[i] = build_exhibit(i);
    if (!scene->clumps[i]) return false;
  }
  scene->light = ZtLightCreate(kZtLightDirectional, -0.5f, -0.6f, -0.6f, 0.8f);
  return scene->light && lit_camera_create(scene);
}

void lit_scene_destroy(LitScene* scene) {
  lit_camera_destroy(scene);
  if (scene->light) ZtLightDestroy(scene->light);
  scene->light = nullptr;
  for (ZtClump*& clump : scene->clumps) {
    if (clump) ZtClumpDestroy(clump);
    clump = nullptr;
  }
}

// Moves everything to where it is at time t (seconds), renders a frame and
// shows it.
void lit_scene_draw(LitScene* scene, float t) {
  ZtCamera* camera = scene->camera;
  if (!camera) return;
  // The exhibits stand on a ring, each turning about its own tilted axis.
  for (int32_t i = 0; i < kExhibitCount; ++i) {
    const float place = 6.2831853f * static_cast<float>(i) / static_cast<float>(kExhibitCount);
    ZtMatrix m;
    ZtMatrixRotate(&m, 0.3f, 1.0f, 0.2f, 40.0f * t + 50.0f * static_cast<float>(i), kZtCombineReplace);
    ZtMatrixTranslate(&m, kRingRadius * std::sin(place), 0.0f, kRingRadius * std::cos(place), kZtCombinePostConcat);
    ZtClumpTransform(scene->clumps[i], &m, kZtCombineReplace);
  }
  // The camera orbits slowly, rising and falling, looking at the centre.
  const float c = 0.35f * t + 0.4f;
  const float distance = 8.5f;
  ZtCameraSetPosition(camera, distance * std::sin(c), 2.5f + 1.5f * std::sin(0.5f * t), distance * std::cos(c));
  ZtCameraPointAt(camera, 0.0f, 0.0f, 0.0f);
  // The light comes from above and from the camera's side of the ring,
  // swinging to and fro across it, so the lit sides stay mostly in view.
  const float l = c + 1.1f * std::sin(0.8f * t);
  ZtLightSetDirection(scene->light, -std::sin(l), -0.8f, -std::cos(l));

  ZtCameraDamageAll(camera);
  ZtCameraBeginUpdate(camera);
  ZtCameraClear(camera);
  ZtSceneRender(ZtSceneGetDefault());
  ZtCameraEndUpdate(camera);

  ZtRaster* r = ZtCameraGetRaster(camera);
  if (r && r->pixels) {
    const int32_t s = r->width >= 640 ? 2 : 1;
    text(r, 8 * s, 6 * s, "Thalwick ZT lit scene", device_colour(1.0f, 0.9f, 0.2f));
    text(r, 8 * s, 18 * s, "points outline flat Gouraud door", device_colour(0.7f, 0.75f, 0.9f));
    char line[80];
    std::snprintf(line, sizeof line, "%dx%d Tab Space Esc", r->width, r->height);
    text(r, 8 * s, r->height - 14 * s, line, device_colour(1.0f, 1.0f, 1.0f));
  }
  ZtCameraShowRaster(camera, nullptr);
}

// ---------------------------------------------------------------------------
// The textured scene.

// Scenes of the program: what Tab cycles through.
enum Scene { kScenePalette, kSceneLit, kSceneTextured, kSceneCount };

struct TexturedScene {
  ZtClump* floor[2] = {};  // left half affine, right half perspective-correct
  ZtClump* block = nullptr;
};

// The palette index nearest the colour; 0 is the transparent texel, so a
// colour that matches it takes the next entry.
uint8_t texel(float r, float g, float b) {
  uint8_t index = static_cast<uint8_t>(device_colour(r, g, b) & 0xFF);
  return index ? index : 1;
}

// A one-frame texture of the device's texture size, filled by `pattern`
// (texel column, row, frame size), added to the top dictionary by name.
template <typename Pattern>
bool make_texture(const char* name, Pattern pattern) {
  const int32_t w = zt_globals->device.textureWidth;
  const int32_t h = zt_globals->device.frameHeight;
  if (w <= 0 || h <= 0) return false;
  ZtRaster* raster = ZtRasterCreate(w, h);
  if (!raster) return false;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) raster->pixels[y * raster->stride + x] = pattern(x, y, w, h);
  ZtTexture* texture = ZtTextureCreateFromRaster(raster);
  if (!texture) {
    ZtRasterDestroy(raster);
    return false;
  }
  if (!ZtTextureDictAdd(name, texture)) {
    ZtTextureDestroy(texture);
    return false;
  }
  return true;
}

bool make_textures() {
  // Four squares a side, light and dark, with a thin dark line around each.
  const uint8_t light = texel(0.85f, 0.8f, 0.6f), dark = texel(0.15f, 0.35f, 0.2f);
  const uint8_t line = texel(0.05f, 0.1f, 0.05f);
  bool ok = make_texture("chequer", [&](int32_t x, int32_t y, int32_t w, int32_t h) -> uint8_t {
    const int32_t cw = w / 4, ch = h / 4;
    if (x % cw == 0 || y % ch == 0) return line;
    return ((x / cw + y / ch) & 1) ? dark : light;
  });
  // Eight courses of bricks, each course shifted half a brick, in mortar.
  const uint8_t brick = texel(0.7f, 0.22f, 0.12f), brick2 = texel(0.55f, 0.18f, 0.1f);
  const uint8_t mortar = texel(0.75f, 0.72f, 0.65f);
  ok = ok && make_texture("bricks", [&](int32_t x, int32_t y, int32_t w, int32_t h) -> uint8_t {
    const int32_t course = h / 8, length = w / 4;
    const int32_t row = y / course;
    const int32_t shifted = x + ((row & 1) ? length / 2 : 0);
    if (y % course < 2 || shifted % length < 2) return mortar;
    return ((shifted / length + row) % 3 == 0) ? brick2 : brick;
  });
  return ok;
}

// A floor at height y from x0 to x1 and from z0 (near) to z1 (far), facing
// up: a grid of square cells of side `cell`, the texture repeating every
// `tile` units. Cells a few units across stay large on the screen near the
// camera, where the mapping makes the most difference.
ZtClump* build_floor(float x0, float x1, float z0, float z1, float y, float cell, float tile, int32_t modes) {
  const int32_t across = static_cast<int32_t>(std::lrint((x1 - x0) / cell));
  const int32_t deep = static_cast<int32_t>(std::lrint((z0 - z1) / cell));
  ZtClump* clump = nullptr;
  if (across < 1 || deep < 1 || !ZtModelBegin()) return nullptr;
  if (ZtClumpBegin()) {
    ZtMaterialBegin();
    ZtBuildColor(1.0f, 1.0f, 1.0f);
    ZtBuildSurface(0.5f, 0.6f, 0.0f);
    ZtBuildGeometrySampling(kZtGeometrySolid);
    ZtBuildLightSampling(kZtLightFacet);
    ZtBuildTexture("chequer");
    ZtBuildTextureModes(modes);
    // Vertex (i, j), i across and j away from the camera, is number
    // first + j x (across + 1) + i.
    // Texture coordinates must stay within 0..32: a vertex given more is
    // refused (0), and the floor is then not built.
    int32_t first = 0;
    bool refused = false;
    for (int32_t j = 0; j <= deep; ++j)
      for (int32_t i = 0; i <= across; ++i) {
        const float dx = cell * static_cast<float>(i), dz = cell * static_cast<float>(j);
        const float uv[2] = {dx / tile, dz / tile};
        const int32_t n = ZtBuildVertexExt(x0 + dx, y, z0 - dz, uv, nullptr);
        if (n == 0) refused = true;
        if (i == 0 && j == 0) first = n;
      }
    const int32_t row = across + 1;
    for (int32_t j = 0; j < deep; ++j)
      for (int32_t i = 0; i < across; ++i) {
        const int32_t a = first + j * row + i;
        ZtBuildQuad(a, a + 1, a + row + 1, a + row);
      }
    ZtMaterialEnd();
    ZtClumpEnd(&clump);
    if (refused && clump) {
      ZtClumpDestroy(clump);
      clump = nullptr;
    }
  }
  ZtModelEnd();
  return clump;
}

// A cube of side 2s with the whole texture on each face, lit per facet and
// mapped perspective-correct. Four vertices of its own per face, so every
// face gets the full unit square of texture coordinates.
ZtClump* build_block(float s) {
  ZtClump* clump = nullptr;
  if (!ZtModelBegin()) return nullptr;
  if (ZtClumpBegin()) {
    ZtMaterialBegin();
    ZtBuildColor(1.0f, 1.0f, 1.0f);
    ZtBuildSurface(0.35f, 0.8f, 0.0f);
    ZtBuildGeometrySampling(kZtGeometrySolid);
    ZtBuildLightSampling(kZtLightFacet);
    ZtBuildTexture("bricks");
    ZtBuildTextureModes(kZtTextureModeLit | kZtTextureModeForeshorten);
    // Corner k is (x, y, z) = (k & 1, k & 2, k & 4 ? +s : -s); each face
    // wound anticlockwise seen from outside.
    static const int32_t kFaces[6][4] = {{1, 0, 2, 3}, {4, 5, 7, 6}, {2, 6, 7, 3},
                                         {0, 1, 5, 4}, {0, 4, 6, 2}, {5, 1, 3, 7}};
    static const float kUv[4][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    for (const auto& face : kFaces) {
      int32_t n[4];
      for (int32_t i = 0; i < 4; ++i) {
        const int32_t k = face[i];
        n[i] = ZtBuildVertexExt((k & 1) ? s : -s, (k & 2) ? s : -s, (k & 4) ? s : -s, kUv[i], nullptr);
      }
      ZtBuildQuad(n[0], n[1], n[2], n[3]);
    }
    ZtMaterialEnd();
    ZtClumpEnd(&clump);
  }
  ZtModelEnd();
  return clump;
}

constexpr float kFloorHeight = -1.0f;

bool textured_scene_create(TexturedScene* scene) {
  if (!make_textures()) return false;
  // The floor runs from just in front of the camera out towards the far
  // clip plane, in cells of two by two texture repeats.
  scene->floor[0] = build_floor(-16.0f, 0.0f, 3.0f, -77.0f, kFloorHeight, 4.0f, 2.5f, kZtTextureModeLit);
  scene->floor[1] = build_floor(0.0f, 16.0f, 3.0f, -77.0f, kFloorHeight, 4.0f, 2.5f,
                                kZtTextureModeLit | kZtTextureModeForeshorten);
  scene->block = build_block(0.8f);
  return scene->floor[0] && scene->floor[1] && scene->block;
}

void textured_scene_destroy(TexturedScene* scene) {
  for (ZtClump*& clump : scene->floor) {
    if (clump) ZtClumpDestroy(clump);
    clump = nullptr;
  }
  if (scene->block) ZtClumpDestroy(scene->block);
  scene->block = nullptr;
}

// Only the clumps of the scene on show are in the default scene (the one
// rendered); the others wait in `parked`.
void scenes_show(LitScene* lit, TexturedScene* textured, ZtScene* parked, int32_t which) {
  if (!parked) return;
  // The textures are coloured already: a dimmer light keeps them from
  // washing out towards white.
  const bool dim = which == kSceneTextured;
  const ZtColor ambient = dim ? ZtColor{0.15f, 0.15f, 0.15f} : ZtColor{0.25f, 0.25f, 0.25f};
  ZtAmbientLightSet(&ambient);
  if (lit->light) ZtLightSetBrightness(lit->light, dim ? 0.6f : 0.8f);
  for (ZtClump* clump : lit->clumps)
    if (clump) ZtSceneAddClump(which == kSceneLit ? ZtSceneGetDefault() : parked, clump);
  ZtClump* own[3] = {textured->floor[0], textured->floor[1], textured->block};
  for (ZtClump* clump : own)
    if (clump) ZtSceneAddClump(which == kSceneTextured ? ZtSceneGetDefault() : parked, clump);
}

// The textured scene at time t (seconds), through the lit scene's camera
// and light.
void textured_scene_draw(LitScene* lit, TexturedScene* scene, float t) {
  ZtCamera* camera = lit->camera;
  if (!camera || !scene->block) return;
  ZtMatrix m;
  ZtMatrixRotate(&m, 0.4f, 1.0f, 0.25f, 45.0f * t + 20.0f, kZtCombineReplace);
  ZtMatrixTranslate(&m, 0.0f, 0.7f + 0.25f * std::sin(1.5f * t), -4.0f, kZtCombinePostConcat);
  ZtClumpTransform(scene->block, &m, kZtCombineReplace);
  // The camera stands over the seam of the two halves, looking ahead and a
  // little down, swaying gently from side to side.
  ZtCameraSetPosition(camera, 0.6f * std::sin(0.4f * t), 1.2f, 5.0f);
  ZtCameraPointAt(camera, 0.0f, 0.0f, -4.0f);
  // The light swings round above the block.
  const float l = 0.7f * t;
  ZtLightSetDirection(lit->light, -0.6f * std::sin(l), -0.8f, -0.6f * std::cos(l));

  ZtCameraDamageAll(camera);
  ZtCameraBeginUpdate(camera);
  ZtCameraClear(camera);
  ZtSceneRender(ZtSceneGetDefault());
  ZtCameraEndUpdate(camera);

  ZtRaster* r = ZtCameraGetRaster(camera);
  if (r && r->pixels) {
    const int32_t s = r->width >= 640 ? 2 : 1;
    text(r, 8 * s, 6 * s, "Thalwick ZT textured scene", device_colour(1.0f, 0.9f, 0.2f));
    text(r, 8 * s, 18 * s, "affine", device_colour(0.7f, 0.75f, 0.9f));
    // The bottom line sits on the floor: give it a dark band.
    fill(r, 0, r->height - 17 * s, r->width, 14 * s, device_colour(0.04f, 0.05f, 0.16f));
    text(r, r->width - 8 * s - 11 * 8, 18 * s, "perspective", device_colour(0.7f, 0.75f, 0.9f));
    char line[80];
    std::snprintf(line, sizeof line, "%dx%d Tab Space Esc", r->width, r->height);
    text(r, 8 * s, r->height - 14 * s, line, device_colour(1.0f, 1.0f, 1.0f));
  }
  ZtCameraShowRaster(camera, nullptr);
}

void print_device() {
  const ZtDeviceCaps* caps = nullptr;
  if (ZtDeviceGetInfo(kZtQueryCaps, &caps, sizeof caps) && caps)
    std::printf("device: %s, %d bits, texture size %d\n", caps->name, caps->depth, caps->textureSize);
  int32_t modes = 0;
  ZtDeviceGetInfo(kZtDosQueryModeCount, &modes, sizeof modes);
  for (int32_t i = 0; i < modes; ++i) {
    int32_t info[5] = {};
    int32_t usable = ZtDeviceControl(kZtDosControlModeInfo, i, info, sizeof info);
    std::printf("  mode %d: %dx%dx%d%s\n", i, info[0], info[1], info[2], usable ? "" : " (not usable)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  host_program_start(argc > 0 ? argv[0] : nullptr, "ZTDEMO.EXE");
  int32_t frames = -1;  // not given
  int32_t shown = kSceneLit;
  for (int i = 1; i < argc; ++i) {
    int64_t n = 0;
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      if (!host_parse_integer(argv[++i], 0, kMaxFrames, &n)) {
        std::fprintf(stderr, "ztdemo: --frames takes a whole number from 0 to %d, not \"%s\"\n%s", kMaxFrames,
                     argv[i], kUsage);
        return 2;
      }
      frames = static_cast<int32_t>(n);
    } else if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) {
      const char* name = argv[++i];
      if (std::strcmp(name, "lit") == 0) {
        shown = kSceneLit;
      } else if (std::strcmp(name, "palette") == 0) {
        shown = kScenePalette;
      } else if (std::strcmp(name, "textured") == 0) {
        shown = kSceneTextured;
      } else {
        std::fprintf(stderr, "ztdemo: unknown scene \"%s\" (palette, lit or textured)\n", name);
        return 2;
      }
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // The host comes up first: a bad THALWICK_SCRIPT ends the run before
  // anything is shown. Without a window (headless, or no window could open)
  // the run is a fixed number of frames; with one it lasts until Escape.
  host_open();
  const bool headless = !host_sdl_active();
  if (frames < 0 && headless) frames = 60;
  zt_dos_driver_register();
  if (!ZtLibraryOpen()) {
    std::fprintf(stderr, "ztdemo: the library did not open\n");
    return 1;
  }
  char version[32] = {}, release[16] = {};
  ZtLibraryGetInfo(kZtLibraryInfoVersionText, version, sizeof version);
  ZtLibraryGetInfo(kZtLibraryInfoReleaseTag, release, sizeof release);
  const char* list = ZtDeviceListGet();
  std::printf("ZT library %s (%s), devices: %s\n", version, release, list ? list : "(none)");
  ZtDevice* device = ZtDeviceLoad("DOS", "");  // "" asks for the mouse
  int32_t failure = 0;
  if (!device || !ZtDeviceOpen(device, &failure)) {
    std::fprintf(stderr, "ztdemo: the display did not open (reason %d)\n", failure);
    if (device) ZtDeviceRelease(device);
    ZtLibraryClose();
    return 1;
  }
  // The scenes are drawn back to front without the depth buffer, as the
  // game draws; with it on the renderer banks hold the depth-tested forms.
  ZtDeviceControl(kZtDosControlDepthBuffer, 0, nullptr, 0);
  print_device();
  const int32_t small = mode_index(320, 200);
  const int32_t large = mode_index(640, 480);
  if (large < 0) std::printf("no 640x480x8 mode: Space does nothing\n");
  ZtDeviceControl(kZtDosControlModeSet, small, nullptr, 0);
  ZtRaster* picture = make_picture();
  LitScene scene;
  if (!lit_scene_create(&scene)) std::fprintf(stderr, "ztdemo: the lit scene could not be made\n");
  TexturedScene textured;
  if (!textured_scene_create(&textured)) std::fprintf(stderr, "ztdemo: the textured scene could not be made\n");
  ZtScene* parked = ZtSceneCreate();
  scenes_show(&scene, &textured, parked, shown);
  if (shown == kScenePalette) draw_screen(picture);

  HostIsr old_isr = host_keyboard_vector_get();
  host_keyboard_vector_set(keyboard_isr);
  if (headless) {
    // The mouse moves to (200, 120) of the small screen; the first input
    // only primes the handler.
    uint64_t now = host_time_ns();
    host_mouse_input(1, 1, 0, now + 10000000);
    host_mouse_input(400, 120, 0, now + 200000000);
  }
  bool big = false;
  bool quit = false;
  for (int32_t frame = 0; !quit && (frames < 0 || frame < frames); ++frame) {
    const uint64_t start = host_time_ns();
    for (int32_t key; (key = key_next()) >= 0;) {
      if (key == kScanEscape) quit = true;
      if (key == kScanSpace && large >= 0) {
        big = !big;
        ZtDeviceControl(kZtDosControlModeSet, big ? large : small, nullptr, 0);
        lit_camera_create(&scene);
        if (shown == kScenePalette) draw_screen(picture);
      }
      if (key == kScanTab) {
        shown = (shown + 1) % kSceneCount;
        scenes_show(&scene, &textured, parked, shown);
        if (shown == kScenePalette) draw_screen(picture);
      }
    }
    if (host_quit_requested()) quit = true;
    // Animation runs on the frame count, so a headless run is repeatable.
    const float t = static_cast<float>(frame) / 60.0f;
    if (shown == kSceneLit) lit_scene_draw(&scene, t);
    if (shown == kSceneTextured) textured_scene_draw(&scene, &textured, t);
    int32_t pointer[3];
    ZtDeviceControl(kZtDosControlShowPointerAtMouse, 0, pointer, sizeof pointer);
    host_end_of_pass();
    if (!headless)
      while (host_time_ns() - start < 16666667u && !host_quit_requested()) host_poll();
  }
  if (headless) {
    if (host_dump_ppm("ztdemo.ppm")) {
      std::printf("wrote ztdemo.ppm\n");
    } else {
      std::fprintf(stderr, "ztdemo: could not write ztdemo.ppm\n");
    }
  }
  host_keyboard_vector_set(old_isr);
  textured_scene_destroy(&textured);
  lit_scene_destroy(&scene);
  if (parked) ZtSceneDestroy(parked);
  if (picture) ZtRasterDestroy(picture);
  ZtDeviceClose(device);
  ZtDeviceRelease(device);
  ZtLibraryClose();
  return 0;
}
