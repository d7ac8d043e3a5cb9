/*
 * Checks device loading, choosing, opening, querying and closing against a fake display driver
 * that counts and records the calls it gets, then checks the null device through its slots. The
 * fake's functions are plain function pointers, so they reach the running test's settings through
 * the global g_fake. A successful load returns the one device record in zt_globals, so a pointer
 * from an earlier load also sees what a later load puts there. The fake reads its slot settings
 * while its entry runs, so a test must change them first and then load again.
 */
#include "zt/core/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "zt/core/camera.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/dos/dos_device.h"
#include "zt/core/raster.h"
#include "zt/core/vertex.h"

namespace {

// A fake display driver. Its lookup lists `g_list` and serves its entry for
// the device parameter "FAKE"; each run of the entry takes the next of
// `g_caps` as the device's capabilities, so the candidates of a choice get
// the records in list order.
struct Fake {
  std::string list = "A;B;C";
  // Left empty, the capability query answers 0. With fewer records than entry runs, the records
  // repeat from the first.
  std::vector<ZtDeviceCaps> caps;
  std::vector<int> can_open;   // per candidate: the can-open answer, or -1 for no slot
  int32_t open_result = 1;
  // Bit n stands for option id n, so the default 1u << 1 accepts option 1 alone.
  uint32_t accept = 1u << 1;   // option ids (below 32) the open marks
  bool has_open = true;
  bool has_close = true;
  // The entry stores the old count in current and then adds one. Setting entries back to 0
  // therefore makes the next load use the first caps record and the first can_open answer again.
  int entries = 0;
  int current = 0;
  int lookups_for_list = 0;
  std::vector<std::string> lookups_for_entry;
  int opens = 0;
  std::vector<ZtDeviceOption> open_options;
  int closes = 0;
  int releases = 0;
  std::vector<int32_t> query_args;
  std::vector<int32_t> control_args;
};
// Must point at a live Fake whenever the lookup, the entry or one of the slots runs, since they
// read it without a null test.
Fake* g_fake = nullptr;

int32_t fake_query(int32_t code, void* buffer, int32_t size) {
  g_fake->query_args = {code, size};
  // The caller receives the address of a record, not a copy, so the buffer must hold a pointer.
  // The address stays good only until the test assigns caps again.
  if (code == kZtQueryCaps && size >= static_cast<int32_t>(sizeof(void*)) && !g_fake->caps.empty()) {
    // The remainder keeps the index inside the list: with 3 records, run number 4 gets record 1.
    const ZtDeviceCaps* c = &g_fake->caps[static_cast<size_t>(g_fake->current) % g_fake->caps.size()];
    std::memcpy(buffer, &c, sizeof c);
    return 1;
  }
  return code == 77 ? 77 : 0;
}
int32_t fake_control(int32_t code, int32_t value, void*, int32_t size) {
  g_fake->control_args = {code, value, size};
  return 88;
}
int32_t fake_open(ZtDevice*, void*, int32_t count, ZtDeviceOption* options) {
  ++g_fake->opens;
  // Copied before the loop below changes the ids, so a test sees the options as they were sent.
  g_fake->open_options.assign(options, options + count);
  for (int32_t i = 0; i < count; ++i) {
    auto id = static_cast<uint32_t>(options[i].id);
    // The id < 32 test comes first because shifting a 32-bit value by 32 or more is undefined.
    // With accept = 10 (bits 1 and 3), id 3 gives 10 >> 3 & 1 = 1 and is marked, while id 2 gives
    // 10 >> 2 & 1 = 0 and is not.
    if (id < 32 && (g_fake->accept >> id & 1)) options[i].id = static_cast<int32_t>(id | kZtOptionAccepted);
  }
  return g_fake->open_result;
}
int32_t fake_can_open(ZtDevice*, void*, int32_t count, ZtDeviceOption* options) {
  // Marks the options whatever accept says, so a caller that forgot to clear the marks would show
  // it in the ids.
  for (int32_t i = 0; i < count; ++i) options[i].id = static_cast<int32_t>(static_cast<uint32_t>(options[i].id) | kZtOptionAccepted);
  size_t k = static_cast<size_t>(g_fake->current);
  // A candidate past the end of can_open answers 1, so an empty vector means that all can open.
  return k < g_fake->can_open.size() ? g_fake->can_open[k] : 1;
}
int32_t fake_close(ZtDevice*) {
  ++g_fake->closes;
  return 1;
}
void fake_release(ZtDevice*) { ++g_fake->releases; }

int32_t fake_entry(ZtDevice* d) {
  g_fake->current = g_fake->entries++;
  d->deviceQuery = fake_query;
  d->deviceControl = fake_control;
  d->deviceOpen = g_fake->has_open ? fake_open : nullptr;
  size_t k = static_cast<size_t>(g_fake->current);
  // A negative answer is never returned by fake_can_open; it leaves the slot null instead.
  bool no_can_open = k < g_fake->can_open.size() && g_fake->can_open[k] < 0;
  d->deviceCanOpen = no_can_open ? nullptr : fake_can_open;
  d->deviceClose = g_fake->has_close ? fake_close : nullptr;
  d->deviceRelease = fake_release;
  return 1;
}

// Works in two modes: with a list buffer it writes the names and returns null, without one it
// looks up the entry by name. The two modes are counted apart, so tests can tell which one was
// asked for.
ZtDeviceEntry fake_lookup(const char* name, char* list, int32_t size) {
  if (list) {
    ++g_fake->lookups_for_list;
    std::strncpy(list, g_fake->list.c_str(), static_cast<size_t>(size));
    // strncpy writes no terminator when the text fills the buffer, so the last byte is set by
    // hand. This needs a size of at least 1.
    list[size - 1] = '\0';
    return nullptr;
  }
  // Building a std::string from a null pointer is undefined, so a null name is recorded as text.
  g_fake->lookups_for_entry.push_back(name ? name : "(null)");
  return name && std::strcmp(name, "FAKE") == 0 ? fake_entry : nullptr;
}

// The display driver's capabilities as the game's choice sees them.
ZtDeviceCaps dos_caps() {
  ZtDeviceCaps c{};
  std::strcpy(c.name, "DOS");
  c.infoA = 1;
  c.infoB = 2;
  c.depth = 8;
  c.depthBufferBits = 16;
  c.textureSize = 128;
  c.capacityValue = 32;
  // 0x173 contains both bits of 0x50, the features that the game's requirements ask for in the
  // choice test further down.
  c.features = 0x173;
  const int32_t masks[6] = {3, 3, 0x7B, 0x7B, 0x7B, 0x7B};
  // Fills the first six words of set 1; set 2 stays zero from the initialisation above.
  std::memcpy(c.maskSet1, masks, sizeof masks);
  return c;
}

struct Device : ZtTest {
  Fake fake;
  void SetUp() override {
    ZtTest::SetUp();
    g_fake = &fake;
    // A value inherited from the shell would otherwise name the device in the loads that pass no
    // name.
    unsetenv("ZTDEVICE");
  }
  void TearDown() override {
    zt_display_driver_register(nullptr);
    ZtTest::TearDown();
    // Cleared last, because the base teardown may still close a device whose slots are the fake's
    // functions.
    g_fake = nullptr;
  }
  ZtDevice* load_fake() {
    zt_display_driver_register(fake_lookup);
    // "X" is not in the fake's list "A;B;C": a name given by the caller is not checked against the
    // list, and the entry name decides what is loaded.
    return ZtDeviceLoad("X", "FAKE");
  }
};

// Numbers below 1 take the first name, and an empty stretch between or after semicolons counts as
// a name. The size includes the terminator, so a size of 2 leaves "D" of "DOS" and a size of 1
// leaves an empty string. A null expected name means the buffer's text is not compared.
TEST(DeviceListName, NamesAreTakenByNumberFromOne) {
  struct Case {
    const char* list;
    int32_t n;
    int32_t size;
    int32_t result;
    const char* name;
  } cases[] = {
      {"DOS", 0, 256, 1, "DOS"},  {"DOS", 1, 256, 1, "DOS"}, {"DOS", -5, 256, 1, "DOS"},
      {"DOS", 2, 256, 0, nullptr}, {"DOS", 1, 2, 1, "D"},    {"DOS", 1, 1, 1, ""},
      {"DOS", 1, 0, 0, nullptr},  {"A;B;C", 3, 256, 1, "C"}, {"A;B;C", 4, 256, 0, nullptr},
      {"A;;C", 2, 256, 1, ""},    {"A;B;", 3, 256, 1, ""},   {"LONGNAME;X", 1, 5, 1, "LONG"},
  };
  for (const Case& c : cases) {
    char buffer[256];
    // The filler makes an untouched buffer differ from one that received an empty string.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(ZtDeviceListGetName(c.list, c.n, buffer, c.size), c.result) << c.list << " " << c.n << " " << c.size;
    if (c.name) {
      EXPECT_STREQ(buffer, c.name) << c.list << " " << c.n;
    }
    if (c.size == 0) {
      EXPECT_EQ(buffer[0], 'z') << "a size of 0 writes nothing";
    }
  }
}

TEST_F(Device, ListComesFromTheDisplayDriverOnceAndIsKept) {
  char* list = ZtDeviceListGet();
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list, "DOS");
  // The list was first asked for before this registration, so it came from the built-in lookup.
  // The new lookup does not replace it, and its list count stays 0.
  zt_display_driver_register(fake_lookup);
  EXPECT_EQ(ZtDeviceListGet(), list) << "the cached copy is kept until library close";
  EXPECT_EQ(fake.lookups_for_list, 0);
}

TEST_F(Device, CallsNeedAnOpenLibrary) {
  ASSERT_EQ(ZtLibraryClose(), 1);
  EXPECT_EQ(ZtDeviceListGet(), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_LIBRARY_NOT_OPEN);
  // Even the null device, which needs no driver, is refused while the library is closed.
  EXPECT_EQ(ZtDeviceLoad("NullDevice", nullptr), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_LIBRARY_NOT_OPEN);
  EXPECT_EQ(ZtDeviceRelease(&zt_globals->device), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_LIBRARY_NOT_OPEN);
}

TEST_F(Device, LoadTakesTheNullDeviceByEitherNameWithoutAskingTheDriver) {
  zt_display_driver_register(fake_lookup);
  EXPECT_EQ(ZtDeviceLoad("NullDevice", "FAKE"), &zt_globals->device);
  EXPECT_EQ(ZtDeviceLoad(nullptr, "NullDevice"), &zt_globals->device);
  EXPECT_EQ(zt_globals->device.maxValue, 255);
  EXPECT_EQ(fake.lookups_for_list, 0);
  EXPECT_TRUE(fake.lookups_for_entry.empty());
  EXPECT_EQ(fake.entries, 0);
  // Names compare exactly.
  EXPECT_EQ(ZtDeviceLoad("nulldevice", "DOS"), nullptr);
  // The lower-case name is treated as a driver device, and the fake lookup has no entry called
  // "DOS".
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_DEVICE);
}

TEST_F(Device, LoadWithoutANameAsksTheDriverForItsListAndEntry) {
  zt_display_driver_register(fake_lookup);
  EXPECT_EQ(ZtDeviceLoad(nullptr, "FAKE"), &zt_globals->device);
  EXPECT_EQ(fake.lookups_for_list, 1) << "the first name of the driver's list names the device";
  EXPECT_EQ(fake.lookups_for_entry, std::vector<std::string>{"FAKE"});
  EXPECT_EQ(fake.entries, 1);
  EXPECT_EQ(zt_globals->device.deviceQuery, fake_query);
  // With "ZTDEVICE" set it names the device; the list is asked for again
  // only to check that the driver has that name.
  setenv("ZTDEVICE", "B", 1);
  EXPECT_EQ(ZtDeviceLoad(nullptr, "FAKE"), &zt_globals->device);
  // The count runs on from the first load, so 2 means one more request. "B" passes the check
  // because it is in the fake's list.
  EXPECT_EQ(fake.lookups_for_list, 2);
  // The environment belongs to the whole process and would carry over into later loads.
  unsetenv("ZTDEVICE");
}

TEST_F(Device, LoadFailsWith18WhenTheDriverServesNoEntry) {
  // The built-in lookup: "DOS" is listed but has no entry until the display
  // device registers its lookup.
  EXPECT_EQ(ZtDeviceLoad("DOS", "DOS"), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_DEVICE);
  // "ZTDEVICE" is read only after the null-device test, so it cannot name it.
  setenv("ZTDEVICE", "NullDevice", 1);
  EXPECT_EQ(ZtDeviceLoad(nullptr, "DOS"), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_DEVICE);
  unsetenv("ZTDEVICE");
  zt_display_driver_register(fake_lookup);
  // "A" is in the fake's list, but the lookup serves the entry name "FAKE" alone, so the listed
  // name does not help.
  EXPECT_EQ(ZtDeviceLoad("A", "OTHER"), nullptr);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_DEVICE);
}

// Each row gives three candidates and the expected choice, counted from one, with 0 for none. In
// the first row the scores are -1, -2 and -1 + 2 = 1, so the third wins. In the masks row they are
// 4, 3 x 2 = 6 and -2 - 2 + 8 = 4, so the second wins.
TEST_F(Device, ChooseScoresEveryCandidateAndKeepsTheEarlierOfEqualScores) {
  auto caps = [](int32_t depth, int32_t features) {
    ZtDeviceCaps c{};
    c.depth = depth;
    c.features = features;
    return c;
  };
  ZtDeviceCaps masked{};
  masked.maskSet1[0] = 0xF;  // 4 bits
  ZtDeviceCaps second_masks{};
  second_masks.maskSet2[5] = 7;  // 3 bits, counted twice
  ZtDeviceCaps big{};
  big.depthBufferBits = 32;  // -2
  big.textureSize = 256;     // -2
  big.features = 0xFF;       // +8
  // Not the same as passing no record: with zeros in its set 1, the mask bits of the first two
  // candidates score nothing, which leaves 0, 0 and 4.
  ZtDeviceCaps no_reqs{};

  ZtDeviceCaps req_depth8{};
  req_depth8.depth = 8;
  ZtDeviceCaps req_mask{};
  req_mask.maskSet1[2] = 0x8;
  ZtDeviceCaps req_capacity{};
  req_capacity.capacityValue = 32;
  ZtDeviceCaps req_m2{};
  req_m2.maskSet1[0] = 3;
  ZtDeviceCaps m2_one{}, m2_two{};
  m2_one.maskSet1[0] = m2_two.maskSet1[0] = 3;
  m2_one.maskSet2[0] = 1;
  m2_two.maskSet2[0] = 3;
  ZtDeviceCaps cap_small{}, cap_huge{};
  cap_small.capacityValue = 16;
  // Read as unsigned, -1 is 4294967295, which meets the required minimum of 32, while 16 does not.
  cap_huge.capacityValue = -1;  // compared unsigned
  ZtDeviceCaps mask_short{};
  mask_short.maskSet1[2] = 3;
  ZtDeviceCaps mask_full{};
  // 0x7B contains the required bit 0x8; the 3 in mask_short does not.
  mask_full.maskSet1[2] = 0x7B;

  struct Case {
    const char* what;
    std::vector<ZtDeviceCaps> caps;
    const ZtDeviceCaps* req;
    std::vector<int> can_open;
    int32_t chosen;
  } cases[] = {
      {"depth costs depth / 8, features add their bits", {caps(8, 0), caps(16, 0), caps(8, 3)}, nullptr, {}, 3},
      {"equal scores keep the earlier", {caps(8, 0), caps(8, 0), caps(16, 0)}, nullptr, {}, 1},
      {"masks without requirements: bits of set 1 plus twice set 2", {masked, second_masks, big}, nullptr, {}, 2},
      {"a given record of zeros scores masks only inside its own set 1", {masked, second_masks, big}, &no_reqs, {}, 3},
      {"the best that cannot open is passed over", {caps(8, 0), caps(8, 0xFF), caps(16, 0)}, nullptr, {1, 0, 1}, 1},
      {"no can-open slot: never chosen", {caps(8, 0), caps(8, 0xFF), caps(8, 1)}, nullptr, {0, -1, -1}, 0},
      {"a required depth must match", {caps(16, 0), caps(8, 0), caps(8, 0xF)}, &req_depth8, {}, 3},
      {"every required mask bit must be present", {mask_short, mask_full, mask_short}, &req_mask, {}, 2},
      {"a required capacity is a minimum, unsigned", {cap_small, cap_huge, cap_small}, &req_capacity, {}, 2},
      {"with requirements set 2 scores only inside set 1", {m2_one, m2_two, m2_one}, &req_m2, {}, 2},
  };
  zt_display_driver_register(fake_lookup);
  for (const Case& c : cases) {
    fake.caps = c.caps;
    fake.can_open = c.can_open;
    // Restarts the fake's numbering so that the row's first candidate gets its first record and
    // first can-open answer.
    fake.entries = 0;
    fake.releases = 0;
    ZtDeviceOption options[2] = {{1, 0}, {5, 7}};
    EXPECT_EQ(ZtDeviceChoose("A;B;C", c.req, "FAKE", nullptr, 2, options), c.chosen) << c.what;
    // Three entry runs in each row mean that the search does not stop at the first candidate that
    // fits.
    EXPECT_EQ(fake.entries, 3) << c.what;
    EXPECT_EQ(fake.releases, 3) << c.what << ": every candidate is released";
    EXPECT_EQ(options[0].id, 1) << c.what << ": the accepted marks are cleared";
    EXPECT_EQ(options[1].id, 5) << c.what;
  }
  // No error is left behind, even though one row chooses nothing.
  EXPECT_EQ(ZtErrorGet(), 0);
}

TEST_F(Device, ChooseWithTheGamesRequirementsTakesTheDisplayDevice) {
  ZtDeviceCaps req{};
  req.depth = 8;
  req.features = 0x50;
  zt_display_driver_register(fake_lookup);
  fake.caps = {dos_caps()};
  EXPECT_EQ(ZtDeviceChoose("DOS", &req, "FAKE", const_cast<char*>(""), 0, nullptr), 1);
  ZtDeviceCaps sixteen = dos_caps();
  sixteen.depth = 16;
  fake.caps = {sixteen, dos_caps()};
  // The choice above ran the entry once. Without this reset "HI" would get record 1 and "DOS"
  // record 2 % 2 = 0, the two would swap capabilities, and the answer would be 1.
  fake.entries = 0;
  EXPECT_EQ(ZtDeviceChoose("HI;DOS", &req, "FAKE", nullptr, 0, nullptr), 2);
  // A candidate that fails to load or to answer is skipped.
  EXPECT_EQ(ZtDeviceChoose("DOS", &req, "NONE", nullptr, 0, nullptr), 0);
  // Being skipped does not wipe the error: the failed load of the only candidate is still reported
  // after the choice returns 0.
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NO_DEVICE);
}

TEST_F(Device, OpenSendsTheDefaultOptionAndClearsTheMarks) {
  ZtDevice* d = load_fake();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ZtDeviceOpen(d, nullptr), 1);
  ASSERT_EQ(fake.open_options.size(), 1u);
  // The fake copied the options before marking them, so this is the id that the open call sent by
  // itself.
  EXPECT_EQ(fake.open_options[0].id, 1);
  EXPECT_EQ(fake.open_options[0].value, 0);
  EXPECT_EQ(fake.closes, 0);

  // Option 4 needs its own bit, or the open below would be refused for an unaccepted option.
  fake.accept = 1u << 1 | 1u << 4;
  ZtDeviceOption options[2] = {{4, 9}, {1, 0}};
  EXPECT_EQ(ZtDeviceOpenWithOptions(d, nullptr, 2, options), 1);
  EXPECT_EQ(options[0].id, 4);
  EXPECT_EQ(options[1].id, 1);
  EXPECT_EQ(ZtErrorGet(), 0);
  // Each open pushed a dictionary; each close pops one.
  EXPECT_EQ(ZtDeviceClose(d), 1);
  EXPECT_EQ(ZtDeviceClose(d), 1);
}

// Each row gives the state after a refused open. An option that comes in marked stops the call
// before the device is asked, and no error is set. A failed device open still has its marks
// cleared, and needs no close. An unaccepted option is found after the device has opened, so the
// device is closed again.
TEST_F(Device, OpenRefusals) {
  const int32_t marked1 = static_cast<int32_t>(1u | kZtOptionAccepted);
  const int32_t marked3 = static_cast<int32_t>(3u | kZtOptionAccepted);
  struct Case {
    const char* what;
    bool has_open;
    int32_t open_result;
    bool null_device;
    std::vector<ZtDeviceOption> options;
    int32_t error;
    int opens;
    int closes;
    std::vector<int32_t> ids_after;
  } cases[] = {
      {"an option already marked", true, 1, false, {{1, 0}, {marked1, 0}}, 0, 0, 0, {1, marked1}},
      {"no open slot", false, 1, false, {}, ZT_ERR_DEVICE_NO_OPEN, 0, 0, {}},
      {"a null device", true, 1, true, {}, ZT_ERR_NULL_ARGUMENT, 0, 0, {}},
      {"the device's open fails", true, 0, false, {{1, 0}, {3, 0}}, ZT_ERR_DEVICE_OPEN_FAILED, 1, 0, {1, 3}},
      // Options after the refused one keep their marks.
      {"an option left unaccepted", true, 1, false, {{1, 0}, {2, 0}, {3, 0}}, ZT_ERR_DEVICE_OPTION, 1, 1, {1, 2, marked3}},
  };
  for (const Case& c : cases) {
    fake.has_open = c.has_open;
    fake.open_result = c.open_result;
    // Accepts ids 1 and 3. In the last row the fake marks 1 and 3, the check clears 1 and stops at
    // 2, and so 3 comes back still marked.
    fake.accept = 1u << 1 | 1u << 3;
    fake.opens = 0;
    fake.closes = 0;
    // Loaded anew for each row because the entry reads has_open when it fills the slots.
    ZtDevice* d = load_fake();
    ASSERT_NE(d, nullptr);
    // The call changes ids in place, so it works on a copy of the constant row.
    std::vector<ZtDeviceOption> options = c.options;
    auto count = static_cast<int32_t>(options.size());
    EXPECT_EQ(ZtDeviceOpenWithOptions(c.null_device ? nullptr : d, nullptr, count, options.data()), 0) << c.what;
    EXPECT_EQ(ZtErrorGetAndClear(), c.error) << c.what;
    EXPECT_EQ(fake.opens, c.opens) << c.what;
    EXPECT_EQ(fake.closes, c.closes) << c.what;
    std::vector<int32_t> ids;
    for (const ZtDeviceOption& o : options) ids.push_back(o.id);
    EXPECT_EQ(ids, c.ids_after) << c.what;
  }
}

TEST_F(Device, CanOpenAsksTheDeviceAndClearsTheMarks) {
  EXPECT_EQ(ZtDeviceCanOpen(nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  fake.can_open = {5};
  ZtDevice* d = load_fake();
  ZtDeviceOption options[1] = {{6, 0}};
  // The device's own answer comes back unchanged as 5, not reduced to 1.
  EXPECT_EQ(ZtDeviceCanOpen(d, nullptr, 1, options), 5);
  EXPECT_EQ(options[0].id, 6);
  // The load below is the entry's second run, so it takes index 1, the -1 that leaves the can-open
  // slot null. The leading 1 only fills index 0.
  fake.can_open = {1, -1};
  d = load_fake();
  EXPECT_EQ(ZtDeviceCanOpen(d, nullptr, 1, options), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_DEVICE_NO_OPEN);
  // The third run lies past the end of can_open, so the can-open slot is filled again. The refusal
  // now comes from the missing open slot, with the same error.
  fake.has_open = false;
  d = load_fake();
  EXPECT_EQ(ZtDeviceCanOpen(d, nullptr, 1, options), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_DEVICE_NO_OPEN);
}

TEST_F(Device, CloseEmptiesTheCameraListAndClosesAnOpenDevice) {
  EXPECT_EQ(ZtDeviceClose(nullptr), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  ZtDevice* d = load_fake();
  ASSERT_EQ(ZtDeviceOpen(d, nullptr), 1);
  // Two cameras on the list: the close destroys both.
  ASSERT_NE(ZtCameraCreate(8, 8, nullptr), nullptr);
  ASSERT_NE(ZtCameraCreate(4, 4, nullptr), nullptr);
  ASSERT_NE(zt_globals->cameraList, nullptr);
  ASSERT_NE(zt_globals->cameraList->next, nullptr);
  EXPECT_EQ(ZtDeviceClose(d), 1);
  EXPECT_EQ(zt_globals->cameraList, nullptr);
  EXPECT_EQ(fake.closes, 1);
  // A device that has no close operation (loaded, never opened) is not asked.
  fake.has_close = false;
  // The reload makes the entry read has_close again and leave the slot null. The close still
  // succeeds, and the count stays at 1 from before.
  d = load_fake();
  EXPECT_EQ(ZtDeviceClose(d), 1);
  EXPECT_EQ(fake.closes, 1);
  EXPECT_EQ(ZtErrorGet(), 0);
}

TEST_F(Device, ReleaseAndQueriesGoToTheCurrentDevice) {
  ZtDevice* d = load_fake();
  EXPECT_EQ(ZtDeviceRelease(d), 1);
  EXPECT_EQ(zt_device_release_current(), 1);
  // Both calls reach the same device record, one through the given pointer and one through the
  // globals.
  EXPECT_EQ(fake.releases, 2);
  EXPECT_EQ(ZtDeviceRelease(nullptr), 0);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_ARGUMENT);
  int32_t buffer[4];
  // The fake answers any code: one no device knows, and a DOS control.
  constexpr int32_t kUnknownQuery = 77;
  EXPECT_EQ(ZtDeviceGetInfo(kUnknownQuery, buffer, 16), 77);
  EXPECT_EQ(fake.query_args, (std::vector<int32_t>{kUnknownQuery, 16}));
  EXPECT_EQ(ZtDeviceControl(kZtDosControlMousePosition, -3, buffer, 12), 88);
  EXPECT_EQ(fake.control_args, (std::vector<int32_t>{kZtDosControlMousePosition, -3, 12}));
  // Empty slots answer 0.
  d->deviceQuery = nullptr;
  d->deviceControl = nullptr;
  EXPECT_EQ(ZtDeviceGetInfo(kZtQueryDepth, buffer, 4), 0);
  EXPECT_EQ(ZtDeviceControl(kZtDosControlShadeIndex, 0, buffer, 4), 0);
  d->deviceRelease = nullptr;
  // Unlike the two queries above, a release with an empty slot counts as success.
  EXPECT_EQ(zt_device_release_current(), 1);
  EXPECT_EQ(ZtDeviceRelease(d), 1);
  load_fake();  // a complete device again for the fixture's close
}

int32_t g_entry_result = 1;
// Since this entry sets no slot, whatever the record holds after an install was put there by the
// install or was there before.
int32_t entry_that_fills_nothing(ZtDevice*) { return g_entry_result; }
uint32_t colour_seven(int32_t, int32_t, int32_t) { return 7; }

TEST_F(Device, InstallResetsTheDefaultsAndKeepsTheRest) {
  ZtDevice& d = zt_globals->device;
  // Three fields are spoiled first, so that a reset shows as a change and not as a value that was
  // already right.
  d.colourToPixel = colour_seven;
  d.flags = 1;
  d.renderers[5] = nullptr;
  g_entry_result = 9;
  EXPECT_EQ(zt_device_install(entry_that_fills_nothing), 9);
  // The variable outlives the test, so its usual value is put back.
  g_entry_result = 1;
  for (int t = 0; t < kZtRenderTypeCount; ++t) {
    EXPECT_EQ(d.renderers[t], zt_renderer_none);
    EXPECT_EQ(d.depthRenderers[t], zt_renderer_none);
  }
  EXPECT_EQ(d.clumpRenderHook, nullptr);
  EXPECT_EQ(d.paletteSet, nullptr);
  EXPECT_EQ(d.paletteGet, nullptr);
  EXPECT_EQ(d.cameraRefresh, nullptr);
  EXPECT_EQ(d.deviceControl, nullptr);
  EXPECT_EQ(d.colourToPixel(0xFFFF, 0xFFFF, 0xFFFF), 0u);
  EXPECT_EQ(d.colourShade(5, 5), 0u);
  int32_t rgb[3] = {9, 9, 9};
  d.pixelToColour(0xFFFFFFFFu, rgb);
  // The OR is 0 only when all three components are 0, so one check shows that each 9 was
  // overwritten.
  EXPECT_EQ(rgb[0] | rgb[1] | rgb[2], 0);
  EXPECT_EQ(d.deviceCanOpen(&d, nullptr, 0, nullptr), 1);
  // The install's default is 4; the null device's own entry raises it to 32, as the null-device
  // tests expect.
  EXPECT_EQ(d.maxPolygonVertices, 4);
  EXPECT_EQ(d.flags, 0);
  // What the null device put there stays.
  EXPECT_EQ(d.maxValue, 255);
  EXPECT_NE(d.deviceQuery, nullptr);
  EXPECT_EQ(zt_device_install(nullptr), 1);
  EXPECT_EQ(zt_null_device_entry(&d), 1);  // back to a whole null device
}

// The slots of the null device, which the fixture opened.
using NullDevice = ZtTest;

TEST_F(NullDevice, HeaderWordsAndColourSlots) {
  const ZtDevice& d = zt_globals->device;
  EXPECT_EQ(device_, &zt_globals->device);
  EXPECT_EQ(d.depth, 8);
  EXPECT_EQ(d.maxValue, 255);
  EXPECT_EQ(d.maxPolygonVertices, 32);
  EXPECT_EQ(d.textureWidth, 1);
  EXPECT_EQ(d.frameHeight, 1);
  EXPECT_EQ(d.flags, 0);
  // The high byte of each 16-bit component is kept and the lowest byte of the pixel stays 0:
  // 0x1234, 0x5678 and 0x9ABC give 0x12, 0x56 and 0x9A.
  EXPECT_EQ(d.colourToPixel(0x1234, 0x5678, 0x9ABC), 0x12569A00u);
  EXPECT_EQ(d.colourToPixel(0xFFFF, 0, 0x00FF), 0xFF000000u);
  struct Case {
    uint32_t pixel;
    int32_t rgb[3];
  } cases[] = {{0x12569A00u, {0x1200, 0x5600, 0x9A00}}, {0xFFFFFFFFu, {0xFF00, 0xFF00, 0xFF00}}, {0x000000FFu, {0, 0, 0}}};
  // The way back puts each byte in the upper half of its component, so 0x1234 returns as 0x1200.
  // The lowest byte of the pixel is ignored, which is why 0x000000FF gives three zeros.
  for (const Case& c : cases) {
    int32_t rgb[3];
    d.pixelToColour(c.pixel, rgb);
    EXPECT_EQ(rgb[0], c.rgb[0]) << std::hex << c.pixel;
    EXPECT_EQ(rgb[1], c.rgb[1]) << std::hex << c.pixel;
    EXPECT_EQ(rgb[2], c.rgb[2]) << std::hex << c.pixel;
  }
  EXPECT_EQ(d.colourShade(0x100, 7), 0x107u);
  const uint8_t rgb[3] = {1, 2, 3};
  uint8_t palette[8] = {};
  EXPECT_EQ(d.rgbToPixel(rgb), 1u);
  EXPECT_EQ(d.paletteSet(0, 2, palette), 1);
  EXPECT_EQ(d.paletteGet(0, 2, palette), 1);
  // The renderers are called with a null pointer, so they must answer 0 without reading through
  // it.
  for (int t = 0; t < kZtRenderTypeCount; ++t) EXPECT_EQ(d.renderers[t](nullptr, 0) + d.depthRenderers[t](nullptr, 0x10000), 0);
}

// The three word queries need at least 4 bytes and report error 71 below that. A short capability
// buffer and an unknown code both answer 0 without an error. The 4-byte capability row relies on
// pointers being wider than 4 bytes, since the same query with sizeof caps must succeed.
TEST_F(NullDevice, QueriesAndControls) {
  struct Case {
    int32_t code;
    int32_t size;
    int32_t result;
    int32_t error;
    int32_t word;
  } cases[] = {
      {kZtQueryDepth, 4, 1, 0, 8},          {kZtQueryPalettised, 4, 1, 0, 0}, {kZtQueryPalettedScreen, 8, 1, 0, 0},
      {kZtQueryDepth, 3, 0, 71, 0},         {kZtQueryPalettised, 0, 0, 71, 0}, {kZtQueryPalettedScreen, 3, 0, 71, 0},
      {kZtQueryCaps, 4, 0, 0, 0},           {99, 4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 proves that an expected word of 0 was really written.
    int32_t buffer[2] = {-1, -1};
    EXPECT_EQ(ZtDeviceGetInfo(c.code, buffer, c.size), c.result) << c.code << " " << c.size;
    EXPECT_EQ(ZtErrorGetAndClear(), c.error) << c.code << " " << c.size;
    if (c.result) {
      EXPECT_EQ(buffer[0], c.word) << c.code;
    }
  }
  const ZtDeviceCaps* caps = nullptr;
  EXPECT_EQ(ZtDeviceGetInfo(kZtQueryCaps, &caps, sizeof caps), 1);
  // The query hands out the address of the null device's own record, not a copy.
  ASSERT_EQ(caps, zt_null_device_caps());
  EXPECT_STREQ(caps->name, "NullDevice");
  EXPECT_EQ(caps->infoA, 1);
  EXPECT_EQ(caps->infoB, 2);
  EXPECT_EQ(caps->depth, 1);
  EXPECT_EQ(caps->textureSize, 1);
  EXPECT_EQ(caps->depthBufferBits | caps->capacityValue | caps->features | caps->infoC | caps->infoD, 0);

  EXPECT_EQ(ZtDeviceControl(kZtDosControlPaletteEntrySet, 3, nullptr, 0), 0);
  // The raw error is read first because the next call clears it.
  EXPECT_EQ(ZtErrorGetRaw(), ZT_ERR_NULL_DEVICE_CONTROL);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_NULL_DEVICE_CONTROL);
}

TEST_F(NullDevice, OpenAcceptsOnlyOptionOne) {
  ZtDeviceOption options[3] = {{1, 0}, {2, 0}, {static_cast<int32_t>(1u | kZtOptionAccepted), 0}};
  // Called through the slot, the open succeeds although option 2 stays unmarked. Turning that into
  // a refusal is the work of ZtDeviceOpenWithOptions, as the second half shows.
  EXPECT_EQ(zt_globals->device.deviceOpen(device_, nullptr, 3, options), 1);
  EXPECT_EQ(static_cast<uint32_t>(options[0].id), 1u | kZtOptionAccepted);
  EXPECT_EQ(options[1].id, 2);
  EXPECT_EQ(static_cast<uint32_t>(options[2].id), 1u | kZtOptionAccepted);

  ZtDeviceOption two = {2, 0};
  EXPECT_EQ(ZtDeviceOpenWithOptions(device_, nullptr, 1, &two), 0);
  EXPECT_EQ(ZtErrorGetRaw(), ZT_ERR_DEVICE_OPTION);
  EXPECT_EQ(ZtErrorGetAndClear(), ZT_ERR_DEVICE_OPTION);
  EXPECT_EQ(two.id, 2);
}

TEST_F(NullDevice, RasterAndCameraSlots) {
  const ZtDevice& d = zt_globals->device;
  ZtRaster source{};
  source.width = 17;
  source.height = 9;
  ZtRaster destination{};
  EXPECT_EQ(d.rasterConvert(&source, &destination, 4), &destination);
  EXPECT_EQ(destination.width, 17);
  EXPECT_EQ(destination.height, 9);
  EXPECT_EQ(d.rasterFromDevice(0, 1, &destination), 0);
  EXPECT_EQ(d.cameraImageCopy(nullptr, &source), &source);

  ZtRaster own{};
  // Depth and stride start non-zero so that their reset to 0 can be seen.
  own.depth = 8;
  own.stride = 4;
  ZtCamera camera{};
  camera.raster = &own;
  EXPECT_EQ(d.cameraBuffersCreate(&camera, 320, 200), 1);
  EXPECT_EQ(own.pixels, nullptr);
  EXPECT_EQ(own.width, 320);
  EXPECT_EQ(own.height, 200);
  EXPECT_EQ(own.depth, 0);
  EXPECT_EQ(own.stride, 0);

  uint8_t pixels[16];
  ZtRaster given{};
  given.pixels = pixels;
  given.width = 4;
  given.height = 4;
  given.depth = 8;
  given.stride = 4;
  camera.raster = &given;
  // For a raster that already has pixels the requested 320 by 200 is ignored, and the width stays
  // 4.
  EXPECT_EQ(d.cameraBuffersCreate(&camera, 320, 200), 1);
  EXPECT_EQ(given.pixels, pixels) << "a raster with pixels keeps them";
  EXPECT_EQ(given.width, 4);
}

TEST_F(NullDevice, ProjectionPutsEveryVertexOnTheFarSideOfTheRange) {
  ZtCamera camera{};
  camera.depthFar = 10.0f;
  camera.depthScale = 1000.5f;
  ZtVertex v[2] = {};
  v[0].flags = 0xFF;
  // This and the position given to the second vertex must be overwritten: the results do not
  // depend on the input coordinates.
  v[0].screenX = 123;
  v[1].flags = 0x3F;
  v[1].cameraPosition = {5.0f, 6.0f, 7.0f};
  zt_globals->device.verticesProject(v, 2, nullptr, &camera, kZtProjectClipped);
  for (const ZtVertex& x : v) {
    EXPECT_EQ(x.cameraPosition.x, 0.0f);
    EXPECT_EQ(x.cameraPosition.y, 0.0f);
    // The fixed z of 1 explains the depth below: 10 - 1 = 9 is the distance to depthFar that gets
    // scaled.
    EXPECT_EQ(x.cameraPosition.z, 1.0f);
    EXPECT_EQ(x.screenX, 0);
    EXPECT_EQ(x.screenY, 0);
    EXPECT_EQ(x.depth, 9004u + 0x1000000u);  // truncate(9 x 1000.5) + far value
  }
  // The low six flag bits are cleared and the top two kept: 0xFF becomes 0xC0 and 0x3F becomes 0.
  EXPECT_EQ(v[0].flags, 0xC0);
  EXPECT_EQ(v[1].flags, 0x00);
}

}  // namespace
