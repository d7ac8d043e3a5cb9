// The nine player names (eight players and the local name), the rules by
// which a player's name is shown, and the kill messages of a network game.
#include <cstring>

#include "game/net/net.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/objects/player_record.h"

char player_names[kNameSlots][32];

namespace {

constexpr int32_t kNoTeam = 8;
constexpr int32_t kDestroyed = 5;

int32_t slot_of(const PlayerCraft* player) {
  if (!player) return 8;
  const ptrdiff_t i = player - player_pool;
  return i >= 0 && i < kPlayerCount ? static_cast<int32_t>(i) : 8;
}

bool is_default(int32_t slot) {
  const char* def = language_string(184);
  return std::strncmp(player_names[slot], def, std::strlen(def)) == 0;
}

// Team names are strings 56..63 and colour names 47..54; a team or colour
// byte outside its range names nothing.
const char* team_name(int32_t team) { return team >= 0 && team < 8 ? language_string(56 + team) : ""; }
const char* colour_name(int32_t colour) { return colour >= 0 && colour < 8 ? language_string(47 + colour) : ""; }

char* copy_name(char* out, const char* a, const char* b = "") {
  text_format(out, 32, "%s%s", a, b);
  return out;
}

// Kill count and team scores move together; every changed team score is
// sent to the other players.
void team_score_add(int32_t team, int32_t delta) {
  for (int32_t i = 0; i < kPlayerCount; ++i) {
    PlayerCraft& p = player_pool[i];
    if (p.team != team) continue;
    p.team_frags = static_cast<int8_t>(p.team_frags + delta);
    obj_send(&p, 0, 0, 0, 0, 64);
  }
}

}  // namespace

void player_names_reset() {
  for (int32_t slot = 0; slot < 8; ++slot) player_name_set(slot, language_string(184));
}

void player_name_set(int32_t slot, const char* name) {
  if (slot < 0 || slot >= kNameSlots) return;
  std::strncpy(player_names[slot], name ? name : "", kNameLength);
  player_names[slot][kNameLength] = '\0';
}

char* player_name_raw(const PlayerCraft* player, char* out) { return copy_name(out, player_names[slot_of(player)]); }

char* player_name_display(const PlayerCraft* player, char* out) {
  const int32_t slot = slot_of(player);
  if (slot < 8 && is_default(slot) && player->colour >= 0 && player->colour < 8)
    return copy_name(out, colour_name(player->colour));
  return copy_name(out, player_names[slot]);
}

char* player_name_full(const PlayerCraft* player, char* out) {
  const int32_t slot = slot_of(player);
  if (slot == 8) return copy_name(out, player_names[8]);
  const bool coloured = player->colour >= 0 && player->colour < 8;
  if (!is_default(slot) || player->colour == -1 || !coloured)
    return copy_name(out, player_names[slot], player->team != kNoTeam ? team_name(player->team) : "");
  // A default name shows its colour, and the team when another player shares
  // it: the player skipped is the one whose index is this player's colour.
  bool shared = false;
  for (int32_t i = 0; i < session.player_count && i < kPlayerCount; ++i)
    if (i != player->colour && player_pool[i].team == player->team) shared = true;
  return copy_name(out, colour_name(player->colour), shared ? team_name(player->team) : "");
}

void kill_message(PlayerCraft* victim, GameObject* killer) {
  if (!victim || victim->health > 0.0f || victim->state == kDestroyed) return;
  char v[32], k[32], text[128];
  player_name_display(victim, v);
  PlayerCraft* killer_craft = nullptr;
  if (killer && killer->type == kTypePlayer) {
    killer_craft = static_cast<PlayerCraft*>(killer);
    const int32_t t = killer_craft->team;
    player_name_display(killer_craft, k);
    if (killer_craft == victim || victim->team == t) {
      killer_craft->frags = static_cast<int8_t>(killer_craft->frags - 1);
      team_score_add(t, -1);
      if (killer_craft == victim) {
        text_format(text, sizeof text, language_string(65), v, nullptr);
      } else {
        text_format(text, sizeof text, language_string(64), k, v);
      }
    } else {
      killer_craft->frags = static_cast<int8_t>(killer_craft->frags + 1);
      team_score_add(t, 1);
      text_format(text, sizeof text, language_string(64), k, v);
    }
  } else {
    victim->frags = static_cast<int8_t>(victim->frags - 1);
    team_score_add(victim->team, -1);
    text_format(text, sizeof text, language_string(66), v, nullptr);
  }
  net_message_line_show(-1, text, 60.0f, -1);
  if (victim->handlers.killed) victim->handlers.killed(victim);
  // Only a craft has a team score: another killer ends nothing.
  if (game_settings.net_game_kind == 1 && session.host && killer_craft &&
      killer_craft->team_frags >= game_settings.kill_limit) {
    net_quit_send();
    PlayerCraft& local = player_pool[session.local_player & 7];
    if (local.handlers.set_state) local.handlers.set_state(&local, 0);
  }
}
