// Player weapons, carried items and the flight-mode switch.
#include "game/core/weapons.h"

#include <cmath>

#include "game/core/camera_modes.h"
#include "game/core/hud.h"
#include "game/core/launch.h"
#include "game/core/random.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/startup.h"
#include "game/core/view_objects.h"
#include "game/core/world.h"
#include "game/net/net.h"
#include "game/objects/collectable_record.h"
#include "game/objects/human_record.h"
#include "game/objects/player_record.h"
#include "game/objects/projectile_record.h"
#include "zt/core/matrix.h"
#include "zt/core/vector.h"

// Fires a craft's weapon and launches, starts or drops what it carries. Shots and thrown items
// take the same path: a projectile record from the player's run of the pool gets a copy of the
// craft's frame moved to the launch point, has its fields filled in and is started through its
// set_mode handler. Carried items are stacks, so a slot's count and its first held entry give the
// top item. In a net game a player's own machine launches his items, while the host starts the
// drones.
const uint32_t kItemSlotKind[kItemSlots] = {0x10000, 0x20000, 0x40000, 0,       0x200000,
                                            0x100000, 0x400000, 0x4000000, 0x80000, 0};
// The distance to the next entry is the room a slot has: slot 3 starts at 5 and slot 4 at 10, so
// slot 3 holds five. These steps must agree with kSlotCapacity in player_drop_items.
const int32_t kItemSlotFirst[kItemSlots] = {0, 2, 4, 5, 10, 11, 13, 15, 20, 22};

double fire_ready_time = 0.0;
uint8_t extra_item = 0;

namespace {

constexpr uint32_t kShotFlags = 0xBD57F7;
// The longest firing interval is 8, so a ready time 60 or more ahead cannot stem from a shot at
// the present clock; player_fire then ignores it instead of waiting.
constexpr float kStaleAhead = 60.0f;
constexpr int32_t kSoundModeSwitch = 29;
constexpr int32_t kStringDroneFirst = 105;
// Run length of each player's part of the projectile pool by player count.
constexpr int32_t kRunLength[8] = {64, 32, 21, 16, 12, 10, 9, 8};

PlayerCraft* craft_of(int32_t player) {
  return player >= 0 && player < kPlayerCount ? &player_pool[player] : nullptr;
}

Projectile* take_projectile(int32_t player) {
  int32_t first = 0, end = 0;
  projectile_run(player, &first, &end);
  return static_cast<Projectile*>(obj_take(kTypeProjectile, first, end));
}

float clock_now() { return static_cast<float>(game_clock.clock); }

bool local_only(int32_t player) { return session.net_game && player != session.local_player; }

// Places drone h beside the craft and starts it by its kind.
void drone_start(PlayerCraft* craft, GameObject* drone, int32_t player, bool say) {
  Human* h = static_cast<Human*>(drone);
  if (!h || !h->frame || !craft->frame) return;
  ZtVector p{craft->frame->pos[0], craft->frame->pos[1], craft->frame->pos[2]};
  p.x += (static_cast<float>(random_next() & 0x3FF) / 1024.0f - 0.5f) * 0.3f;
  p.z += (static_cast<float>(random_next() & 0x3FF) / 1024.0f - 0.5f) * 0.3f;
  world_wrap_position(&p);
  ZtMatrixTranslate(h->frame, p.x, p.y, p.z, kZtCombineReplace);
  static constexpr int32_t kModes[3] = {0, 1, 4};
  // kModes has three entries, so a higher kind is placed beside the craft but gets neither a mode
  // nor a message.
  if (h->kind > 2) return;
  if (h->handlers.set_mode) h->handlers.set_mode(h, kModes[h->kind], 12);
  if (say) net_message_line_show(player, language_string(kStringDroneFirst + h->kind), 24.0f, -1);
}

// The collectable's kind word and its index in its pool.
void launch_held(int32_t player, GameObject* held, uint32_t kind) {
  if (!held) return;
  // Slot 9 has 0 in kItemSlotKind and takes the kind from the object. Slot 3 has 0 too but holds
  // drones, not collectables, so callers must not pass it here.
  if (kind == 0) kind = static_cast<Collectable*>(held)->kind;
  carried_object_launch(player, kind, obj_pool_index(held));
}

}  // namespace

// With three players each run has 21 records, so player 2 gets [102, 123). The count is clamped to
// 1..8 to stay inside kRunLength.
void projectile_run(int32_t player, int32_t* first, int32_t* end) {
  int32_t count = session.net_game ? session.player_count : 1;
  if (count < 1) count = 1;
  if (count > 8) count = 8;
  const int32_t n = kRunLength[count - 1];
  *first = 60 + n * player;
  *end = *first + n;
}

float weapon_fire_interval(const PlayerCraft* craft) {
  switch (craft->selected_weapon) {
    case 0:
      return craft->state == 1 ? 4.0f : 2.0f;
    case 1:
    case 5:
      return 1.0f;
    case 2:
      return 4.0f;
    case 3:
    case 7:
    case 8:
    case 9:
      return 8.0f;
    case 4:
    case 6:
      return 2.0f;
    default:
      return 0.0f;
  }
}

void shot_spread(ZtMatrix* frame) {
  ZtVector f{frame->at[0], frame->at[1], frame->at[2]};
  f.x += rand_unit() * 0.1f - 0.05f;
  f.y += rand_unit() * 0.1f - 0.05f;
  f.z += rand_unit() * 0.1f - 0.05f;
  frame_point_along(frame, f);
}

void player_fire(int32_t player) {
  PlayerCraft* craft = craft_of(player);
  if (!craft || !craft->frame || craft->selected_weapon == 9) return;
  const double now = game_clock.clock;
  if (fire_ready_time > now && fire_ready_time - now < kStaleAhead) return;
  // Set before the freeze and pool checks, so an attempt that fails there still costs the
  // interval.
  fire_ready_time = now + weapon_fire_interval(craft);
  if (craft->freeze_time > now) return;
  Projectile* p = take_projectile(player);
  if (!p || !p->frame) return;
  const int32_t w = craft->selected_weapon;
  const bool ground = craft->state == 1;
  ZtMatrixCopy(craft->frame, p->frame);
  if (!ground) {
    ZtMatrixTranslate(p->frame, 0.0f, 0.025f, 0.0f, kZtCombinePreConcat);
  } else {
    // The offset is applied first so that the pitch turns the shot about the launch point, not
    // about the craft's centre. A pitch_value of 1 gives -45 degrees.
    ZtMatrixTranslate(p->frame, 0.0f, 0.11f, 0.125f, kZtCombinePreConcat);
    ZtMatrixRotate(p->frame, 1.0f, 0.0f, 0.0f, craft->pitch_value * -45.0f, kZtCombinePreConcat);
  }
  ZtVector pos{p->frame->pos[0], p->frame->pos[1], p->frame->pos[2]};
  world_wrap_position(&pos);
  p->frame->pos[0] = pos.x;
  p->frame->pos[2] = pos.z;
  p->hit_mask = kShotFlags;
  p->owner = craft;
  int32_t launch = 1;
  // Shot speed adds to the craft's. A life or spin of 0 means the record's present value is left
  // as it is, not set to 0.
  auto set = [&](int32_t kind, float added, float life, int32_t damage, float spin) {
    p->kind = kind;
    p->speed = craft->speed + added;
    if (life > 0.0f) p->life = life;
    p->damage = damage;
    if (spin != 0.0f) p->spin = spin;
  };
  switch (w) {
    case 0:
      if (!ground) {
        set(10, 0.3f, 0.0f, 4, 0.0f);
      } else {
        set(11, 0.1f, 0.0f, 15, 30.0f);
        // Takes effect from the next shot, as this frame is already turned: 0.05 more pitch_value
        // turns it a further -2.25 degrees.
        craft->pitch_value += 0.05f;
      }
      break;
    case 1:
      set(12, 0.15f, 8.0f, 20, 0.0f);
      p->spin_rate = 90.0f;
      break;
    case 2:
      set(13, 0.2f, 50.0f, 30, 30.0f);
      break;
    case 3:
    case 4:
      set(w == 3 ? 14 : 15, 0.0f, w == 3 ? 240.0f : 48.0f, w == 3 ? 75 : 20, 0.0f);
      p->target = craft->target;
      view_followed_projectile = p;  // the camera option follows the last one fired
      if (p->target) {
        launch = 4;
      } else {
        p->speed += 0.3f;
        if (p->speed > 0.5f) p->speed = 0.5f;
        if (ground) craft->pitch_value += 0.1f;
      }
      if (w == 4) {
        // The shot already has its target, so the object chosen in the last frame drawn becomes
        // the target for the next one.
        craft->target = view_target();
        craft->target_time = clock_now() + 720.0f;
      }
      break;
    case 5:
      shot_spread(p->frame);
      if (!ground)
        set(16, 0.3f, 16.0f, 10, 0.0f);
      else
        set(17, 0.1f, 16.0f, 30, 30.0f);
      break;
    case 6:
      set(18, 0.1f, 32.0f, 100, 30.0f);
      if (ground) craft->pitch_value += 0.2f;
      break;
    case 7:
      set(20, 0.0f, 0.0f, 100, 0.0f);
      p->speed = 0.15f;
      p->hit_mask = (p->hit_mask & ~0xFFFFu) | (p->hit_mask & 0xFC7Fu);
      // The move must come before the half turn: it goes along the craft's axes and puts the shot
      // 0.25 behind, where after the turn it would put it ahead.
      ZtMatrixTranslate(p->frame, 0.0f, 0.0f, -0.25f, kZtCombinePreConcat);
      ZtMatrixRotate(p->frame, 0.0f, 1.0f, 0.0f, 180.0f, kZtCombinePreConcat);
      launch = 2;
      break;
    case 8:
      set(19, 0.3f, 180.0f, 100, 0.0f);
      p->spin_rate = 90.0f;
      ZtMatrixTranslate(p->frame, 0.0f, 0.0f, 0.125f, kZtCombinePreConcat);
      launch = 6;
      break;
    default:
      break;
  }
  // Wrapped a second time because weapons 7 and 8 have moved the frame since the first.
  pos = {p->frame->pos[0], p->frame->pos[1], p->frame->pos[2]};
  world_wrap_position(&pos);
  p->frame->pos[0] = pos.x;
  p->frame->pos[2] = pos.z;
  if (launch && p->handlers.set_mode) p->handlers.set_mode(p, 0, launch);
  // Weapons 0 and 5 use no ammunition. Firing the last round of another falls back to weapon 0 and
  // gives up the target, including one just taken by weapon 4.
  if (w != 0 && w != 5 && craft->items) {
    if (--craft->items->ammunition[w] <= 0) {
      craft->items->ammunition[w] = 0;
      craft->selected_weapon = 0;
      craft->target = nullptr;
    }
  }
}

void carried_object_launch(int32_t player, uint32_t kind_bits, int32_t index) {
  PlayerCraft* craft = craft_of(player);
  if (!craft || !craft->frame || local_only(player)) return;
  Projectile* p = take_projectile(player);
  if (!p || !p->frame) return;
  ZtMatrixCopy(craft->frame, p->frame);
  p->owner = craft;
  ZtMatrixTranslate(p->frame, 0.0f, 0.075f, 0.125f, kZtCombinePreConcat);
  // The absolute value throws the item forwards even from a craft moving backwards: speed -0.2
  // gives 0.3.
  p->speed = std::fabs(craft->speed) + 0.1f;
  if (session.current_level < 18) p->life = 65535.0f;
  p->hit_mask = 5008;
  p->kind = kProjectileKindCarrier;
  p->carried_kind = kind_bits;
  p->carried_index = index;
  if (p->handlers.set_mode) p->handlers.set_mode(p, 1, 2);
}

void item_select_step(int32_t player, int32_t backwards) {
  PlayerCraft* craft = craft_of(player);
  if (!craft || !craft->items) return;
  const int32_t start = craft->selected_item;
  int32_t s = start;
  // Ten steps lead round to the start again, so with nothing in the other slots the selection
  // stays where it was.
  for (int32_t k = 0; k < kItemSlots; ++k) {
    s = backwards ? (s == 0 ? 9 : s - 1) : (s >= 9 ? 0 : s + 1);
    if (s == start || craft->items->slot_counts[s] != 0) break;
  }
  craft->selected_item = s;
}

void player_use_item(int32_t player) {
  PlayerCraft* craft = craft_of(player);
  if (!craft || !craft->items) return;
  PlayerItems* items = craft->items;
  const int32_t n = craft->selected_item;
  if (n < 0 || n >= kItemSlots) return;
  const int32_t c = items->slot_counts[n];
  if (c <= 0 && !(n == 7 && extra_item)) return;
  // The top of the stack: slot 1 with count 2 gives held[2 + 2 - 1], entry 3. With a count of 0,
  // which slot 7 alone can have here, held is null.
  GameObject* held = c >= 1 ? items->held[kItemSlotFirst[n] + c - 1] : nullptr;
  if (n != 3 && n != 7 && !local_only(player)) launch_held(player, held, kItemSlotKind[n]);
  if (n == 3 && (!session.net_game || session.host)) drone_start(craft, held, player, true);
  if (n != 7) items->slot_counts[n] = static_cast<int16_t>(c - 1);
  if (session.net_game && !session.host && player == session.local_player)
    net_player_items_send(craft, 7, 1u << (n + 1));
}

void player_drop_items(int32_t player) {
  PlayerCraft* craft = craft_of(player);
  if (!craft || !craft->items) return;
  PlayerItems* items = craft->items;
  static constexpr int32_t kSlotCapacity[kItemSlots] = {2, 2, 1, 5, 1, 2, 2, 5, 2, 2};
  if (!local_only(player)) {
    bool armed = false;
    for (int32_t w = 1; w <= 9; ++w) armed = armed || items->ammunition[w] > 0;
    if (armed) carried_object_launch(player, kDropWeapons, -1);
    if (!(session.net_game && session.host))
      for (int16_t& a : items->ammunition) a = 0;
    craft->selected_weapon = 0;
    craft->target = nullptr;
    for (int32_t n = 0; n < kItemSlots; ++n) {
      if (n == 3) continue;
      // The cap keeps too large a count from reading the next slot's entries: 3 in slot 0 would
      // reach held[2], which belongs to slot 1.
      const int32_t c = items->slot_counts[n] < kSlotCapacity[n] ? items->slot_counts[n] : kSlotCapacity[n];
      for (int32_t k = 0; k < c; ++k) launch_held(player, items->held[kItemSlotFirst[n] + k], kItemSlotKind[n]);
    }
  }
  // Outside the test above, so the host also starts the drones of remote players.
  if (!session.net_game || session.host) {
    const int32_t c = items->slot_counts[3] < kSlotCapacity[3] ? items->slot_counts[3] : kSlotCapacity[3];
    for (int32_t k = 0; k < c; ++k) drone_start(craft, items->held[kItemSlotFirst[3] + k], player, false);
  }
  for (int16_t& s : items->slot_counts) s = 0;
  if (session.net_game && !session.host && player == session.local_player) net_player_items_send(craft, 8, 0);
}

bool player_switch_mode(int32_t kind, int32_t player) {
  PlayerCraft* craft = craft_of(player);
  if (!craft) return false;
  if (kind == 0 && craft->items && craft->items->fuel <= 0.001f) return false;
  if (kind == 1 && session.current_level == 18) return false;
  // For a remote player, true means the switch is allowed; nothing is changed here.
  if (player != session.local_player) return true;
  if (craft->handlers.set_state) craft->handlers.set_state(craft, kind == 0 ? 3 : 2);
  if (session.sound_on && craft->frame) {
    ZtVector p{craft->frame->pos[0], craft->frame->pos[1], craft->frame->pos[2]};
    sound_event_play(kSoundModeSwitch, 5, &p);
  }
  hud_cockpit_panels(kind);
  return true;
}
