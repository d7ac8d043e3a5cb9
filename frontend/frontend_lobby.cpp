// The network lobby run from page 4: the transport opened as host or
// client, a search for a host already announcing, then the host's lobby
// (announcing every second until Space with enough players) or the client's
// join (asking every second until accepted, then waiting for the start).
// Each pass handles received messages, reads one key press, draws one menu
// frame with its status line and ends at the host's poll.
#include <cstring>
#include <ctime>

#include "frontend/frontend_state.h"
#include "game/core/camera_modes.h"
#include "game/core/input.h"
#include "game/core/level_load.h"
#include "game/core/random.h"
#include "game/core/screen_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "platform/dos.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kEscape = 27, kSpace = 32;

// One lobby message, sent on its own after the outgoing packet is flushed:
// to all, or to the players of `mask`.
void lobby_send(int32_t type, int32_t arg0, const uint8_t* body, int32_t body_length, uint32_t mask) {
  net_message_queue(nullptr, 0, 0);
  uint8_t buffer[32] = {};
  int32_t off = 0;
  net_message_header_write(type, arg0, 0, buffer, &off);
  if (body_length > 0) std::memcpy(buffer + off, body, static_cast<size_t>(body_length));
  off += body_length;
  buffer[0] = static_cast<uint8_t>(off);
  buffer[1] = 0;
  if (mask)
    ipx_send(mask, buffer, off);
  else
    ipx_broadcast(buffer, off);
}

void window_init() { state_init(screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height); }

}  // namespace

int32_t frontend_key_press() { return key_read_press(); }

int32_t frontend_teams_uniform() {
  const int32_t n = session.player_count;
  if (n < 2) return 1;
  const uint8_t team = player_pool[0].team;
  if (team == 8) return 0;
  for (int32_t p = 1; p < n && p < kPlayerCount; ++p)
    if (player_pool[p].team != team) return 0;
  return 1;
}

int32_t frontend_lobby_status(const char* text) {
  if (session.screen_state != kStateFrontEnd) return 1;
  frontend_strip(nullptr, 8, 112, 112);
  char cut[kFrontendNameMax + 1] = {};
  if (text) std::strncpy(cut, text, kFrontendNameMax);
  frontend_text_draw(cut, frontend.button, 8, 112, 1);
  frontend.busy = 1;
  frontend_frame();
  return 1;
}

void frontend_net_leave() {
  // Only a network game has anything to leave: in single play the local
  // craft must stay.
  if (!session.net_game) return;
  if (session.host) {
    net_quit_send();
  } else {
    PlayerCraft& me = player_pool[session.local_player & 7];
    if (me.handlers.set_state)
      me.handlers.set_state(&me, 0);
    else
      me.state = 0;
    net_message_queue(nullptr, 0, 0);
  }
}

int32_t frontend_lobby_host() {
  net_lobby_state = kLobbyHost;
  int64_t last = -1;
  for (;;) {
    net_messages_dispatch();
    if (net_lobby_state == kLobbyIdle) {
      lobby_send(kNetHostClosed, 0, nullptr, 0, 0);
      frontend_lobby_status(language_string(113));
      return 0;
    }
    const int64_t now = host_calendar_time();
    if (now != last) {
      last = now;
      lobby_send(kNetHostAnnounce, 0, nullptr, 0, 0);
    }
    const int32_t key = frontend_key_press();
    if (key == kEscape) {
      lobby_send(kNetHostClosed, 0, nullptr, 0, 0);
      frontend_lobby_status(language_string(113));
      return 0;
    }
    frontend_lobby_status(language_string(130));
    if (key == kSpace && session.player_count >= 2 && (frontend.mode != 1 || !frontend_teams_uniform())) {
      net_lobby_state = kLobbyStarting;
      const uint32_t n = static_cast<uint32_t>(session.player_count);
      const uint8_t body[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(n >> 24)};
      lobby_send(kNetGameStarting, 0, body, 4, 0);
      return 1;
    }
    host_poll();
  }
}

int32_t frontend_lobby_join() {
  FrontendState& f = frontend;
  net_layer_switch = 1;
  net_lobby_state = kLobbyJoining;
  int64_t last = -1;
  bool accepted = false;
  while (!accepted) {
    const int64_t now = host_calendar_time();
    if (now != last) {
      last = now;
      const uint8_t version = kNetVersion;
      lobby_send(kNetJoinRequest, f.colour, &version, 1, 0);
      frontend_lobby_status(language_string(128));
    }
    net_messages_dispatch();
    if (net_lobby_state == kLobbyIdle) {
      const uint8_t none = 0;
      (void)none;
      lobby_send(kNetLeave, session.local_player, nullptr, 0, 1);
      frontend_lobby_status(language_string(112));
      return 0;
    }
    // A host that starts at once may have its start read in the same pass
    // as its accept: the start means accepted too.
    accepted = net_lobby_state == kLobbyJoined || net_lobby_state == kLobbyStarting;
    if (frontend_key_press() == kEscape) {
      frontend_lobby_status(language_string(129));
      return 0;
    }
    f.busy = 1;
    frontend_frame();
    host_poll();
  }
  for (;;) {
    net_messages_dispatch();
    if (frontend_key_press() == kEscape || net_lobby_state == kLobbyIdle) {
      lobby_send(kNetLeave, session.local_player, nullptr, 0, 1);
      frontend_lobby_status(language_string(129));
      return 0;
    }
    // The host's enemies choice arrives as the no-enemies flag: the page
    // turns its switch to show it and never writes the flag back.
    if (f.dial_counter <= 0 && game_settings.net_no_enemies == f.team) {
      frontend_item_turn(180.0f);
      f.net_progress = 1;
      f.team = !game_settings.net_no_enemies;
    }
    f.busy = 1;
    frontend_frame();
    if (net_lobby_state == kLobbyStarting) return 1;
    host_poll();
  }
}

int32_t frontend_net_game_start() {
  FrontendState& f = frontend;
  if (!session.ipx_present) return 0;
  frontend_net_leave();
  session.net_game = 1;
  session.player_count = f.players = 1;
  frontend_settings_store();
  ipx_init(f.host);
  net_lobby_state = kLobbyOpened;
  net_connected_mask = 0;
  net_layer_switch = 1;
  frontend_lobby_status(" ");
  player_names_reset();
  if (!f.name[0]) std::strncpy(f.name, language_string(184), kFrontendNameMax);
  f.name[kFrontendNameMax] = 0;
  player_name_set(8, f.name);
  if (f.host && ipx_host_search()) {
    f.host = 0;
    session.host = 0;
    frontend_lobby_status(language_string(131));
    frontend_item_turn(180.0f);
    f.net_progress = 0;
  }
  if (f.host) {
    session.local_player = 0;
    player_pool[0].team = static_cast<uint8_t>(f.colour);
    if (!frontend_lobby_host()) {
      session.net_game = 0;
      session.player_count = f.players = 1;
      return 0;
    }
    f.players = session.player_count;
    frontend_settings_store();
    char name[64];
    player_name_full(nullptr, name);
    player_name_set(0, name);
    for (int32_t p = 0; p < session.player_count; ++p) net_player_name_send(p);
    net_message_queue(nullptr, 0, 0);
    net_teams_assign();
  } else {
    if (!frontend_lobby_join()) {
      session.net_game = 0;
      session.player_count = f.players = 1;
      return 0;
    }
    // The host's game: its level, enemies option, kind and limit arrived
    // with the accept (the team switch may not have turned yet when the
    // start came; leaving stores the page's values).
    f.players = session.player_count;
    f.level = net_settings.start_level;
    f.team = net_settings.enemies ? 1 : 0;
    f.mode = net_settings.kind;
    f.number = net_settings.kill_limit;
  }
  frontend_state_exit();
  view_player = session.local_player;
  f.remembered_difficulty = f.difficulty;
  game_settings.difficulty = 0;
  random_seed(static_cast<uint32_t>(std::time(nullptr)));
  state_set(level_load(f.level, LEVEL_LOAD_RESET | LEVEL_LOAD_SCREEN));
  window_init();
  return 1;
}
