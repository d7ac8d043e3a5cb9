// The transport's scan and the protocol's dispatch over random datagrams.
//
// Input: byte 0 the role and sender choice (bit 0: this machine hosts; bit
// 1: datagrams come from player 1's node, else from a stranger), byte 1 the
// lobby state's bit index (0..10); then datagrams, each a little-endian
// 16-bit length and that many bytes of IPX data (after the 30-byte header:
// sequence, packet type, payload). Every datagram is delivered, then one
// dispatch runs; the blocks are put back for the next input.
//
// Every pool is set up (each record has its frame) and, before each input,
// reset with the first two records of each pool linked in the cells of the
// world grid, several to a cell, so that object messages move linked
// records. After each input the cell lists must be whole.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "game/core/object_type.h"
#include "game/core/objects.h"
#include "game/core/world.h"
#include "game/core/startup.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "game/objects/projectile.h"
#include "game/objects/type_frame.h"
#include "platform/ipx.h"
#include "platform/platform.h"
#include "tools/writers/net_writer.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/matrix.h"

namespace {

const uint8_t kPeer[6] = {0x7F, 0, 0, 1, 0x10, 0x01};
const uint8_t kStranger[6] = {0x7F, 0, 0, 1, 0x10, 0x0F};

void write_seeds(FuzzSeeds& seeds) {
  auto seed = [&](uint8_t role, uint8_t lobby, const std::vector<std::vector<uint8_t>>& datagrams) {
    std::vector<uint8_t> out = {role, lobby};
    for (const auto& d : datagrams) {
      out.push_back(static_cast<uint8_t>(d.size()));
      out.push_back(static_cast<uint8_t>(d.size() >> 8));
      out.insert(out.end(), d.begin(), d.end());
    }
    seeds.add(out);
  };
  auto datagram = [](int32_t seq, uint8_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> d;
    net_put_u32(d, static_cast<uint32_t>(seq));
    d.push_back(type);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
  };
  auto message = [](uint8_t type, uint8_t arg0, uint8_t arg1, std::vector<uint8_t> body) {
    NetMessageBytes m;
    m.type = type, m.arg0 = arg0, m.arg1 = arg1, m.body = std::move(body);
    return net_message_bytes(m);
  };
  std::vector<uint8_t> name;
  net_put_text(name, "PILOT");
  std::vector<uint8_t> line;
  net_put_f32(line, 24.0f);
  net_put_u32(line, 0xFFFFFFFF);
  net_put_text(line, "hello");
  std::vector<uint8_t> items;
  net_put_u32(items, 0x1802);
  items.insert(items.end(), {2, 3});
  items.resize(items.size() + 24, 0);
  NetStateBlock block;
  block.flags = 0x21;
  std::vector<uint8_t> state = net_state_block_bytes(block);
  std::vector<uint8_t> accept = {2};
  for (int i = 0; i < 4; ++i) net_put_u32(accept, static_cast<uint32_t>(i));
  std::vector<uint8_t> two;
  net_put_u32(two, 2);
  seed(3, 9, {datagram(1, 1, net_packet_bytes({message(47, 1, 0, {1, 1}), message(45, 1, 0, name),
                                               message(46, 1, 0, {'h', 'i', 0}), message(35, 1, 6, items)}))});
  seed(1, 6, {datagram(1, 1, net_packet_bytes({message(26, 3, 0, {2})})), datagram(2, 1, net_packet_bytes({message(42, 1, 0, {})}))});
  seed(2, 3, {datagram(1, 1, net_packet_bytes({message(27, 1, 0, accept)})), datagram(2, 1, net_packet_bytes({message(28, 0, 0, {})}))});
  seed(2, 4, {datagram(3, 1, net_packet_bytes({message(41, 3, 0, {}), message(29, 0, 0, two), message(43, 2, 0, {})}))});
  seed(2, 9, {datagram(5, 1, net_packet_bytes({message(24, 255, 0, line), message(40, 0, 0, {3, 1}), message(6, 1, 0, state),
                                               message(1, 2, 0, state), message(44, 4, 0, {})}))});
  seed(3, 9, {datagram(7, 1, {}), datagram(7, 2, {11, 0, 0, 0}), datagram(8, 16, {}), datagram(9, 32, {}), datagram(10, 99, {})});
  seed(3, 7, {datagram(1, 1, net_packet_bytes({message(30, 1, 0, {}), message(30, 200, 0, {})}))});
  // The ground monsters' and vehicles' messages with every field (mask 1):
  // state and mode, goal, a reference (a person), no walk, then each type's
  // last field; a state change and a mode change as their trailers.
  auto beast = [&](uint8_t type, uint8_t kind, bool walk, int32_t last, const std::vector<uint8_t>& trailer) {
    std::vector<uint8_t> body = net_state_block_bytes(NetStateBlock{});
    net_put_u32(body, 1);
    body.insert(body.end(), {1, 0});
    if (type != 38) {
      for (float v : {10.5f, 0.0f, 11.5f}) net_put_f32(body, v);
      body.insert(body.end(), {3, 2});
      if (walk) body.push_back(255);
      if (last == 1) body.insert(body.end(), {4, 2});  // the scorpion's target
      if (last == 2) net_put_f32(body, 25.5f);         // the yeti's frame
    }
    body.insert(body.end(), trailer.begin(), trailer.end());
    return message(type, 0, kind, body);
  };
  seed(2, 9, {datagram(1, 1, net_packet_bytes({beast(19, 0, true, 1, {}), beast(18, 1, true, 2, {3}),
                                               beast(17, 2, true, 0, {1, 2}), beast(37, 3, true, 0, {}),
                                               beast(38, 1, false, 0, {1})}))});
  // People (type 8): every field with two followers, a state change, a
  // mode change, a kill and a craft's call to the host.
  auto person = [&](uint32_t mask, const std::vector<uint8_t>& fields) {
    std::vector<uint8_t> b = state;
    net_put_u32(b, mask);
    b.insert(b.end(), fields.begin(), fields.end());
    return b;
  };
  std::vector<uint8_t> every = {2, 0, 3, 0, 1, 2, 3};
  for (int i = 0; i < 3; ++i) net_put_f32(every, 20.0f + static_cast<float>(i));
  every.insert(every.end(), {4, 11, 2, 5, 59 + 7, 2, 1, 255, 0, 255});
  seed(2, 9, {datagram(5, 1, net_packet_bytes({message(8, 3, 0, person(1, every)), message(8, 4, 1, person(0x100, {255, 21})),
                                               message(8, 5, 2, person(0, {3, 2})), message(8, 6, 3, person(0, {}))}))});
  seed(3, 9, {datagram(5, 1, net_packet_bytes({message(8, 0, 5, person(0, {1, 9}))}))});
  // Workers (1), factory ships (7) and soldiers (13) with every field, a
  // state change, a mode change and a kill; then a soldier's step 48 and a
  // worker's ship 4, which are dropped.
  auto fields = [&](const std::vector<uint8_t>& head, int32_t reals, const std::vector<uint8_t>& tail,
                    const std::vector<uint8_t>& trailer) {
    std::vector<uint8_t> b = state;
    net_put_u32(b, 1);
    b.insert(b.end(), head.begin(), head.end());
    for (int32_t i = 0; i < reals; ++i) net_put_f32(b, 12.0f + static_cast<float>(i));
    b.insert(b.end(), tail.begin(), tail.end());
    b.insert(b.end(), trailer.begin(), trailer.end());
    return b;
  };
  std::vector<uint8_t> ship_tail = {1, 0, 0, 255, 255, 255};
  for (uint32_t v : {1u, 0u, 2u}) net_put_u32(ship_tail, v);
  net_put_f32(ship_tail, 12.0f);
  net_put_f32(ship_tail, 0.0f);
  std::vector<uint8_t> soldier_tail;
  net_put_f32(soldier_tail, 300.0f);
  soldier_tail.insert(soldier_tail.end(), {0, 9});
  seed(2, 9, {datagram(5, 1, net_packet_bytes({message(1, 0, 0, fields({1, 1, 255, 0}, 3, {2}, {})),
                                               message(1, 1, 1, fields({1, 0, 0, 0, 0}, 3, {4}, {2})),
                                               message(1, 2, 2, fields({1, 0, 255, 255}, 3, {0}, {3, 1})),
                                               message(1, 3, 3, fields({1, 1, 255, 255}, 3, {1}, {})),
                                               message(7, 0, 1, fields({1, 0, 255, 255}, 3, ship_tail, {3})),
                                               message(7, 1, 2, fields({3, 1, 7, 7, 9}, 3, ship_tail, {1, 1})),
                                               message(13, 0, 0, fields({1, 0, 4, 0, 0, 0}, 6, soldier_tail, {})),
                                               message(13, 1, 2, fields({1, 0, 6, 255, 255}, 6, soldier_tail, {2, 1})),
                                               message(13, 2, 3, fields({1, 0, 3, 255, 1}, 6, soldier_tail, {}))}))});
  std::vector<uint8_t> bad_step = soldier_tail;
  bad_step.back() = 48;
  seed(2, 9, {datagram(6, 1, net_packet_bytes({message(13, 0, 0, fields({1, 0, 4, 0, 0, 0}, 6, bad_step, {})),
                                               message(1, 0, 0, fields({1, 1, 255, 4}, 3, {2}, {}))}))});
  // Spiders (14) and lizards (10) with every field: state and mode, goal,
  // a person, the walk block (none, or a city's nodes with the lizard's
  // segment start and corner flag), the spider's pack; then a state change,
  // a mode change and a kill, and a pack index and a city index that are
  // dropped.
  auto walker = [&](uint8_t type, bool walking, uint8_t pack, const std::vector<uint8_t>& trailer) {
    std::vector<uint8_t> b = state;
    net_put_u32(b, 1);
    b.insert(b.end(), {1, 1});
    for (float v : {20.5f, 0.0f, 21.5f}) net_put_f32(b, v);
    b.insert(b.end(), {5, 2});
    if (walking) {
      b.insert(b.end(), {0, 1, 3});
      for (int32_t i = 0; i < (type == 10 ? 12 : 9); ++i) net_put_f32(b, 10.0f + static_cast<float>(i));
      if (type == 10) net_put_u32(b, 1);
    } else {
      b.push_back(255);
    }
    if (type == 14) b.push_back(pack);
    b.insert(b.end(), trailer.begin(), trailer.end());
    return b;
  };
  seed(2, 9, {datagram(5, 1, net_packet_bytes({message(14, 0, 0, walker(14, false, 0, {})),
                                               message(14, 1, 1, walker(14, true, 255, {2})),
                                               message(14, 2, 2, walker(14, false, 4, {1, 1})),
                                               message(14, 3, 3, walker(14, false, 255, {})),
                                               message(14, 4, 0, walker(14, false, 5, {})),
                                               message(10, 0, 0, walker(10, false, 0, {})),
                                               message(10, 1, 1, walker(10, true, 0, {3})),
                                               message(10, 2, 2, walker(10, false, 0, {2, 1})),
                                               message(10, 3, 3, walker(10, false, 0, {}))}))});
  std::vector<uint8_t> far_city = walker(14, true, 0, {});
  far_city[state.size() + 4 + 2 + 12 + 2] = 20;
  seed(2, 9, {datagram(6, 1, net_packet_bytes({message(14, 5, 0, far_city), message(10, 14, 0, far_city)}))});
  // The boss (39): its entry into play (every block but state and mode, the
  // ship and variant, turning), a mode change, a kill; then a variant 6 and
  // a ship index 4, which are dropped. Lightning (9): a strike with every
  // four-byte field and its four-byte trailer, and a fork index 32.
  auto boss = [&](uint32_t mask, uint8_t ship, int32_t variant, const std::vector<uint8_t>& trailer) {
    std::vector<uint8_t> b = state;
    net_put_u32(b, mask);
    if (mask & 1) b.insert(b.end(), {1, 0});
    for (float v : {30.5f, 0.5f, 33.5f}) net_put_f32(b, v);
    b.insert(b.end(), {0, 0, 255});  // prey craft 0, no walk
    b.push_back(ship);
    net_put_u32(b, static_cast<uint32_t>(variant));
    net_put_u32(b, 0);
    b.insert(b.end(), trailer.begin(), trailer.end());
    return b;
  };
  auto bolt = [&](int32_t fork) {
    std::vector<uint8_t> b = state;
    net_put_u32(b, 1);
    net_put_u32(b, 0);
    for (float v : {12.5f, 40.5f, 9.0f}) net_put_f32(b, v);
    net_put_u32(b, static_cast<uint32_t>(fork));
    net_put_u32(b, 1);
    return b;
  };
  seed(2, 9, {datagram(7, 1, net_packet_bytes({message(39, 0, 1, boss(0xFFFFFFFC, 0, 2, {1})),
                                               message(39, 0, 2, boss(0xFFFFFFFC, 255, 1, {0, 2})),
                                               message(39, 0, 3, boss(0xFFFFFFFC, 1, 3, {})),
                                               message(9, 0, 1, bolt(7))}))});
  seed(2, 9, {datagram(8, 1, net_packet_bytes({message(39, 0, 0, boss(0xFFFFFFFC, 0, 6, {})),
                                               message(39, 0, 0, boss(0xFFFFFFFC, 4, 1, {})),
                                               message(39, 1, 0, boss(0xFFFFFFFC, 0, 1, {})),
                                               message(9, 0, 1, bolt(32))}))});
  // Structures (3), pickups (4) and rafts (12) with every field, a state
  // change and a kill; then a structure's model 84, a raft's point 40 and a
  // structure record 110, which are dropped.
  auto typed = [&](const std::vector<uint8_t>& fields, const std::vector<uint8_t>& trailer) {
    std::vector<uint8_t> b = state;
    net_put_u32(b, 1);
    b.insert(b.end(), fields.begin(), fields.end());
    b.insert(b.end(), trailer.begin(), trailer.end());
    return b;
  };
  auto building = [&](uint8_t model) {
    std::vector<uint8_t> f = {1};
    net_put_f32(f, 90.0f);
    f.push_back(0x22);
    for (int i = 0; i < 6; ++i) net_put_f32(f, 10.0f + static_cast<float>(i));
    f.push_back(model);
    return f;
  };
  std::vector<uint8_t> pickup = {3};
  for (uint32_t v : {0x10000u, 0u}) net_put_u32(pickup, v);
  net_put_f32(pickup, 800.0f);
  net_put_f32(pickup, 0.0f);
  for (uint32_t v : {0u, 0u, 7u}) net_put_u32(pickup, v);
  auto raft = [&](uint32_t point) {
    std::vector<uint8_t> f = {1};
    for (uint32_t v : {point, 1u}) net_put_u32(f, v);
    net_put_f32(f, 300.0f);
    net_put_u32(f, 0);
    net_put_f32(f, 4.0f);
    net_put_u32(f, 0);
    net_put_f32(f, -0.5f);
    return f;
  };
  seed(2, 9, {datagram(9, 1, net_packet_bytes({message(3, 2, 0, typed(building(10), {})),
                                               message(3, 3, 1, typed(building(29), {2})),
                                               message(3, 4, 3, typed(building(0), {})),
                                               message(4, 1, 1, typed(pickup, {4})),
                                               message(4, 2, 3, typed(pickup, {})),
                                               message(12, 0, 0, typed(raft(1), {})),
                                               message(12, 1, 1, typed(raft(0), {3}))}))});
  seed(2, 9, {datagram(10, 1, net_packet_bytes({message(3, 2, 0, typed(building(84), {})),
                                                message(3, 110, 1, typed(building(10), {1})),
                                                message(12, 0, 0, typed(raft(40), {})),
                                                message(12, 2, 0, typed(raft(1), {}))}))});
  // The craft's and the projectiles' messages, made by their own senders:
  // every field with a state trailer, a damage report, a launch's mode and
  // state messages and a returning weapon's bounce.
  static std::vector<std::vector<uint8_t>>* made_to;
  std::vector<std::vector<uint8_t>> made;
  made_to = &made;
  obj_message_sink = [](const uint8_t* bytes, int32_t length) { made_to->emplace_back(bytes, bytes + length); };
  const PlayerCraft craft_kept = player_pool[1];
  const Projectile shot_kept = projectile_pool[70];
  player_pool[1].state = kCraftFlying;
  player_pool[1].health = 60.0f;
  player_net_send(&player_pool[1], 1, kCraftGround, 0, 0, 0x1);
  player_net_send(&player_pool[1], 4, 0, 0, 0, 0x8);
  player_net_send(&player_pool[1], 0, 0, 0, 0, 0x300);
  Projectile& shot = projectile_pool[70];
  shot.kind = kProjectileReturning;
  shot.owner = &player_pool[1];
  shot.carried_index = -1;
  projectile_net_send(&shot, 2, 6, 0, 0, 0x804);
  projectile_net_send(&shot, 1, 6, 0, 0, 0x1);
  projectile_net_send(&shot, 0, 0, 0, 0, 0x2000);
  obj_message_sink = nullptr;
  player_pool[1] = craft_kept;
  projectile_pool[70] = shot_kept;
  seed(2, 9, {datagram(11, 1, net_packet_bytes(made))});
  seed(3, 9, {datagram(12, 1, net_packet_bytes(made))});
}

bool ready = false;
uint16_t dx = 0;

bool set_up() {
  setenv("THALWICK_HOST", "headless", 1);
  host_reset();
  if (!ZtLibraryOpen()) return false;
  ZtDevice* device = ZtDeviceLoad("NullDevice", nullptr);
  if (!device || !ZtDeviceOpen(device, nullptr)) return false;
  session.sound_on = 0;
  obj_pools_init_all();
  ZtErrorGetAndClear();
  // A range clear of the test processes' claims, which nobody binds now.
  bool free_range = false;
  for (int32_t k = 0; k < 256 && !free_range; ++k) {
    host_ipx_port_offset(53248 + 32 * ((getpid() + k) % 256) - ipx_session_socket());
    free_range = host_ipx_range_free(ipx_session_socket());
  }
  if (!free_range) return false;
  session.host = 1;
  net_layer_switch = 1;
  ipx_init(1);
  dx = host_ipx_swap16(ipx_session_socket());
  return ipx_open();
}

// Every record reset as a level load resets them, the grid's lists emptied,
// then the first two records of every pool (the first two craft too)
// linked together in one cell, column 2 + 3 i of row 3 for pool row i, so
// that every list holds two records and an object message moves one out.
void world_reset() {
  obj_pools_reset_all();
  for (MapCell& cell : world_grid) cell.objects = nullptr;
  int32_t i = 0;
  for (const ObjectType* row : obj_types().setup) {
    const ObjectType& e = *row;
    const float x = 2.5f + 3.0f * static_cast<float>(i++);
    for (int32_t k = 0; k < 2 && k < e.count; ++k) {
      GameObject* o = reinterpret_cast<GameObject*>(reinterpret_cast<char*>(e.pool) + k * e.stride);
      if (!o->frame) continue;
      ZtMatrixTranslate(o->frame, x, 0.0f, 3.5f, kZtCombineReplace);
      obj_relink_cell(o);
    }
  }
}

}  // namespace

THALWICK_FUZZ_SEEDS(write_seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) ready = set_up();
  if (!ready || size < 2) return 0;
  session.net_game = 1;  // object messages act only in a network game
  session.host = data[0] & 1;
  ipx_state.host = static_cast<uint8_t>(session.host);
  session.player_count = 2;
  session.local_player = session.host ? 0 : 1;
  net_reset();
  net_layer_switch = 1;
  net_lobby_state = 1 << (data[1] % 11);
  net_connected_mask = 3;
  ipx_state.sequence = 0;
  std::memset(ipx_state.last_seq, 0, sizeof ipx_state.last_seq);
  std::memset(ipx_state.previous_seq, 0, sizeof ipx_state.previous_seq);
  std::memcpy(ipx_state.nodes[session.host ? 1 : 0], kPeer, 6);
  std::memcpy(ipx_state.nodes[session.host ? 0 : 1], ipx_state.own_address + 4, 6);
  const uint8_t* from = (data[0] & 2) ? kPeer : kStranger;
  size_t at = 2;
  int32_t sent = 0;
  while (at + 2 <= size && sent < 60) {
    size_t n = data[at] | (data[at + 1] << 8);
    at += 2;
    if (n > size - at) n = size - at;
    IpxPacket p;
    p.destSocket = ipx_session_socket();
    p.destNode = {ipx_state.own_address[4], ipx_state.own_address[5], ipx_state.own_address[6],
                  ipx_state.own_address[7], ipx_state.own_address[8], ipx_state.own_address[9]};
    p.data.assign(data + at, data + at + n);
    at += n;
    std::vector<uint8_t> d = ipx_packet_bytes(p);
    if (host_ipx_inject(dx, d.data(), d.size(), from)) ++sent;
  }
  world_reset();
  host_poll();
  net_messages_dispatch();
  if (const char* fault = obj_cell_lists_fault()) {
    std::fprintf(stderr, "after the dispatch: %s\n", fault);
    std::abort();
  }
  // Nothing stays full after a dispatch but what the rules keep for later;
  // putting everything back keeps the next input's blocks free.
  ipx_listens_repost();
  host_poll();
  return 0;
}
