// The network game protocol.
#pragma once

#include <cstdint>

// Shows a bottom message line here when the target is the local player or
// -1, and on a host sends it to the target.
void net_message_line_show(int32_t target, const char* text, float duration, int32_t sound);
// The per-frame network step.
void net_frame_update();
// Tells every player that the game ends (flushed at once).
void net_quit_send();

// startup: outgoing messages go to every player (destination mask 255).
void net_destination_all();

// levels: the network layer switch (messages are queued only while it is 1)
// and the received messages' dispatch (the type of the last one).
extern int32_t net_layer_switch;
int32_t net_messages_dispatch();
