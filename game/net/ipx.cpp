#include "game/net/ipx.h"

// stub: ipx_present (no IPX driver until the transport is built)
int32_t ipx_present() { return 0; }
// stub: ipx_session_select
void ipx_session_select(int32_t) {}
// stub: ipx_shutdown
void ipx_shutdown() {}

// levels
// stub: ipx_poll
void ipx_poll() {}
// stub: ipx_session_start
int32_t ipx_session_start() { return 1; }
// stub: ipx_mean_round_trip
float ipx_mean_round_trip() { return 0.0f; }
