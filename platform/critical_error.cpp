/*
 * Keeps one handler pointer that is never null, since setting null stores the built-in handler;
 * both calls pass an interrupt point first.
 */
#include "platform/critical_error.h"

#include "platform/platform.h"

namespace {

int32_t default_handler() { return 3; }

HostCriticalErrorHandler g_vector = default_handler;

}  // namespace

HostCriticalErrorHandler host_critical_error_vector_get() {
  host_interrupt_point();
  return g_vector;
}

void host_critical_error_vector_set(HostCriticalErrorHandler handler) {
  host_interrupt_point();
  g_vector = handler ? handler : default_handler;
}
