// The network game protocol (it comes with the network issue).
#include "game/net/net.h"

#include "game/core/camera_modes.h"
#include "game/core/startup.h"

// stub: no message is sent; the line is shown here as the protocol would.
void net_message_line_show(int32_t target, const char* text, float duration, int32_t sound) {
  if (target == -1 || target == session.local_player) message_show(text, duration, sound);
}
// stub: the network step comes with the network issue.
void net_frame_update() {}
// stub: the network step comes with the network issue.
void net_quit_send() {}

// startup
// stub: net_destination_all
void net_destination_all() {}

// levels
// stub: the network layer switch (state of the protocol)
int32_t net_layer_switch = 0;
// stub: net_messages_dispatch
int32_t net_messages_dispatch() { return 0; }
