// The device interface: install, list, choice, load, open, close, release
// and the pass-through of queries and control requests.

#include "zt/core/device.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "zt/core/camera.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/texture.h"

namespace {

constexpr int32_t kNameBytes = 256;
constexpr char kNullDeviceName[] = "NullDevice";

// The built-in display driver lookup: it lists "DOS" and serves no entry, as
// a display driver without its entry would. The display device registers
// the real one.
ZtDeviceEntry default_lookup(const char*, char* list, int32_t listSize) {
  if (list && listSize > 0) {
    std::strncpy(list, "DOS", static_cast<size_t>(listSize));
    list[listSize - 1] = '\0';
  }
  return nullptr;
}

ZtDisplayLookup g_lookup = default_lookup;

// The cached device list: a heap copy of the driver's list, null until first
// asked for, freed at library close.
char* g_device_list = nullptr;

// The dictionaries successful opens pushed and closes have not popped yet. A
// close pops one only while this is above 0 and only for a device that has a
// close operation (a device that was loaded but never opened has none), so
// closing such a device, or closing more often than opening, cannot pop a
// dictionary of the application's.
int32_t g_open_pushes = 0;

uint32_t colour_zero(int32_t, int32_t, int32_t) { return 0; }
uint32_t shade_zero(uint32_t, int32_t) { return 0; }
void pixel_black(uint32_t, int32_t* rgb) {
  rgb[0] = 0;
  rgb[1] = 0;
  rgb[2] = 0;
}
int32_t can_open_yes(ZtDevice*, void*, int32_t, ZtDeviceOption*) { return 1; }

bool names_equal(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// True when `name` is one of the names of the ';'-separated list.
bool in_list(const char* list, const char* name) {
  char item[kNameBytes];
  for (int32_t n = 1; ZtDeviceListGetName(list, n, item, kNameBytes); ++n)
    if (std::strcmp(item, name) == 0) return true;
  return false;
}

void clear_marks(int32_t count, ZtDeviceOption* options) {
  if (!options) return;
  for (int32_t i = 0; i < count; ++i)
    options[i].id = static_cast<int32_t>(static_cast<uint32_t>(options[i].id) & ~kZtOptionAccepted);
}

bool marked(const ZtDeviceOption& option) {
  return (static_cast<uint32_t>(option.id) & kZtOptionAccepted) != 0;
}

int32_t bits(int32_t word) { return std::popcount(static_cast<uint32_t>(word)); }

// The score of a device's capabilities against the requirements, or false
// when the device does not fit. Sums wrap as 32-bit words.
bool device_score(const ZtDeviceCaps& r, const ZtDeviceCaps& c, bool given, int32_t* score_out) {
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  uint32_t score = 0;
  bool fit = true;
  if (r.depth != 0) {
    fit = fit && r.depth == c.depth;
  } else {
    score = 0u - u(c.depth) / 8;
  }
  if (r.depthBufferBits != 0) {
    fit = fit && r.depthBufferBits == c.depthBufferBits;
  } else {
    score -= u(c.depthBufferBits) / 16;
  }
  if (r.textureSize != 0) {
    fit = fit && r.textureSize == c.textureSize;
  } else {
    score -= u(c.textureSize) / 128;
  }
  if (r.capacityValue != 0) fit = fit && u(c.capacityValue) >= u(r.capacityValue);
  if (r.features != 0) {
    fit = fit && (u(c.features) & u(r.features)) == u(r.features);
  } else {
    score += static_cast<uint32_t>(bits(c.features));
  }
  for (int i = 0; i < 6; ++i) {
    if ((u(c.maskSet1[i]) & u(r.maskSet1[i])) != u(r.maskSet1[i])) {
      fit = false;
      break;
    }
    if (given) {
      score += static_cast<uint32_t>(bits(c.maskSet2[i] & r.maskSet1[i]));
    } else {
      score += static_cast<uint32_t>(bits(c.maskSet1[i]) + 2 * bits(c.maskSet2[i]));
    }
  }
  *score_out = static_cast<int32_t>(score);
  return fit;
}

}  // namespace

int32_t zt_renderer_none(ZtPolygon*, int32_t) { return 0; }

ZtDisplayLookup zt_display_driver_register(ZtDisplayLookup lookup) {
  ZtDisplayLookup before = g_lookup;
  g_lookup = lookup ? lookup : default_lookup;
  return before;
}

void zt_device_list_free() {
  std::free(g_device_list);
  g_device_list = nullptr;
}

int32_t zt_device_install(ZtDeviceEntry entry) {
  ZtDevice& d = zt_globals->device;
  for (int32_t t = 0; t < kZtRenderTypeCount; ++t) {
    d.renderers[t] = zt_renderer_none;
    d.depthRenderers[t] = zt_renderer_none;
  }
  d.clumpRenderHook = nullptr;
  d.paletteSet = nullptr;
  d.paletteGet = nullptr;
  d.cameraRefresh = nullptr;
  d.deviceControl = nullptr;
  d.colourToPixel = colour_zero;
  d.colourShade = shade_zero;
  d.pixelToColour = pixel_black;
  d.deviceCanOpen = can_open_yes;
  d.maxPolygonVertices = 4;
  d.flags = 0;
  return entry ? entry(&d) : 1;
}

int32_t zt_device_module_open() {
  // Library open and close start without an open device: the dictionary an
  // earlier open pushed went with the texture module's close.
  g_open_pushes = 0;
  return 1;
}

int32_t zt_device_release_current() {
  ZtDevice& d = zt_globals->device;
  if (d.deviceRelease) d.deviceRelease(&d);
  return 1;
}

char* ZtDeviceListGet() {
  if (!zt_library_is_open()) {
    ZtErrorSet(ZT_ERR_LIBRARY_NOT_OPEN);
    return nullptr;
  }
  if (!g_device_list) {
    char list[kNameBytes] = {};
    g_lookup(nullptr, list, kNameBytes);
    list[kNameBytes - 1] = '\0';
    size_t length = std::strlen(list);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
      ZtErrorSet(ZT_ERR_DEVICE_LIST);
      return nullptr;
    }
    std::memcpy(copy, list, length + 1);
    g_device_list = copy;
  }
  return g_device_list;
}

int32_t ZtDeviceListGetName(const char* list, int32_t n, char* buffer, int32_t size) {
  if (!list || !buffer || size <= 0) return 0;
  const char* p = list;
  for (int32_t skip = 1; skip < n; ++skip) {
    const char* semicolon = std::strchr(p, ';');
    if (!semicolon) return 0;
    p = semicolon + 1;
  }
  int32_t copied = 0;
  while (p[copied] != '\0' && p[copied] != ';' && copied < size - 1) {
    buffer[copied] = p[copied];
    ++copied;
  }
  buffer[copied] = '\0';
  return 1;
}

int32_t ZtDeviceChoose(const char* list, const ZtDeviceCaps* requirements, const char* deviceParameter,
                       void* openArgument, int32_t count, ZtDeviceOption* options) {
  ZtDeviceCaps none{};
  bool given = requirements != nullptr;
  const ZtDeviceCaps& r = given ? *requirements : none;
  int32_t best_score = INT32_MIN;
  int32_t best = 0;
  char name[kNameBytes];
  for (int32_t n = 1; ZtDeviceListGetName(list, n, name, kNameBytes); ++n) {
    ZtDevice* device = ZtDeviceLoad(name, deviceParameter);
    if (!device) continue;
    const ZtDeviceCaps* caps = nullptr;
    if (!ZtDeviceGetInfo(kZtQueryCaps, &caps, static_cast<int32_t>(sizeof caps)) || !caps) {
      ZtDeviceRelease(device);
      continue;
    }
    int32_t score = 0;
    bool fit = device_score(r, *caps, given, &score);
    if (fit && score > best_score && device->deviceCanOpen &&
        device->deviceCanOpen(device, openArgument, count, options)) {
      best_score = score;
      best = n;
    }
    clear_marks(count, options);
    ZtDeviceRelease(device);
  }
  return best;
}

ZtDevice* ZtDeviceLoad(const char* driverName, const char* deviceParameter) {
  if (!zt_library_is_open()) {
    ZtErrorSet(ZT_ERR_LIBRARY_NOT_OPEN);
    return nullptr;
  }
  ZtDevice* device = &zt_globals->device;
  if (names_equal(driverName, kNullDeviceName) || names_equal(deviceParameter, kNullDeviceName)) {
    return zt_device_install(zt_null_device_entry) ? device : nullptr;
  }
  // The name only chooses between the null device and the display driver;
  // past this point it serves as the error's detail.
  char first[kNameBytes] = {};
  if (!driverName) {
    char list[kNameBytes] = {};
    g_lookup(nullptr, list, kNameBytes);
    list[kNameBytes - 1] = '\0';
    ZtDeviceListGetName(list, 1, first, kNameBytes);
    driverName = std::getenv("ZTDEVICE");
    if (driverName && !in_list(list, driverName)) {
      // Only the display driver answers here, whatever the name says.
      host_env_refused("ZTDEVICE", driverName, "names no device of the display driver", first);
    }
    if (!driverName) driverName = first;
  }
  ZtDeviceEntry entry = g_lookup(deviceParameter, nullptr, 0);
  if (!entry) {
    ZtErrorSet(ZT_ERR_NO_DEVICE, driverName);
    return nullptr;
  }
  return zt_device_install(entry) ? device : nullptr;
}

int32_t ZtDeviceCanOpen(ZtDevice* device, void* openArgument, int32_t count, ZtDeviceOption* options) {
  if (!device) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (!device->deviceOpen || !device->deviceCanOpen) {
    ZtErrorSet(ZT_ERR_DEVICE_NO_OPEN);
    return 0;
  }
  int32_t answer = device->deviceCanOpen(device, openArgument, count, options);
  clear_marks(count, options);
  return answer;
}

int32_t ZtDeviceOpenWithOptions(ZtDevice* device, void* openArgument, int32_t count, ZtDeviceOption* options) {
  if (count > 0 && !options) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  for (int32_t i = 0; i < count; ++i)
    if (marked(options[i])) return 0;
  ZtDevice& current = zt_globals->device;
  if (!current.deviceOpen) {
    ZtErrorSet(ZT_ERR_DEVICE_NO_OPEN);
    return 0;
  }
  ZtDeviceOption plain = {1, 0};
  if (count <= 0) {
    count = 1;
    options = &plain;
  }
  if (!device) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (!current.deviceOpen(device, openArgument, count, options)) {
    clear_marks(count, options);
    ZtErrorSet(ZT_ERR_DEVICE_OPEN_FAILED);
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    bool accepted = marked(options[i]);
    clear_marks(1, &options[i]);
    if (!accepted) {
      ZtErrorSet(ZT_ERR_DEVICE_OPTION, options[i].id);
      if (device->deviceClose) device->deviceClose(device);
      return 0;
    }
  }
  // Every device open has a texture dictionary of its own; without one the
  // open is undone.
  if (!ZtTextureDictPush()) {
    if (device->deviceClose) device->deviceClose(device);
    return 0;
  }
  ++g_open_pushes;
  return 1;
}

int32_t ZtDeviceOpen(ZtDevice* device, void* openArgument) {
  return ZtDeviceOpenWithOptions(device, openArgument, 0, nullptr);
}

int32_t ZtDeviceClose(ZtDevice* device) {
  if (!device) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  for (ZtCamera* camera = zt_globals->cameraList; camera;) {
    ZtCamera* next = camera->next;  // taken before the camera goes
    ZtCameraDestroy(camera);
    camera = next;
  }
  zt_globals->cameraList = nullptr;
  zt_scene_default_destroy_clumps();
  zt_scene_default_destroy_lights();
  if (g_open_pushes > 0 && device->deviceClose) {
    ZtTextureDictPop();
    --g_open_pushes;
  }
  zt_material_stack_reset();
  if (device->deviceClose) device->deviceClose(device);
  return 1;
}

int32_t ZtDeviceRelease(ZtDevice* device) {
  if (!zt_library_is_open()) {
    ZtErrorSet(ZT_ERR_LIBRARY_NOT_OPEN);
    return 0;
  }
  if (!device) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (device->deviceRelease) device->deviceRelease(device);
  return 1;
}

int32_t ZtDeviceGetInfo(int32_t code, void* buffer, int32_t size) {
  ZtDevice& d = zt_globals->device;
  return d.deviceQuery ? d.deviceQuery(code, buffer, size) : 0;
}

int32_t ZtDeviceControl(int32_t code, int32_t value, void* buffer, int32_t size) {
  ZtDevice& d = zt_globals->device;
  return d.deviceControl ? d.deviceControl(code, value, buffer, size) : 0;
}
