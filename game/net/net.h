// The network game protocol: message headers, packing into packets of at
// most 507 bytes, the outgoing queue, the receive side, the dispatcher with
// its acceptance tables, the per-frame network step and the join, start,
// team, name, chat, item and counter messages.
#pragma once

#include <cstdint>

struct GameObject;
struct PlayerCraft;

// Where the lobby shows the network game's status line (net_status_text):
// the front end's lobby, given by the program's start; null shows nothing.
extern int32_t (*net_lobby_status)(const char* text);

// Message types.
enum : int32_t {
  kNetWorker = 1, kNetProjectile = 2, kNetStructure = 3, kNetCollectable = 4,
  kNetPlayer = 6, kNetFactoryShip = 7, kNetHuman = 8, kNetLightning = 9,
  kNetLizard = 10, kNetRaft = 12, kNetSoldier = 13, kNetSpider = 14,
  kNetMammoth = 17, kNetYeti = 18, kNetScorpion = 19,
  kNetClock = 23, kNetMessageLine = 24, kNetJoinRequest = 26, kNetJoinAccept = 27,
  kNetJoinRefuse = 28, kNetGameStarting = 29, kNetReady = 30, kNetGo = 31,
  kNetHostAnnounce = 32, kNetHostClosed = 33, kNetQuit = 34, kNetPlayerItems = 35,
  kNetHumansDelivered = 36, kNetTriceratops = 37, kNetVehicle = 38, kNetBoss = 39,
  kNetMissionCounters = 40, kNetPlayerCount = 41, kNetLeave = 42, kNetPlayerIndex = 43,
  kNetObjectEvent = 44, kNetPlayerName = 45, kNetChat = 46, kNetPlayerTeam = 47,
  kNetPong = 48,
};

// Lobby states.
enum : int32_t {
  kLobbyIdle = 1, kLobbyOpened = 4, kLobbyJoining = 8, kLobbyJoined = 16,
  kLobbySearching = 32, kLobbyHost = 64, kLobbyStarting = 128, kLobbyWaitReady = 256,
  kLobbyPlaying = 512, kLobbyEnded = 1024,
};

inline constexpr int32_t kNetHeader = 6;
inline constexpr int32_t kNetPacketMax = 507;
inline constexpr int32_t kNetVersion = 2;

// Header fields of a message in memory (little-endian on the wire).
struct NetMessageHeader {
  int16_t length;
  uint8_t destination;
  uint8_t type;
  uint8_t arg0;
  uint8_t arg1;
};

// Network game settings the host hands to a joining client.
struct NetGameSettings {
  int32_t start_level = 0;
  int32_t enemies = 1;
  int32_t kind = 0;
  int32_t kill_limit = 5;
};
extern NetGameSettings net_settings;

// Layer state.
extern int32_t net_layer_switch;
extern int32_t net_lobby_state;
extern uint8_t net_connected_mask;
extern int32_t net_timeouts[8];  // calendar seconds; 0 none
extern uint8_t net_ready[8];
extern int32_t net_ready_count;
extern float net_one_way_delay;
extern uint8_t net_destination;
extern int32_t net_bad_messages;  // received messages dropped as malformed or misaddressed
extern const char* net_status_text;  // the lobby status line last set

void net_message_header_write(int32_t type, int32_t arg0, int32_t arg1, uint8_t* buffer, int32_t* offset);
void net_message_queue(uint8_t* message, int32_t length, int32_t flush);
void net_packet_send(uint8_t* buffer, int32_t length);
int32_t net_message_next(uint8_t* destination);
int32_t net_messages_dispatch();
// Handles one message as the dispatcher does (length already checked to fit).
void net_message_handle(const uint8_t* message, int32_t length);
void net_frame_update();
void net_world_stream();
void net_teams_assign();
// Resets the protocol's buffers and state (a network game opens).
void net_reset();

void net_player_team_send(PlayerCraft* craft);
void net_quit_send();
void net_mission_counters_send();
void net_clock_send();
void net_message_line_send(int32_t target, const char* text, float duration, int32_t sound);
void net_chat_send(int32_t player, const char* text);
void net_player_name_send(int32_t player);
void net_player_items_send(PlayerCraft* craft, int32_t subtype, uint32_t flags);
void net_humans_delivered_send(PlayerCraft* craft);
void net_object_event_send(GameObject* object, int32_t kind);

// Shows a bottom message line here when the target is the local player or
// -1, and on a host sends it to the target.
void net_message_line_show(int32_t target, const char* text, float duration, int32_t sound);
void net_chat_say(const char* text, int32_t player);
void net_quit_local();
void net_player_name_apply(const uint8_t* record, int32_t player);

// startup: outgoing messages go to every player (destination mask 255).
void net_destination_all();

// The item stack capacities of the ten item kinds and their first entry in
// PlayerItems::held.
extern const uint8_t kItemCapacity[10];
int32_t item_stack_first(int32_t kind);
