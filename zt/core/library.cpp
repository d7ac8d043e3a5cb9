// The library's state record, library open and close over the module table,
// library information, the one-call start-up and the settings words.

#include "zt/core/library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "zt/core/error.h"
#include "zt/core/freelist.h"
#include "zt/core/modules.h"
#include "zt/core/shape_path.h"

namespace {

// Keeps the library-wide state record and starts and stops the library by walking two constant
// module tables, one for opening and one for closing. ZtOpen puts device selection on top: it
// opens the library, picks a device from the list, loads it and opens it, and ZtClose undoes this
// in reverse. A flag set only at the end of a complete library open decides whether a close is
// accepted. The settings functions read and write words of the same record that other modules
// reach through zt_globals.
ZtGlobals g_globals = {
    .ambientRed = 0,
    .ambientGreen = 0,
    .ambientBlue = 0,
    .cameraList = nullptr,
    .currentCamera = nullptr,
    .device = {},
    .building = 0,
    .generalSetting1 = kZtOff,
    .generalSetting2 = kZtOff,
    .traceSetting = kZtOff,
    .generalSetting4 = kZtOff,
    .generalWord5 = 0,
    .pickDepth = 0,
    .generalWord6 = 1,
    .renderOutcode = 0,
    .renderFirstClipper = nullptr,
    .renderClump = nullptr,
    .renderTransform = nullptr,
    .renderRect = nullptr,
    .renderBankB = 0,
};

// Set as the last step of ZtLibraryOpen, so an open that stops at a module leaves it false, and
// ZtLibraryClose then refuses with an error.
bool g_open = false;

// The device ZtOpen loaded, which ZtClose closes and releases.
ZtDevice* g_opened_device = nullptr;

// Both hooks keep their values across library open and close; only their setters change them.
void (*g_trace)(const char*, int32_t) = nullptr;
int32_t g_fail_open_at = 0;

// ZtLibraryOpen calls each open pointer without a null check, so a module that has no open must
// stay out of this table and appear only in kCloseOrder.
constexpr ZtModule kOpenOrder[] = {
    {"math", zt_math_open, zt_math_close},
    {"binary", zt_binary_open, zt_binary_close},
    {"matrix", zt_matrix_open, zt_matrix_close},
    {"slist", zt_slist_open, zt_slist_close},
    {"material", zt_material_open, zt_material_close},
    {"polygon", zt_polygon_open, zt_polygon_close},
    {"plane", zt_plane_open, zt_plane_close},
    {"raster", zt_raster_open, zt_raster_close},
    {"texture", zt_texture_open, zt_texture_close},
    {"userdraw", zt_userdraw_open, zt_userdraw_close},
    {"metarect", zt_metarect_open, zt_metarect_close},
    {"clump", zt_clump_open, zt_clump_close},
    {"camera", zt_camera_open, zt_camera_close},
    {"light", zt_light_open, zt_light_close},
    {"builder", zt_builder_open, zt_builder_close},
    {"scene", zt_scene_open, zt_scene_close},
};

// The reverse of the open order, except that the splines (which have no
// open) close first and the model builder closes before the scenes.
constexpr ZtModule kCloseOrder[] = {
    {"spline", nullptr, zt_spline_close},
    {"builder", zt_builder_open, zt_builder_close},
    {"scene", zt_scene_open, zt_scene_close},
    {"light", zt_light_open, zt_light_close},
    {"camera", zt_camera_open, zt_camera_close},
    {"clump", zt_clump_open, zt_clump_close},
    {"metarect", zt_metarect_open, zt_metarect_close},
    {"userdraw", zt_userdraw_open, zt_userdraw_close},
    {"texture", zt_texture_open, zt_texture_close},
    {"raster", zt_raster_open, zt_raster_close},
    {"plane", zt_plane_open, zt_plane_close},
    {"polygon", zt_polygon_open, zt_polygon_close},
    {"material", zt_material_open, zt_material_close},
    {"slist", zt_slist_open, zt_slist_close},
    {"matrix", zt_matrix_open, zt_matrix_close},
    {"binary", zt_binary_open, zt_binary_close},
    {"math", zt_math_open, zt_math_close},
};

// The two counts differ: 16 modules open and 17 close, because the splines appear only in the
// close table. Each loop must use its own count.
constexpr int32_t kModuleCount = static_cast<int32_t>(sizeof kOpenOrder / sizeof kOpenOrder[0]);
constexpr int32_t kCloseCount = static_cast<int32_t>(sizeof kCloseOrder / sizeof kCloseOrder[0]);

constexpr int32_t kVersionMajor = 2;
constexpr int32_t kVersionMinor = 0;
constexpr char kReleaseTag[] = "MR2";

// Copies text into the caller's buffer of `size` bytes (size > 0), cut to
// fit, its last byte zero.
void copy_text(const char* text, void* buffer, int32_t size) {
  auto* out = static_cast<char*>(buffer);
  // strncpy zero-fills the rest when the text is shorter, but writes no terminator when the text
  // fills the buffer, hence the store that follows. With size 4, "2.0 MR2" becomes "2.0".
  std::strncpy(out, text, static_cast<size_t>(size));
  out[size - 1] = '\0';
}

}  // namespace

// A const pointer at namespace scope has internal linkage by default; the extern declaration in
// library.h is what makes this one visible to other modules.
ZtGlobals* const zt_globals = &g_globals;

int32_t zt_library_is_open() { return g_open ? 1 : 0; }

const ZtModule* zt_library_open_order(int32_t* count) {
  if (count) *count = kModuleCount;
  return kOpenOrder;
}

const ZtModule* zt_library_close_order(int32_t* count) {
  if (count) *count = kCloseCount;
  return kCloseOrder;
}

void zt_library_trace_set(void (*trace)(const char*, int32_t)) { g_trace = trace; }

void zt_library_fail_open_at(int32_t n) { g_fail_open_at = n; }

int32_t ZtLibraryOpen() {
  zt_device_install(nullptr);
  zt_device_module_open();
  for (int32_t i = 0; i < kModuleCount; ++i) {
    const ZtModule& m = kOpenOrder[i];
    if (g_trace) g_trace(m.name, 1);
    // The comparison counts from 1, so 0 matches no module. With 3, math and binary open, matrix
    // is traced but not called, and the open returns 0.
    if (i + 1 == g_fail_open_at) return 0;
    if (!m.open()) return 0;
  }
  if (const char* path = std::getenv("ZTSHAPEPATH")) {
    // A refused path does not fail the open: the path still in force is read back and named in the
    // message, and the library opens with it.
    if (!ZtShapePathSet(path, ZT_PATH_REPLACE)) {
      char kept[kZtShapePathBytes];
      ZtShapePathGet(kept);
      std::string used = "the shape path \"" + std::string(kept) + "\"";
      host_env_refused("ZTSHAPEPATH", path, "is longer than the 1022 characters a shape path holds", used.c_str());
    }
  }
  g_open = true;
  return 1;
}

int32_t ZtLibraryClose() {
  if (!g_open) {
    ZtErrorSet(ZT_ERR_LIBRARY_NOT_OPEN);
    return 0;
  }
  // Must follow the g_open check, so that a refused close changes nothing.
  zt_device_list_free();
  for (int32_t i = 0; i < kCloseCount; ++i) {
    const ZtModule& m = kCloseOrder[i];
    if (g_trace) g_trace(m.name, 0);
    m.close();
  }
  // Runs after the module closes because a module may destroy its own pool there, as the lights
  // do; destroying all pools first would leave such a module holding a dead pointer.
  ZtFreeListDestroyAll();
  zt_device_module_open();
  g_open = false;
  return 1;
}

// Text codes return from inside the switch and accept any positive size, while word codes fall
// through to a shared size check and copy. An unknown code therefore reports ZT_ERR_INFO_CODE even
// when the buffer is also too small for a word.
int32_t ZtLibraryGetInfo(int32_t code, void* buffer, int32_t size) {
  if (!buffer) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (size <= 0) {
    ZtErrorSet(ZT_ERR_BUFFER_TOO_SMALL);
    return 0;
  }
  int32_t word;
  switch (code) {
    case kZtLibraryInfoVersionText: {
      char text[64];
      std::snprintf(text, sizeof text, "%d.%d %s", kVersionMajor, kVersionMinor, kReleaseTag);
      copy_text(text, buffer, size);
      return 1;
    }
    case kZtLibraryInfoReleaseTag:
      copy_text(kReleaseTag, buffer, size);
      return 1;
    case kZtLibraryInfoVersion:
      word = kVersionMajor;
      break;
    case kZtLibraryInfoWord3:
    case kZtLibraryInfoWord5:
    case kZtLibraryInfoWord6:
      word = 0;
      break;
    default:
      ZtErrorSet(ZT_ERR_INFO_CODE);
      return 0;
  }
  if (size < 4) {
    ZtErrorSet(ZT_ERR_BUFFER_TOO_SMALL);
    return 0;
  }
  // Copied as bytes, so the caller's buffer needs no int32_t alignment.
  std::memcpy(buffer, &word, sizeof word);
  return 1;
}

int32_t ZtOpen(const char* deviceParameter, void* openArgument, int32_t count, ZtDeviceOption* options) {
  // Cleared first so that a failure before the load leaves ZtClose no device to close.
  g_opened_device = nullptr;
  if (!ZtLibraryOpen()) return 0;
  const char* list = ZtDeviceListGet();
  if (!list) return 0;
  int32_t chosen = ZtDeviceChoose(list, nullptr, deviceParameter, openArgument, count, options);
  // Zero means no device was chosen; any other value is passed on to look up the device's name in
  // the same list.
  if (chosen == 0) {
    ZtErrorSet(ZT_ERR_NO_SUITABLE_DEVICE);
    return 0;
  }
  char name[256];
  ZtDeviceListGetName(list, chosen, name, static_cast<int32_t>(sizeof name));
  g_opened_device = ZtDeviceLoad(name, deviceParameter);
  if (!g_opened_device) return 0;
  return ZtDeviceOpenWithOptions(g_opened_device, openArgument, count, options) ? 1 : 0;
}

int32_t ZtOpenDefault(const char* deviceParameter, void* openArgument) {
  return ZtOpen(deviceParameter, openArgument, 0, nullptr);
}

int32_t ZtClose() {
  if (g_opened_device) {
    // The device goes before the library because closing it resets the material stack and the
    // default scene, which need their modules still open.
    ZtDeviceClose(g_opened_device);
    ZtDeviceRelease(g_opened_device);
    g_opened_device = nullptr;
  }
  return ZtLibraryClose();
}

int32_t zt_setting_trace_get() { return g_globals.traceSetting; }
int32_t zt_setting_trace_set(int32_t value) { return g_globals.traceSetting = value; }
int32_t zt_setting1_get() { return g_globals.generalSetting1; }
int32_t zt_setting1_set(int32_t value) { return g_globals.generalSetting1 = value; }
int32_t zt_setting2_get() { return g_globals.generalSetting2; }
int32_t zt_setting2_set(int32_t value) { return g_globals.generalSetting2 = value; }
int32_t zt_setting4_get() { return g_globals.generalSetting4; }
int32_t zt_setting4_set(int32_t value) { return g_globals.generalSetting4 = value; }
int32_t zt_setting5_get() { return g_globals.generalWord5; }
int32_t zt_setting5_set(int32_t value) { return g_globals.generalWord5 = value; }
int32_t zt_setting6_get() { return g_globals.generalWord6; }
int32_t zt_setting6_set(int32_t value) { return g_globals.generalWord6 = value; }

// Leaves generalWord5 and generalWord6 alone, and stores the value as given, without checking that
// it is on or off.
int32_t zt_settings_set_all(int32_t value) {
  g_globals.generalSetting1 = value;
  g_globals.generalSetting2 = value;
  g_globals.traceSetting = value;
  g_globals.generalSetting4 = value;
  return value;
}
