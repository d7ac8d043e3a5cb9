// The DOS critical-error vector (INT 24h), INT 21h AH=35h / AH=25h for
// vector 0x24. The host file layer never raises a critical error (an open on
// a missing file simply fails), so the handler is kept but never called.
#pragma once

#include <cstdint>

// The handler answers what DOS is to do: 0 ignore, 1 retry, 2 abort, 3 fail.
using HostCriticalErrorHandler = int32_t (*)();

// The vector holds the host's default handler (answers fail) until a
// program sets its own; setting null puts the default back.
HostCriticalErrorHandler host_critical_error_vector_get();
void host_critical_error_vector_set(HostCriticalErrorHandler handler);
