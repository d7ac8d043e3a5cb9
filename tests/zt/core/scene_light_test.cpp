// The lights of scenes: membership of the off and on lists, the light change
// counter, counts, the light iterators and the destroy paths.

#include <cstdint>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/clump.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/light.h"
#include "zt/core/scene.h"

namespace {

// Returns the pending error's raw code and clears it, or 0 when none is pending. The raw code is
// read first, because the second call clears the error it belongs to.
int32_t take_error() {
  int32_t raw = ZtErrorGetRaw();
  return ZtErrorGetAndClear() != 0 ? raw : 0;
}

// Copies the chain of next pointers from front to back, so one comparison checks both membership
// and order. A null head gives an empty vector.
std::vector<ZtLight*> list(ZtLight* head) {
  std::vector<ZtLight*> out;
  for (ZtLight* l = head; l; l = l->next) out.push_back(l);
  return out;
}

// Tests take this as a base before creating anything and compare differences, so lights already in
// the pool do not matter.
int32_t lights_in_use() { return zt_test_pool_counts()["lightlist"]; }

using SceneLights = ZtTest;
using SceneLightIterators = ZtTest;
using SceneLightDestroy = ZtTest;

// New lights start in the default scene and switched on, so adding them elsewhere is a move that
// both scenes must record.
TEST_F(SceneLights, AddingMovesTheLightToTheListOfItsState) {
  ZtScene* def = ZtSceneGetDefault();
  ZtScene* scene = ZtSceneCreate();
  ZtLight* on = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  ZtLight* off = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  ZtLightSetState(off, kZtOff);
  EXPECT_EQ(ZtSceneGetNumLights(def), 2);

  // Both counters are read after the switch to off above, so that change is not part of the
  // differences checked below.
  int32_t defCount = def->lightChangeCounter;
  int32_t count = scene->lightChangeCounter;
  ASSERT_EQ(ZtSceneAddLight(scene, off), scene);
  EXPECT_EQ(scene->lightChangeCounter, count);  // an off light changes nothing
  EXPECT_EQ(def->lightChangeCounter, defCount);
  ASSERT_EQ(ZtSceneAddLight(scene, on), scene);
  EXPECT_EQ(scene->lightChangeCounter, count + 1);
  EXPECT_EQ(def->lightChangeCounter, defCount + 1);  // an on light left it
  EXPECT_EQ(list(scene->lightsOn), std::vector<ZtLight*>{on});
  EXPECT_EQ(list(scene->lightsOff), std::vector<ZtLight*>{off});
  EXPECT_EQ(ZtLightGetScene(on), scene);
  EXPECT_EQ(ZtSceneGetNumLights(scene), 2);
  EXPECT_EQ(ZtSceneGetNumLights(def), 0);
  EXPECT_EQ(def->lightsOn, nullptr);
  EXPECT_EQ(def->lightsOff, nullptr);

  // Adding to the scene it is already in puts it back at the front.
  ZtLight* second = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  ZtSceneAddLight(scene, second);
  // Before this call the list is {second, on}. The light is unlinked and put in at the front
  // again, giving {on, second} with no duplicate.
  ZtSceneAddLight(scene, on);
  EXPECT_EQ(list(scene->lightsOn), (std::vector<ZtLight*>{on, second}));

  // Removing a light hands it back to the default scene instead of leaving it without one. That is
  // why removing it again is an error: there is no further scene to fall back to.
  ASSERT_EQ(ZtSceneRemoveLight(on), on);
  EXPECT_EQ(ZtLightGetScene(on), def);
  EXPECT_EQ(list(def->lightsOn), std::vector<ZtLight*>{on});
  EXPECT_EQ(ZtSceneRemoveLight(on), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_DEFAULT_SCENE);
  // This light is back in the default scene, so destroying the other scene would not free it. The
  // lights off and second go with their scene.
  ZtLightDestroy(on);
  ZtSceneDestroy(scene);
}

TEST_F(SceneLights, SwitchingMovesBetweenTheListsNewestFirst) {
  ZtScene* def = ZtSceneGetDefault();
  ZtLight* a = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  ZtLight* b = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  ZtLight* c = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  EXPECT_EQ(list(def->lightsOn), (std::vector<ZtLight*>{c, b, a}));
  // Traced from here: b off gives on {c, a}, off {b}; a off gives on {c}, off {a, b}; b on gives
  // on {b, c}, off {a}. Each switch, in either direction, adds one to the counter, hence count +
  // 3.
  int32_t count = def->lightChangeCounter;
  ZtLightSetState(b, kZtOff);
  ZtLightSetState(a, kZtOff);
  EXPECT_EQ(list(def->lightsOn), std::vector<ZtLight*>{c});
  EXPECT_EQ(list(def->lightsOff), (std::vector<ZtLight*>{a, b}));
  ZtLightSetState(b, kZtOn);
  EXPECT_EQ(list(def->lightsOn), (std::vector<ZtLight*>{b, c}));
  EXPECT_EQ(list(def->lightsOff), std::vector<ZtLight*>{a});
  EXPECT_EQ(def->lightChangeCounter, count + 3);
  // Destroying an on light changes the scene; an off light does not.
  ZtLightDestroy(c);
  EXPECT_EQ(def->lightChangeCounter, count + 4);
  ZtLightDestroy(a);
  EXPECT_EQ(def->lightChangeCounter, count + 4);
  ZtLightDestroy(b);
  EXPECT_EQ(ZtSceneGetNumLights(def), 0);
}

TEST_F(SceneLights, AStateWordThatDisagreesWithItsListIsStillFound) {
  // A light read from a file gets its state word stored unchecked while it
  // is still in the list it was made in; moving it must find it there.
  ZtScene* def = ZtSceneGetDefault();
  ZtScene* scene = ZtSceneCreate();
  ZtLight* light = ZtLightCreate(kZtLightDirectional, 0, 0, 1, 1);
  // Writing the field directly skips the relinking that ZtLightSetState does, so the light stays
  // in the on list with a state word that says off.
  light->state = kZtOff;
  int32_t count = def->lightChangeCounter;
  ZtSceneAddLight(scene, light);
  EXPECT_EQ(def->lightsOn, nullptr);
  // The counter moves because the light was found in the on list, whatever its state word said.
  // The target list, by contrast, is chosen from the state word.
  EXPECT_EQ(def->lightChangeCounter, count + 1);
  EXPECT_EQ(list(scene->lightsOff), std::vector<ZtLight*>{light});
  light->state = 7;  // not on: kept with the lights that are off
  ZtSceneAddLight(def, light);
  EXPECT_EQ(list(def->lightsOff), std::vector<ZtLight*>{light});
  EXPECT_EQ(scene->lightsOff, nullptr);
  // Gives the word a regular value again that agrees with the off list holding the light.
  light->state = kZtOff;
  ZtLightDestroy(light);
  ZtSceneDestroy(scene);
}

TEST_F(SceneLights, ClumpSceneQueriesAnswerTheOnListAndTheCounter) {
  ZtScene* scene = ZtSceneCreate();
  ZtClump* clump = ZtClumpCreate(0, 0);
  ZtSceneAddClump(scene, clump);
  ZtLight* light = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  ZtSceneAddLight(scene, light);
  // The query answers the head of the scene's on list, which is this light because it is the only
  // one there.
  EXPECT_EQ(zt_clump_scene_lights(clump), light);
  EXPECT_EQ(zt_clump_scene_light_stamp(clump), scene->lightChangeCounter);
  ZtLightSetState(light, kZtOff);
  EXPECT_EQ(zt_clump_scene_lights(clump), nullptr);

  EXPECT_EQ(zt_clump_scene_lights(nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  // A null clump still gets a usable stamp, the counter's start value, along with the error.
  EXPECT_EQ(zt_clump_scene_light_stamp(nullptr), kZtSceneLightCounterStart);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ZtSceneDestroy(scene);
}

TEST_F(SceneLights, NullArgumentsAreErrors) {
  ZtLight* light = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  // Each failing call is followed by take_error, so the next check cannot pass on an error left
  // over from this one.
  EXPECT_EQ(ZtSceneAddLight(nullptr, light), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtSceneAddLight(ZtSceneGetDefault(), nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtSceneRemoveLight(nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtLightGetScene(nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  // The failure value is -1 because 0 is the valid count of a scene without lights.
  EXPECT_EQ(ZtSceneGetNumLights(nullptr), -1);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  ZtLightDestroy(light);
}

TEST_F(SceneLights, CounterWrapsInsteadOfOverflowing) {
  ZtScene* scene = ZtSceneCreate();
  // A plain signed increment from INT32_MAX would be undefined behaviour. Since the counter may
  // wrap to INT32_MIN, a later value is not necessarily a larger one.
  scene->lightChangeCounter = INT32_MAX;
  zt_scene_lights_changed(scene);
  EXPECT_EQ(scene->lightChangeCounter, INT32_MIN);
  // A null scene is accepted here; the call only has to return.
  zt_scene_lights_changed(nullptr);
  ZtSceneDestroy(scene);
}

// ---------------------------------------------------------------------------
// Iterators.

std::vector<ZtLight*> g_seen;
// The light at which record raises an error. It is a global because some callback forms have no
// data pointer to carry it; null means no light fails.
ZtLight* g_fail_at = nullptr;

// Shared body of the recording callbacks. When data is given, it must point to an int32_t, which
// counts the calls.
ZtLight* record(ZtLight* light, void* data) {
  g_seen.push_back(light);
  if (data) *static_cast<int32_t*>(data) += 1;
  if (light == g_fail_at) ZtErrorSet(ZT_ERR_RANGE);
  // The light is returned even after an error was set, so a stopped walk is due to the error and
  // not to the return value.
  return light;
}
ZtLight* record_each(ZtLight* light) { return record(light, nullptr); }
ZtLight* record_int(ZtLight* light, int32_t value) {
  EXPECT_EQ(value, 17);
  return record(light, nullptr);
}
ZtLight* record_real(ZtLight* light, float value) {
  EXPECT_EQ(value, 2.5f);
  return record(light, nullptr);
}
// Destroys each light it is given: the snapshot keeps the walk safe.
ZtLight* destroy(ZtLight* light) {
  // Recorded before the light is destroyed. Later checks compare these pointers but never follow
  // them.
  g_seen.push_back(light);
  ZtLightDestroy(light);
  // A null return does not end the walk; the test below expects every light to be visited.
  return nullptr;
}

TEST_F(SceneLightIterators, OffListFirstThenOnListAndAnErrorStops) {
  ZtScene* scene = ZtSceneCreate();
  ZtLight* a = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  ZtLight* b = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  ZtLight* c = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  for (ZtLight* l : {a, b, c}) ZtSceneAddLight(scene, l);
  ZtLightSetState(b, kZtOff);
  // Adding a, b, c in turn gives on {c, b, a}. Switching b off leaves on {c, a} and off {b}, so
  // walking the off list first visits b, c, a.
  const std::vector<ZtLight*> order = {b, c, a};

  g_fail_at = nullptr;
  g_seen.clear();
  int32_t calls = 0;
  EXPECT_EQ(ZtSceneForAllLights(scene, record, &calls), scene);
  EXPECT_EQ(g_seen, order);
  EXPECT_EQ(calls, 3);
  // The lambdas capture nothing, so they convert to plain function pointers and all the iterator
  // forms can share one loop. The name tells which form failed.
  struct Form {
    const char* name;
    ZtScene* (*run)(ZtScene*);
  } forms[] = {
      {"each", [](ZtScene* s) { return ZtSceneForEachLight(s, record_each); }},
      {"int", [](ZtScene* s) { return ZtSceneForAllLightsInt(s, record_int, 17); }},
      {"pointer", [](ZtScene* s) { return ZtSceneForAllLightsPointer(s, record, nullptr); }},
      {"real", [](ZtScene* s) { return ZtSceneForAllLightsReal(s, record_real, 2.5f); }},
  };
  for (const Form& f : forms) {
    g_seen.clear();
    EXPECT_EQ(f.run(scene), scene) << f.name;
    EXPECT_EQ(g_seen, order) << f.name;
  }

  // A callback's error stops the walk and stays; a pending error is kept
  // otherwise.
  g_fail_at = c;
  g_seen.clear();
  EXPECT_EQ(ZtSceneForEachLight(scene, record_each), nullptr);
  // The walk ends right after c, so a is not visited.
  EXPECT_EQ(g_seen, (std::vector<ZtLight*>{b, c}));
  EXPECT_EQ(take_error(), ZT_ERR_RANGE);
  g_fail_at = nullptr;
  // This error is set before the walk starts, so it must neither stop the walk nor be lost by it.
  ZtErrorSet(ZT_ERR_READ);
  EXPECT_EQ(ZtSceneForEachLight(scene, record_each), scene);
  EXPECT_EQ(take_error(), ZT_ERR_READ);

  EXPECT_EQ(ZtSceneForEachLight(nullptr, record_each), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);
  EXPECT_EQ(ZtSceneForEachLight(scene, nullptr), nullptr);
  EXPECT_EQ(take_error(), ZT_ERR_NULL_ARGUMENT);

  g_seen.clear();
  EXPECT_EQ(ZtSceneForEachLight(scene, destroy), scene);
  EXPECT_EQ(g_seen, order);
  EXPECT_EQ(ZtSceneGetNumLights(scene), 0);
  g_seen.clear();
  EXPECT_EQ(ZtSceneForEachLight(scene, record_each), scene);  // empty: nothing called
  EXPECT_TRUE(g_seen.empty());
  ZtSceneDestroy(scene);
}

// ---------------------------------------------------------------------------
// Destroy paths.

TEST_F(SceneLightDestroy, DestroyingASceneDestroysItsLights) {
  int32_t base = lights_in_use();
  ZtScene* scene = ZtSceneCreate();
  ZtLight* keep = ZtLightCreate(kZtLightDirectional, 0, 0, 1, 1);
  for (int32_t i = 0; i < 5; ++i) {
    ZtLight* l = ZtLightCreate(kZtLightSpot, 0, 0, 0, 1);
    // Switches off lights 1 and 3 and leaves 0, 2 and 4 on, so the destroy has to empty both
    // lists.
    if (i % 2) ZtLightSetState(l, kZtOff);
    ZtSceneAddLight(scene, l);
  }
  // Five lights in the scene plus keep. After the scene is destroyed only keep remains, hence base
  // + 1.
  EXPECT_EQ(lights_in_use(), base + 6);
  EXPECT_EQ(ZtSceneDestroy(scene), 1);
  EXPECT_EQ(lights_in_use(), base + 1);
  EXPECT_EQ(list(ZtSceneGetDefault()->lightsOn), std::vector<ZtLight*>{keep});
  ZtLightDestroy(keep);
}

TEST_F(SceneLightDestroy, DeviceCloseDestroysOnlyTheDefaultScenesLights) {
  int32_t base = lights_in_use();
  ZtScene* scene = ZtSceneCreate();
  ZtLight* elsewhere = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  ZtSceneAddLight(scene, elsewhere);
  ZtLight* off = ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  ZtLightSetState(off, kZtOff);
  // The pointer is not needed: closing the device destroys this light. With it, the default scene
  // holds one light in each list.
  ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  int32_t count = ZtSceneGetDefault()->lightChangeCounter;
  EXPECT_EQ(lights_in_use(), base + 3);

  ASSERT_EQ(ZtDeviceClose(device_), 1);
  EXPECT_EQ(lights_in_use(), base + 1);
  EXPECT_EQ(ZtSceneGetNumLights(ZtSceneGetDefault()), 0);
  // Only growth is required, not an exact number of steps.
  EXPECT_GT(ZtSceneGetDefault()->lightChangeCounter, count);
  EXPECT_EQ(ZtLightGetScene(elsewhere), scene);
  ASSERT_EQ(ZtDeviceOpen(device_, nullptr), 1);

  ZtLightCreate(kZtLightPoint, 0, 0, 0, 1);
  // Calls the cleanup directly with the device open. The light in the other scene must survive
  // this too, and it goes only when that scene is destroyed.
  EXPECT_EQ(zt_scene_default_destroy_lights(), 1);
  EXPECT_EQ(lights_in_use(), base + 1);
  ZtSceneDestroy(scene);
  EXPECT_EQ(lights_in_use(), base);
}

}  // namespace
