// The level description reader: scrambled key lines in one fixed order that
// fill the level's records and place the objects through their handlers.

#include "game/core/level_file.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "game/core/data_files.h"
#include "game/core/display.h"
#include "game/core/level_load.h"
#include "game/core/level_place.h"
#include "game/core/level_text.h"
#include "game/core/objects.h"
#include "game/core/terrain.h"
#include "game/core/world.h"
#include "zt/core/binary.h"
#include "zt/core/stream.h"

// Reads a level's description line by line and turns it into level records and placed objects.
// Lines are not looked up by key: the order of the reads is the format, so entries beyond a limit
// must still be read or the later lines would be taken for the wrong values. The helpers share one
// line buffer and one scan record, which the next read overwrites, so a value needed later is
// copied first. When the data runs out, level_file_ended is set and the counted loops stop.
LevelParams level_params;
City level_cities[kCityMax];
Tribe level_tribes[kTribeMax];
SpiderPack level_spider_packs[kSpiderPackMax];
SecretArea* level_secret_areas = nullptr;
int32_t level_secret_area_count = 0;
StartPosition level_start_positions[kStartPositionMax];
int32_t level_start_position_count = 0;
HoopList level_hoops;
bool level_file_ended = false;

namespace {

// Pool limits of the placed objects.
constexpr int32_t kRaftMax = 2;
constexpr int32_t kFactoryShipMax = 4;
constexpr int32_t kBuildingMax = 110;
constexpr int32_t kSpiderMax = 18;
constexpr int32_t kWaterfallMax = 10;
constexpr int32_t kHumanMax = 45;

LevelScan scan;
char line[kLevelLineBuffer];

// Reads the next line and scans it; the number of conversions.
int32_t next(const char* fmt) {
  // A line that does not fit fmt is used up all the same; most callers ignore the returned count.
  level_file_read_line(line);
  return level_scan(&scan, line, fmt);
}

// The next line of an entry; false once the data has run out (nothing was
// read), so that the entries of a count stop there.
bool next_entry(const char* fmt) {
  int32_t n = level_file_read_line(line);
  // The last line may end with the data instead of a terminator. It sets the flag but still has
  // characters, so it counts as an entry.
  if (level_file_ended && n == 0) return false;
  level_scan(&scan, line, fmt);
  return true;
}

float ground_at(float x, float z) {
  ZtVector p{x, 0.0f, z};
  float h = 0.0f;
  // Positions in the file may lie beyond the world's edge, so they are wrapped before the terrain
  // is asked.
  world_wrap_position(&p);
  terrain_height_at(&p, &h, nullptr, nullptr, nullptr);
  return h;
}

// A seconds value of the file as a game time, -1.0 for a negative value.
float time_or_never(int32_t seconds) { return seconds < 0 ? -1.0f : static_cast<float>(seconds) * 12.0f; }

// The city area: per row the columns crossed, per column the rows crossed.
struct CitySpans {
  int32_t row_min[64], row_max[64];
  int32_t col_min[64], col_max[64];
};

// An integer count of seconds as game time units, saturated.
int32_t times12(int32_t seconds) {
  // The product is formed in 64 bits: 200000000 seconds would be 2400000000, which does not fit an
  // int32_t and becomes INT32_MAX.
  int64_t v = static_cast<int64_t>(seconds) * 12;
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// A count of entries as a loop bound: negative counts read nothing.
int32_t entries(int32_t count) { return count < 0 ? 0 : count; }

}  // namespace

// Decodes one line into buffer and returns its length. The stream may be null, which counts as the
// end of the data. The buffer needs kLevelLineBuffer bytes and is terminated even when nothing was
// read.
int32_t level_file_read_line_from(ZtStream* stream, char* buffer) {
  int32_t n = 0;
  for (;;) {
    uint8_t b = 0;
    if (!stream || !ZtStreamRead(stream, &b, 1)) {
      level_file_ended = true;
      break;
    }
    b ^= kLevelLineKey;
    // A line ends at the byte that decodes to 0, that is, one equal to the key.
    if (b == 0) break;
    // Characters that do not fit are dropped but still read, so the next call starts at the next
    // line.
    if (n < kLevelLineBuffer - 1) buffer[n++] = static_cast<char>(b);
  }
  buffer[n] = 0;
  return n;
}

int32_t level_file_read_line(char* buffer) { return level_file_read_line_from(data_stream, buffer); }

// Reads a path block of count, loop flag and points. A null path only moves past the block, and
// points beyond kPathPointMax are read and dropped.
void level_path_read(LevelPath* path) {
  next("path=%d\n");
  int32_t count = scan.ints[0];
  next("loop=%s\n");
  bool loop = level_text_begins(scan.word, "yes", false);
  int32_t kept = count < 0 ? 0 : (count > kPathPointMax ? kPathPointMax : count);
  if (path) {
    path->count = kept;
    path->loop = loop ? 1 : 0;
  }
  int32_t read = 0;
  // The bound is the count in the file, not kept, so that the surplus points are consumed.
  for (int32_t i = 0; i < entries(count) && !level_file_ended; ++i) {
    if (!next_entry("%lf %lf %lf %d\n")) break;
    read = i + 1;
    if (!path || i >= kPathPointMax) continue;
    float x = static_cast<float>(scan.reals[0]), z = static_cast<float>(scan.reals[1]);
    path->points[i][0] = x;
    // The file gives only x and z for a point. Its y is the ground there, and the third value is
    // stored apart as a height, with negatives raised to 0.
    path->points[i][1] = ground_at(x, z);
    path->points[i][2] = z;
    float h = static_cast<float>(scan.reals[2]);
    path->heights[i] = h < 0.0f ? 0.0f : h;
    path->values[i] = scan.ints[0];
  }
  if (!path) return;
  // A path cut short by the end of the data keeps the points it has.
  if (read < kept) kept = path->count = read;
  // Stores the flat distance from each point to the next and from the last back to the first,
  // whether or not the path loops. Points (0, 0) and (3, 4) get 5 and 5; a single point gets 0.
  for (int32_t i = 0; i < kept; ++i) {
    int32_t j = (i + 1 == kept) ? 0 : i + 1;
    float dx = path->points[j][0] - path->points[i][0];
    float dz = path->points[j][2] - path->points[i][2];
    path->lengths[i] = std::sqrt(dx * dx + dz * dz);
  }
}

// Widens the row's and the column's span to include one traced cell. The masks fold indices onto
// the 64 by 64 map, so column 64 counts as column 0.
int32_t city_span_mark(void* /*cell*/, int32_t column, int32_t row, void* user) {
  CitySpans* s = static_cast<CitySpans*>(user);
  row &= 63;
  column &= 63;
  if (column < s->row_min[row]) s->row_min[row] = column;
  if (column > s->row_max[row]) s->row_max[row] = column;
  if (row < s->col_min[column]) s->col_min[column] = row;
  if (row > s->col_max[column]) s->col_max[column] = row;
  return 1;
}

namespace {
int32_t span_visit(MapCell* cell, int32_t column, int32_t row, void* user) {
  return city_span_mark(cell, column, row, user);
}
}  // namespace

// Finds, for each pair of nodes, the number of hops and the neighbour slot to leave by. In a chain
// 0-1-2, the first pass gives node 1 its direct links; in the second, node 0 learns from node 1
// that node 2 is 2 hops away. Nodes with no connection keep the unreachable marks.
void city_routes_build(City* city) {
  int32_t n = city->node_count;
  for (int32_t j = 0; j < n; ++j) {
    // The fill covers kCityNodeMax entries, not just n, so nothing of an earlier city remains. The
    // entries are single bytes, as memset needs.
    std::memset(city->nodes[j].next_hop, static_cast<uint8_t>(kCityHopUnreachable), kCityNodeMax);
    std::memset(city->nodes[j].hop_count, kCityHopsUnreachable, kCityNodeMax);
  }
  // Passes until nothing changes. Each pass can only lower a hop count
  // (bounded below by 1), so the passes end.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t j = 0; j < n; ++j) {
      CityNode& node = city->nodes[j];
      node.next_hop[j] = kCityHopSelf;
      node.hop_count[j] = 0;
      for (int32_t k = 0; k < 4; ++k) {
        CityNode* m = node.neighbour[k];
        if (!m) continue;
        // The difference is an index only because neighbours point into this same city's node
        // array.
        int32_t mi = static_cast<int32_t>(m - city->nodes);
        node.next_hop[mi] = static_cast<int8_t>(k);
        // Direct links are written again in each pass. A detour never replaces them, because via
        // is at least 1 and must be smaller to win.
        node.hop_count[mi] = 1;
        for (int32_t d = 0; d < n; ++d) {
          if (d == j) continue;
          // Sums in int: an unreachable 127 plus one must not wrap to a
          // negative byte that would beat every real route.
          int32_t via = static_cast<int32_t>(m->hop_count[d]) + 1;
          if (via < node.hop_count[d]) {
            node.next_hop[d] = static_cast<int8_t>(k);
            node.hop_count[d] = static_cast<int8_t>(via);
            changed = true;
          }
        }
      }
    }
  }
}

namespace {

// Reads one city's nodes and links, builds its routes and marks the map cells its links cross.
// With a null city the lines are only consumed.
void city_read_into(City* city, int32_t number) {
  next("nodes=%d\n");
  int32_t count = scan.ints[0];
  int32_t kept = count < 0 ? 0 : (count > kCityNodeMax ? kCityNodeMax : count);
  CitySpans spans;
  for (int32_t i = 0; i < 64; ++i) {
    // A minimum above the maximum marks an empty span, so rows and columns that no link crossed
    // are skipped when the cells are marked.
    spans.row_min[i] = spans.col_min[i] = 63;
    spans.row_max[i] = spans.col_max[i] = 0;
  }
  if (city) city->node_count = kept;
  for (int32_t k = 0; k < entries(count) && !level_file_ended; ++k) {
    if (!next_entry("node=%lf %lf %lf %d %d %d %d\n")) break;
    if (!city || k >= kCityNodeMax) continue;
    CityNode& node = city->nodes[k];
    node.x = static_cast<float>(scan.reals[0]);
    node.z = static_cast<float>(scan.reals[1]);
    node.y = ground_at(node.x, node.z);
    node.radius = static_cast<float>(scan.reals[2]);
    for (int32_t s = 0; s < 4; ++s) {
      int32_t m = scan.ints[s];
      // A link may name a node that has not been read yet, since its address is already known. A
      // number outside the kept nodes means no neighbour.
      node.neighbour[s] = (m >= 0 && m < kept) ? &city->nodes[m] : nullptr;
      // The trace needs both positions, so a link to a later node waits: nodes 2 and 5 that name
      // each other are traced when node 5 is read.
      if (m < 0 || m >= kept || m > k) continue;
      // Each link is traced once, by its later end; both ends are wrapped
      // into the world first so the walk stays on the grid.
      ZtVector a{node.x, 0.0f, node.z};
      ZtVector b{city->nodes[m].x, 0.0f, city->nodes[m].z};
      world_wrap_position(&a);
      world_wrap_position(&b);
      world_trace_cells(&a, &b, span_visit, &spans);
    }
  }
  if (!city) return;
  city_routes_build(city);
  // City 0 is marked 1, which leaves 0 for cells that belong to no city.
  uint8_t mark = static_cast<uint8_t>((number + 1) & kCellCityMask);
  // The spans are filled twice, along rows and then along columns, so the area covers the cells
  // between the links as well as those under them. Other flag bits are kept, and a city read later
  // takes over shared cells.
  for (int32_t r = 0; r < 64; ++r)
    for (int32_t c = spans.row_min[r]; c <= spans.row_max[r]; ++c) {
      MapCell* cell = &world_grid[r * kGridStride + c];
      cell->flags = static_cast<uint8_t>((cell->flags & ~kCellCityMask) | mark);
    }
  for (int32_t c = 0; c < 64; ++c)
    for (int32_t r = spans.col_min[c]; r <= spans.col_max[c]; ++r) {
      MapCell* cell = &world_grid[r * kGridStride + c];
      cell->flags = static_cast<uint8_t>((cell->flags & ~kCellCityMask) | mark);
    }
}

}  // namespace

// The city's number comes from its place in level_cities, so the pointer must be an element of
// that array or null.
void city_read(City* city) { city_read_into(city, city ? static_cast<int32_t>(city - level_cities) : 0); }

void collectables_read(const char* count_format, float height, GameObject* home) {
  next(count_format);
  int32_t count = scan.ints[0];
  for (int32_t i = 0; i < entries(count) && !level_file_ended; ++i) {
    if (!next_entry("type=%s %lf\n")) break;
    // Kind and time are taken out before the position line replaces them in scan.
    uint32_t kind = pickup_kind_bit(scan.word);
    float seconds = static_cast<float>(scan.reals[0]);
    next("position=%lf %lf\n");
    float x = static_cast<float>(scan.reals[0]), z = static_cast<float>(scan.reals[1]);
    // A negative height asks for the ground at the position; read_buildings instead passes one
    // fixed height for what a building conceals.
    float y = height < 0.0f ? ground_at(x, z) : height;
    level_place_collectable(kind, x, y, z, seconds, home);
  }
}

void level_secret_areas_free() {
  std::free(level_secret_areas);
  // Pointer and count are reset together, so the count never describes freed memory and a second
  // call does nothing harmful.
  level_secret_areas = nullptr;
  level_secret_area_count = 0;
}

namespace {

// Reads a creature list and places at most limit of them, using the entry number as the slot.
void read_creatures(const char* count_format, uint32_t type, int32_t limit) {
  next(count_format);
  int32_t count = scan.ints[0];
  for (int32_t k = 0; k < entries(count) && !level_file_ended; ++k) {
    if (!next_entry("type=%s\n")) break;
    next("position=%lf %lf %lf\n");
    if (k >= limit) continue;
    // The file gives x, z and then the height, while the call takes the height in the middle.
    level_place_creature(type, k, static_cast<float>(scan.reals[0]), static_cast<float>(scan.reals[2]),
                         static_cast<float>(scan.reals[1]));
  }
}

void read_gencollects() {
  level_params.gen_collects = 0;
  // The count and the words share one line, which the caller has read into line beforehand. The
  // words are scanned into a separate record.
  level_scan(&scan, line, "gencollects=%d");
  int32_t n = scan.ints[0];
  const char* p = level_file_skip_word(line);
  uint32_t mask = 0;
  for (int32_t i = 0; i < n; ++i) {
    p = level_file_skip_word(p);
    // A line with fewer words than its count ends the list early.
    if (*p == 0) break;
    LevelScan w{};
    level_scan(&w, p, "%s");
    mask |= pickup_kind_bit(w.word);
  }
  // The mask is gathered locally and stored once, after the net game's adjustment.
  level_params.gen_collects = level_net_adjust_mask(mask);
}

// Places the buildings and reads the extra lines that a base centre brings with it. The extra
// lines depend on the building's type and not on whether it was placed, so they are consumed even
// beyond the pool limit.
void read_buildings(int32_t world) {
  next("buildings=%d\n");
  int32_t count = scan.ints[0];
  // The number of buildings that get a slot, needed in advance so that a gun is not mounted on one
  // that will not exist.
  int32_t placed = count < 0 ? 0 : (count > kBuildingMax ? kBuildingMax : count);
  for (int32_t k = 0; k < entries(count) && !level_file_ended; ++k) {
    if (!next_entry("type=%s\n")) break;
    char name[12];
    // The word is copied because the position line overwrites scan, while the setup needs both.
    std::memcpy(name, scan.word, sizeof name);
    next("position=%lf %lf %lf\n");
    float x = static_cast<float>(scan.reals[0]), z = static_cast<float>(scan.reals[1]);
    float third = static_cast<float>(scan.reals[2]);
    BuildingSetup setup = level_building_setup(name, world);
    GameObject* building = nullptr;
    if (k < kBuildingMax) {
      // The setup's own height stands unless a rule replaces it with the ground plus that height
      // or with a random one from 2 upwards.
      float height = setup.height;
      if (setup.height_rule == kHeightGroundPlus) height = ground_at(x, z) + setup.height;
      if (setup.height_rule == kHeightRandom) height = 2.0f + 2.0f * rand_unit();
      // A base gun sits on the next building of the list, when there is one.
      int32_t mount = (setup.extra == kBuildingBaseGun && k + 1 < placed) ? k + 1 : -1;
      building = level_place_building(k, setup, x, height, z, third, mount);
      if (setup.extra == kBuildingHoop) {
        if (level_hoops.count < kHoopMax) {
          level_hoops.hoops[level_hoops.count++] = building;
          // The count has already been raised, so the hoops are numbered from 1.
          level_place_hoop_index(building, level_hoops.count);
        }
        // These follow the latest hoop building placed, even when the hoop list is full.
        level_params.hoop_x = x;
        level_params.hoop_y = -4.0f;
        level_params.hoop_z = z;
      }
      if (setup.extra == kBuildingLaboratory) level_params.laboratory = building;
    }
    if (setup.extra == kBuildingBaseCentre) {
      next("%d %d %d %d %lf\n");
      // Integers and reals are scanned into separate arrays, so the fifth value of the line is
      // reals[0]. It is saved here because the next lines reuse scan, and it also serves as the
      // height of the concealed collectables.
      float base_value = static_cast<float>(scan.reals[0]) * 4.0f;
      if (building) {
        level_params.base_x0 = scan.ints[0];
        level_params.base_z0 = scan.ints[1];
        level_params.base_x1 = scan.ints[2];
        level_params.base_z1 = scan.ints[3];
        level_params.base_value = base_value;
      }
      next("concealedhumans= %d\n");
      if (building) level_params.concealed_humans = scan.ints[0];
      collectables_read("concealedcollectables=%d\n", base_value, building);
    }
    // Activation comes last, when the hoop number and the base values are in place.
    if (building) level_place_activate(building);
  }
  level_net_sending(true);
}

void read_spider_packs() {
  next("spiderpacks=%d\n");
  int32_t packs = scan.ints[0];
  // Runs on across the packs, since the limit of 18 is for the level: packs of 10 and 12 place 10
  // and 8 spiders, and the last 4 lines are only read.
  int32_t spider = 0;
  LevelPath scratch;
  for (int32_t p = 0; p < entries(packs) && !level_file_ended; ++p) {
    next("numspiders=%d\n");
    int32_t count = scan.ints[0];
    next("type=%s\n");
    bool speed = level_text_begins(scan.word, "speed", false);
    next("regrouptime=%lf\n");
    // Copied before level_path_read, which overwrites scan.
    float regroup = static_cast<float>(scan.reals[0]) * 12.0f;
    SpiderPack* pack = p < kSpiderPackMax ? &level_spider_packs[p] : nullptr;
    // A pack beyond the limit still has a path block in the file; it is read into scratch and
    // dropped.
    level_path_read(pack ? &pack->path : &scratch);
    if (pack) {
      pack->regroup_time = regroup;
      pack->counters[0] = pack->counters[1] = 0;
    }
    // This line holds a key without a value and is read to get past it.
    next("startpositions=\n");
    for (int32_t s = 0; s < entries(count) && !level_file_ended; ++s) {
      if (!next_entry("%lf %lf\n")) break;
      if (!pack || spider >= kSpiderMax) continue;
      float x = static_cast<float>(scan.reals[0]), z = static_cast<float>(scan.reals[1]);
      level_place_spider(spider++, pack, speed, x, ground_at(x, z), z);
    }
  }
}

// Waterfalls have no overall count: groups follow one another as long as the next line begins with
// w. The line that ends the loop is used up as well, so nothing can be read after this list.
void read_waterfalls() {
  int32_t record = 0;
  level_file_read_line(line);
  while (line[0] == 'w' && !level_file_ended) {
    level_scan(&scan, line, "waterfall=%d\n");
    int32_t count = scan.ints[0];
    level_file_read_line(line);
    const char* p = line;
    for (int32_t v = 0; v < entries(count); ++v) {
      LevelScan pair{};
      if (level_scan(&pair, p, "%d %d") < 2) break;  // the group stops at the end of its line
      // Two words make a pair, so two skips lead to the next one.
      p = level_file_skip_word(level_file_skip_word(p));
      // record counts across groups against the pool limit, while v and count place the waterfall
      // within its own group.
      if (record < kWaterfallMax) level_place_waterfall(record++, pair.ints[0], pair.ints[1], v, count);
    }
    level_file_read_line(line);
  }
}

void place_local_player(int32_t level) {
  StartPosition start{0.0f, 0.0f, 0.0f};
  if (level_start_position_count > 0) {
    // A net game draws one of the start positions at random; otherwise the first is used. Without
    // a list the player starts at the origin.
    int32_t i = level_net_game() ? level_random_below(level_start_position_count) : 0;
    start = level_start_positions[i];
  }
  level_place_player_start(start.x, start.z, start.heading, level < 18 ? 1 : 0);
}

}  // namespace

// Reads the level's description in its fixed order and returns 1 even when none was found. In that
// case the fault is reported, the counts read as 0 and the level stays without listed objects.
int32_t level_file_parse(int32_t level) {
  level_net_sending(false);
  // Cleared so that counts are 0, not left over from the previous level, when lines set nothing.
  std::memset(&scan, 0, sizeof scan);
  level_file_ended = false;
  int32_t difficulty = level_difficulty();
  data_stream = data_file_open("LEVEL.ZTB");
  // Each level has four numbers, one per difficulty: level 3 at difficulty 2 is 3 * 4 + 2 = 14
  // above the base.
  bool found = data_stream && ZtChunkFind(data_stream, kZtChunkGameBase + static_cast<uint32_t>(level * 4 + difficulty));
  if (found) ZtStreamReadInt(data_stream);
  found = found && ZtChunkFind(data_stream, kZtChunkGameBase + kLevelChunkLines);
  if (found) ZtStreamReadInt(data_stream);
  if (data_stream && !found)
    data_file_fault("LEVEL.ZTB", "holds no description of level %d at difficulty %d", level, difficulty);
  // Without the description every line reads empty and sets nothing.
  if (!found) level_file_ended = true;
  int32_t world = level_world_number(level);

  // 1: cities.
  next("cities=%d\n");
  int32_t cities = scan.ints[0];
  int32_t cities_kept = cities < 0 ? 0 : (cities > kCityMax ? kCityMax : cities);
  // Slots this level does not use are emptied, or nodes of the previous level would remain in
  // them.
  for (int32_t k = cities_kept; k < kCityMax; ++k) level_cities[k].node_count = 0;
  for (int32_t k = 0; k < entries(cities) && !level_file_ended; ++k)
    city_read_into(k < kCityMax ? &level_cities[k] : nullptr, k);

  // 2-5: tribes.
  next("tribes=%d\n");
  int32_t tribes = scan.ints[0];
  level_params.tribe_count = tribes < 0 ? 0 : (tribes > kTribeMax ? kTribeMax : tribes);
  level_params.total_humans = 0;
  for (int32_t t = 0; t < entries(tribes) && !level_file_ended; ++t) {
    Tribe scratch{};
    // Tribes beyond the limit are read into scratch and get neither a beacon nor humans.
    Tribe* tribe = t < kTribeMax ? &level_tribes[t] : &scratch;
    next("homecity=%d\n");
    int32_t n = scan.ints[0];
    // The file numbers cities from 1, so 1 means level_cities[0]; 0 or a city that was not kept
    // means no home.
    tribe->home = (n >= 1 && n <= cities_kept) ? &level_cities[n - 1] : nullptr;
    next("beacon=%lf %lf\n");
    float x = static_cast<float>(scan.reals[0]), z = static_cast<float>(scan.reals[1]);
    tribe->beacon = t < kTribeMax ? level_place_beacon(x, ground_at(x, z), z) : nullptr;
    next("ratio=%d %d\n");
    // The human pool gives out 45 records in tribe order; counts beyond it
    // (and negative counts) place nobody.
    for (int32_t b = 0; b < 2; ++b) {
      int32_t want = scan.ints[b] < 0 ? 0 : scan.ints[b];
      // With 40 humans already given out, a tribe asking for 4 and 3 gets 4 and then the single
      // one left.
      int32_t room = t < kTribeMax ? kHumanMax - level_params.total_humans : 0;
      tribe->humans[b] = want < room ? want : room;
      level_params.total_humans += tribe->humans[b];
    }
  }

  // 6-25: the wave, shooting and turret values.
  next("bonustime=%lf\n");
  // Times are given in seconds and kept in game units of 12 per second.
  level_params.bonus_time = static_cast<float>(scan.reals[0] * 12.0);
  next("initialwavetime=%lf\n");
  level_params.initial_wave_time = static_cast<float>(scan.reals[0] * 12.0);
  next("wavetime=%lf\n");
  level_params.wave_time = static_cast<float>(scan.reals[0] * 12.0);
  next("wavesize=%d %d\n");
  level_params.workers_per_wave = scan.ints[0];
  level_params.soldiers_per_wave = scan.ints[1];
  next("pickup=%lf\n");
  level_params.worker_pickup = static_cast<float>(scan.reals[0]);
  next("idleshoot=%lf\n");
  level_params.idle_shoot = static_cast<float>(scan.reals[0]);
  next("shootrate=%lf\n");
  level_params.worker_shoot_interval = static_cast<float>(scan.reals[0] * 12.0);
  next("workertype=%s\n");
  // An unknown name leaves the kind as it was.
  if (int32_t kind = level_creature_kind(scan.word); kind != kLevelKindNone) level_params.worker_kind = kind;
  next("shoot=%lf\n");
  level_params.soldier_shoot = static_cast<float>(scan.reals[0]);
  next("shootrate=%lf\n");
  level_params.soldier_shoot_interval = static_cast<float>(scan.reals[0] * 12.0);
  next("soldiertype=%s\n");
  if (int32_t kind = level_creature_kind(scan.word); kind != kLevelKindNone) level_params.soldier_kind = kind;
  next("bosstype=%s\n");
  if (int32_t kind = level_boss_kind(scan.word); kind != kLevelKindNone) level_params.boss_kind = kind;
  // Read without a scan, because read_gencollects goes through this line several times itself.
  level_file_read_line(line);
  read_gencollects();
  next("turnrate=%lf %lf\n");
  level_params.turret_turn_rate1 = static_cast<float>(scan.reals[0]);
  level_params.turret_turn_rate2 = static_cast<float>(scan.reals[1]);
  next("shootrate=%d %d\n");
  level_params.turret_shoot_interval1 = times12(scan.ints[0]);
  level_params.turret_shoot_interval2 = times12(scan.ints[1]);
  next("minsave=%d\n");
  level_params.min_save = scan.ints[0];
  next("gateexhausted=%d\n");
  level_params.gate_exhausted_time = time_or_never(scan.ints[0]);
  next("humanshoot=%d\n");
  level_params.human_shoot_time = time_or_never(scan.ints[0]);
  next("shootgate=%s\n");
  level_params.shoot_gate = level_text_begins(scan.word, "yes", true) ? 1 : 0;
  next("lightning=%lf\n");
  level_params.lightning = static_cast<float>(scan.reals[0]);

  // 26: rafts.
  next("rafts=%d\n");
  int32_t rafts = scan.ints[0];
  level_params.raft_count = rafts < 0 ? 0 : (rafts > kRaftMax ? kRaftMax : rafts);
  for (int32_t k = 0; k < entries(rafts) && !level_file_ended; ++k) {
    LevelPath scratch;
    // The path is filled in the place the call provides, and this must be finished before
    // level_place_raft starts the raft.
    LevelPath* path = k < kRaftMax ? level_place_raft_path(k) : nullptr;
    level_path_read(path ? path : &scratch);
    if (path) level_place_raft(k);
  }

  // 27: factory ships.
  next("factoryships=%d\n");
  int32_t ships = scan.ints[0];
  for (int32_t k = 0; k < entries(ships) && !level_file_ended; ++k) {
    next("behaviour=%s\n");
    bool conquer = level_text_begins(scan.word, "conquer", false);
    LevelPath scratch;
    LevelPath* path = k < kFactoryShipMax ? level_place_ship_path(k) : nullptr;
    level_path_read(path ? path : &scratch);
    if (!path) continue;
    // level_path_read put the points on the ground; ships fly their route 2 above it. The raise
    // has to come before the ship is placed.
    for (int32_t i = 0; i < path->count; ++i) path->points[i][1] += 2.0f;
    level_place_ship(k, level_params.boss_kind != -1, conquer ? 0 : 1);
  }

  // 28-29: buildings.
  level_params.hoop_x = 8.0f;
  level_params.hoop_z = 8.0f;
  level_params.concealed_humans = 0;
  level_params.laboratory = nullptr;
  // read_buildings appends to this list, so it must start empty.
  level_hoops.count = 0;
  read_buildings(world);

  // 30-37: creatures.
  read_spider_packs();
  read_creatures("lizards=%d\n", kTypeLizard, 15);
  read_creatures("mammoths=%d\n", kTypeMammoth, 5);
  read_creatures("yetis=%d\n", kTypeYeti, 6);
  read_creatures("scorpions=%d\n", kTypeScorpion, 10);
  next("newts=%d\n");
  for (int32_t k = 0, n = scan.ints[0]; k < entries(n) && !level_file_ended; ++k) {
    // An entry here takes two lines, which are read past without placing anything.
    level_file_read_line(line);
    level_file_read_line(line);
  }
  read_creatures("triceratops=%d\n", kTypeTriceratops, 5);
  next("vehicles=%d\n");
  for (int32_t k = 0, n = scan.ints[0]; k < entries(n) && !level_file_ended; ++k) {
    if (!next_entry("position=%lf %lf\n")) break;
    if (k >= 5) continue;
    float x = static_cast<float>(scan.reals[0]), z = static_cast<float>(scan.reals[1]);
    level_place_creature(kTypeVehicle, k, x, ground_at(x, z), z);
  }

  // 38: collectables.
  level_net_sending(false);
  // The negative height puts these on the ground, and they have no home object. Sending is off
  // while they are placed.
  collectables_read("collectables=%d\n", -1.0f, nullptr);
  level_net_sending(true);

  // 39: secret areas, at most kSecretAreaMax.
  next("secretareas=%d\n");
  // Frees the previous level's areas first, so a level without any ends with a null list and a
  // count of 0.
  level_secret_areas_free();
  int32_t areas = scan.ints[0];
  if (areas > 0) {
    int32_t kept = areas > kSecretAreaMax ? kSecretAreaMax : areas;
    level_secret_areas = static_cast<SecretArea*>(std::calloc(static_cast<size_t>(kept), sizeof(SecretArea)));
    for (int32_t k = 0; k < areas && !level_file_ended; ++k) {
      if (!next_entry("%d %d %d %d\n")) break;
      // If the allocation failed, the lines are still consumed and the count stays 0.
      if (!level_secret_areas || k >= kept) continue;
      SecretArea& a = level_secret_areas[k];
      a.x0 = static_cast<float>(scan.ints[0]);
      a.z0 = static_cast<float>(scan.ints[1]);
      a.x1 = static_cast<float>(scan.ints[2]);
      a.z1 = static_cast<float>(scan.ints[3]);
      // The first corner indexes the height grid, so it is checked against the 64 by 64 map; a
      // corner outside gets height 0.
      bool inside = scan.ints[0] >= 0 && scan.ints[0] < 64 && scan.ints[1] >= 0 && scan.ints[1] < 64;
      a.height = inside ? world_grid[scan.ints[1] * kGridStride + scan.ints[0]].height : 0.0f;
      level_secret_area_count = k + 1;
    }
  }

  // 40: start positions, at most 16.
  next("startpositions=%d\n");
  int32_t starts = scan.ints[0];
  level_start_position_count = 0;
  for (int32_t k = 0; k < entries(starts) && !level_file_ended; ++k) {
    if (!next_entry("%lf %lf %lf\n")) break;
    if (k >= kStartPositionMax) continue;
    // The second and third values of the line change places to match the record's field order.
    level_start_positions[k] = {static_cast<float>(scan.reals[0]), static_cast<float>(scan.reals[2]),
                                static_cast<float>(scan.reals[1])};
    level_start_position_count = k + 1;
  }
  // Has to wait for the start positions, from which it chooses.
  place_local_player(level);

  // 41: waterfalls, then the end.
  read_waterfalls();
  terrain_water_mark();
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  // With a null stream, a later line read reports the end of the data instead of using the closed
  // stream.
  data_stream = nullptr;
  level_net_sending(true);
  return 1;
}
