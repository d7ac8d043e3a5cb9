// The library's state record, its open and close, and the library-wide
// settings words.
//
// All library-wide state lives in one static record, `ZtGlobals`, reached by
// every module through the one pointer `zt_globals` (it never changes and is
// never null). The record holds the current device (the device interface,
// device.h) and the render fields that make the library non-reentrant.
//
// Library open calls every module's open in one fixed order and stops at the
// first that fails; library close calls the closes in their own order (the
// reverse of the open order, except that the splines, which have no open,
// close first and the model builder closes before the scenes) and then frees
// every pool.
#pragma once

#include <cstdint>

#include "zt/core/device.h"
#include "zt/core/types.h"

struct ZtGlobals {
  int32_t ambientRed;              // ambient light colour, 16.16
  int32_t ambientGreen;
  int32_t ambientBlue;
  ZtCamera* cameraList;            // every camera, linked through each camera's next field
  ZtCamera* currentCamera;         // the camera under update; null outside an update
  ZtDevice device;                 // the current device
  int32_t building;                // 1 while the model builder has a clump open, else 0
  int32_t generalSetting1;         // on/off, 1 at open; nothing reads it
  int32_t generalSetting2;         // on/off, 1 at open; nothing reads it
  int32_t traceSetting;            // on/off, 1 at open; the script keyword "trace" sets it
  int32_t generalSetting4;         // on/off, 1 at open; nothing reads it
  int32_t generalWord5;            // 0 at open; nothing reads it
  uint32_t pickDepth;              // best (largest, nearest) depth of a pick hit so far
  int32_t generalWord6;            // 1 at open; nothing reads it
  int32_t renderOutcode;           // outcode of the clump being rendered; 0x3F in immediate mode
  ZtClipStage renderFirstClipper;  // first clip stage for renderOutcode (when it is not 0)
  ZtClump* renderClump;            // the clump being rendered
  const ZtMatrix* renderTransform; // transform of the render in progress (valid inside its callback)
  ZtRect* renderRect;              // screen rectangle of the render in progress (same lifetime)
  int32_t renderBankB;             // 1 while polygons go to depthRenderers, 0 for renderers
};

// The library's one state record.
extern ZtGlobals* const zt_globals;

// 1 once ZtLibraryOpen has opened every module, until ZtLibraryClose.
int32_t zt_library_is_open();

int32_t ZtLibraryOpen();
int32_t ZtLibraryClose();
// ZtLibraryGetInfo codes. Text answers are cut to the buffer (last byte
// zero); word answers need a buffer of 4 bytes.
constexpr int32_t kZtLibraryInfoVersionText = 1;  // text: "2.0 MR2"
constexpr int32_t kZtLibraryInfoVersion = 2;      // word: the major version, 2
constexpr int32_t kZtLibraryInfoWord3 = 3;        // word: 0
constexpr int32_t kZtLibraryInfoReleaseTag = 4;   // text: "MR2"
constexpr int32_t kZtLibraryInfoWord5 = 5;        // word: 0
constexpr int32_t kZtLibraryInfoWord6 = 6;        // word: 0
int32_t ZtLibraryGetInfo(int32_t code, void* buffer, int32_t size);

// Library open, device choice (no requirements), load and open in one call;
// ZtClose closes and releases the device it loaded and closes the library.
int32_t ZtOpen(const char* deviceParameter, void* openArgument, int32_t count, ZtDeviceOption* options);
int32_t ZtOpenDefault(const char* deviceParameter, void* openArgument);
int32_t ZtClose();

// The settings words. Each set returns its argument.
int32_t zt_setting_trace_get();
int32_t zt_setting_trace_set(int32_t value);
int32_t zt_setting1_get();
int32_t zt_setting1_set(int32_t value);
int32_t zt_setting2_get();
int32_t zt_setting2_set(int32_t value);
int32_t zt_setting4_get();
int32_t zt_setting4_set(int32_t value);
int32_t zt_setting5_get();
int32_t zt_setting5_set(int32_t value);
int32_t zt_setting6_get();
int32_t zt_setting6_set(int32_t value);
// Writes generalSetting1, generalSetting2, traceSetting and generalSetting4.
int32_t zt_settings_set_all(int32_t value);

// What device close does to the modules above the device, besides the
// texture dictionary (texture.h) and the cameras (camera.h). Each is owned
// by its module; device.cpp only calls them.
int32_t zt_material_stack_reset();          // materials: release the stack, start again with a default material
int32_t zt_scene_default_destroy_clumps();  // scenes: destroy every clump of the default scene
int32_t zt_scene_default_destroy_lights();  // scenes: destroy every light of the default scene

// The module table, for tests and diagnostics.
struct ZtModule {
  const char* name;
  int32_t (*open)();   // null for a module without an open (the splines)
  int32_t (*close)();
};
// The modules in open order (count in *count).
const ZtModule* zt_library_open_order(int32_t* count);
// The modules in close order (count in *count).
const ZtModule* zt_library_close_order(int32_t* count);

// Test hooks. zt_library_trace_set installs a function called with the
// module's name and 1 before each module open, 0 before each module close
// (null: none). zt_library_fail_open_at(n) makes the open of the n-th module
// of the open order (from 1) fail without calling it; 0 turns that off.
void zt_library_trace_set(void (*trace)(const char* module, int32_t opening));
void zt_library_fail_open_at(int32_t n);
