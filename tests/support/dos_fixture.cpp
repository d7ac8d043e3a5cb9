/*
 * Replaces the shared fixture's device with the DOS one on the emulated host. SetUp registers the
 * driver before reopen looks it up by name; reopen closes the old device, resets the host, then
 * applies profile and failures ahead of loading, so the open meets them. The pool baseline is
 * retaken after closing and after opening.
 */
#include "tests/support/dos_fixture.h"

#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/material.h"
#include "zt/dos/dos_device.h"

void ZtDosTest::SetUp() {
  ZtTest::SetUp();
  if (HasFatalFailure()) return;
  zt_dos_driver_register();
  ASSERT_TRUE(reopen("DOS")) << "the DOS device did not open";
}

void ZtDosTest::TearDown() {
  ZtTest::TearDown();
  zt_display_driver_register(nullptr);
  host_inject(0);
}

void ZtDosTest::close_device() {
  if (device_) {
    ZtDeviceClose(device_);
    ZtDeviceRelease(device_);
  }
  rebase();
}

void ZtDosTest::rebase() {
  // Camera creation borrows a slot of the material stack: make it exist
  // before the counts are taken.
  if (ZtMaterialStackPush()) ZtMaterialStackPop();
  pool_baseline_ = zt_test_pool_counts();
}

bool ZtDosTest::reopen(const char* name, HostVideoKind kind, uint32_t inject, int32_t count,
                       ZtDeviceOption* options, int32_t* failure) {
  close_device();
  host_reset();
  host_video_profile(kind);
  host_inject(inject);
  device_ = ZtDeviceLoad("DOS", name);
  bool ok = device_ && ZtDeviceOpenWithOptions(device_, failure, count, options);
  // After a failed load, device_ points at the library's global device instead of null.
  if (!device_) device_ = &zt_globals->device;
  rebase();
  return ok;
}

uint8_t* ZtDosTest::screen() const { return host_visible_page().pixels; }

int32_t ZtDosTest::pitch() const { return host_visible_page().pitch; }

int32_t ZtDosTest::control(int32_t code, int32_t value, void* buffer, int32_t size) {
  return ZtDeviceControl(code, value, buffer, size);
}

int32_t ZtDosTest::query_word(int32_t code, bool* ok) {
  // The preset comes back unchanged if the query writes nothing.
  int32_t w = -12345;
  int32_t r = ZtDeviceGetInfo(code, &w, sizeof w);
  if (ok) *ok = r != 0;
  return w;
}
