// The IPX transport: driver presence, session choice and shutdown.
#pragma once

#include <cstdint>

// 1 when the IPX driver answers.
int32_t ipx_present();
// Session 0..3 (the socket range of a game).
void ipx_session_select(int32_t session);
void ipx_shutdown();

// levels: the transport's poll, the start handshake and the mean round trip
// it measured (game time units).
void ipx_poll();
int32_t ipx_session_start();
float ipx_mean_round_trip();
