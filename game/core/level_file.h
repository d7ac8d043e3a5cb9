// The level description: the records that "LEVEL.ZTB" fills for the loaded
// level, and its reader.
//
// Every level has one description per difficulty, a text of key lines read
// in one fixed order. Each line is stored scrambled: every byte XOR-ed with
// kLevelLineKey, and the line ends with the byte that unscrambles to 0. The
// briefing file uses the same key. Times that the file gives in seconds are
// stored multiplied by 12 (game time units).
#pragma once

#include <cstddef>
#include <cstdint>

struct GameObject;
struct ZtStream;

// The scrambling key of level and briefing lines; the data generator writes
// with the same constant.
constexpr uint8_t kLevelLineKey = 0xA7;

// Sizes of the level's records (and the limits of the reader).
constexpr int kLevelLineBuffer = 128;  // a line holds at most 127 characters and its NUL
constexpr int kLevelWordMax = 11;      // a %s word longer than this is cut
constexpr int kCityMax = 20;
constexpr int kCityNodeMax = 30;
constexpr int kTribeMax = 20;
constexpr int kPathPointMax = 30;
constexpr int kSpiderPackMax = 5;
constexpr int kStartPositionMax = 16;
constexpr int kHoopMax = 15;
constexpr int kSecretAreaMax = 4096;  // the reader never allocates more

// Chunks of "LEVEL.ZTB": chunk level * 4 + difficulty holds chunk 80, whose
// payload is the scrambled lines.
constexpr uint32_t kLevelChunkLines = 80;

// Next-hop table values (signed bytes; a real hop is a neighbour slot 0..3).
constexpr int8_t kCityHopSelf = -2;         // 254 as a byte: the node itself
constexpr int8_t kCityHopUnreachable = -1;  // 255 as a byte: no route
constexpr int8_t kCityHopsUnreachable = 127;

struct CityNode {
  CityNode* neighbour[4];  // null for none
  float x, y, z;           // y: the ground height, refreshed by city_node_heights
  float radius;            // the third real of the node line
  int8_t next_hop[kCityNodeMax];   // toward node d: neighbour slot, kCityHopSelf or kCityHopUnreachable
  int8_t hop_count[kCityNodeMax];  // links to node d: 0 for itself, 127 when unreachable
};

// Cities are numbered from 1 in the file and in the map cells' flags (low
// five bits, 0 = no city); City k here is city number k + 1.
struct City {
  int32_t node_count;
  CityNode nodes[kCityNodeMax];
};

struct Tribe {
  City* home;          // null when the file names no city
  GameObject* beacon;  // a collectable record, or null
  int32_t humans[2];   // humans of behaviour kind 0 and kind 1
};

// A route of up to 30 points. Stored exactly as laid out here (it is saved
// raw by the object types that own one).
struct LevelPath {
  int32_t count;
  float points[kPathPointMax][3];  // x, y (ground height when read), z
  float heights[kPathPointMax];    // the file's third value, 0.0 when negative
  int32_t values[kPathPointMax];   // the file's fourth value
  uint8_t loop;                    // 1 when "loop=" begins with "yes"
  // lengths[j]: horizontal distance (x and z, not wrapped) from point j to
  // point j + 1; lengths[count - 1]: from the last point back to point 0.
  float lengths[kPathPointMax];
};
static_assert(sizeof(LevelPath) == 728);
static_assert(offsetof(LevelPath, heights) == 364 && offsetof(LevelPath, values) == 484 &&
              offsetof(LevelPath, loop) == 604 && offsetof(LevelPath, lengths) == 608);

struct SpiderPack {
  float regroup_time;  // seconds x 12
  float time;          // the spiders' own clock comparison; the parse leaves it
  LevelPath path;
  int32_t counters[2];  // 0 after the parse; the first goes to each spider's behaviour
};
static_assert(sizeof(SpiderPack) == 744);

struct SecretArea {
  float x0, z0, x1, z1;
  float height;  // terrain height at cell (row z0, column x0) when read; 0 outside the grid
};

struct StartPosition {
  float x, heading, z;  // heading in degrees about the vertical axis
};

// The hoop buildings in level-file order; each stores its 1-based place.
struct HoopList {
  GameObject* hoops[kHoopMax];
  int32_t count;
};

// The loaded level's parameters. Zero at program start and not cleared
// between levels: a field no line sets keeps its earlier value.
struct LevelParams {
  float bonus_time;  // x 12
  int32_t tribe_count;
  int32_t total_humans;
  float initial_wave_time;  // x 12
  float wave_time;          // x 12
  int32_t workers_per_wave, soldiers_per_wave;
  float worker_pickup;
  float idle_shoot;
  float worker_shoot_interval;  // x 12
  int32_t worker_kind;          // 0..6
  float soldier_shoot;
  float soldier_shoot_interval;  // x 12
  int32_t soldier_kind;          // 0..6
  int32_t boss_kind;             // -1 none, 0..5
  float turret_turn_rate1;
  int32_t turret_shoot_interval1;  // x 12
  float turret_turn_rate2;
  int32_t turret_shoot_interval2;  // x 12
  int32_t min_save;
  float hoop_x, hoop_y, hoop_z;
  int32_t raft_count;
  float lightning;
  float gate_exhausted_time;  // -1.0 when the file's value is negative, else x 12
  float human_shoot_time;     // the same rule
  int32_t shoot_gate;
  int32_t base_x0, base_x1, base_z0, base_z1;
  float base_value;  // x 4
  int32_t concealed_humans;
  GameObject* laboratory;  // the "m6lab" structure record, or null
  uint32_t gen_collects;   // collectable kind bits the drop choice may give
};

// The loaded level's records.
extern LevelParams level_params;
extern City level_cities[kCityMax];
extern Tribe level_tribes[kTribeMax];
extern SpiderPack level_spider_packs[kSpiderPackMax];
extern SecretArea* level_secret_areas;  // heap array, or null
extern int32_t level_secret_area_count;
extern StartPosition level_start_positions[kStartPositionMax];
extern int32_t level_start_position_count;
extern HoopList level_hoops;

// Collectable kind bits that no pickup word gives.
constexpr uint32_t kPickupBeacon = 0x40000;
constexpr uint32_t kPickupSave = 0x4000000;
constexpr uint32_t kPickupFuel = 0x1000;
constexpr uint32_t kPickupRandomisable = 0x9FF;  // weapons, shield, health, freeze

// Reads the level's description for the current difficulty and sets up the
// records and the objects; 1. Leaves "LEVEL.ZTB" closed.
int32_t level_file_parse(int32_t level);

// Reads one scrambled line from the open data stream into buffer (128
// bytes); the line's length without its NUL. A line ends at its NUL or at a
// failed read; characters past 127 are read and dropped.
int32_t level_file_read_line(char* buffer);
// The same over a given stream.
int32_t level_file_read_line_from(ZtStream* stream, char* buffer);
// Frees the secret areas (count 0).
void level_secret_areas_free();
// The routing tables of a city whose neighbours are set (used by city_read).
void city_routes_build(City* city);

void level_path_read(LevelPath* path);
void city_read(City* city);
int32_t city_span_mark(void* cell, int32_t column, int32_t row, void* spans);
uint32_t pickup_kind_bit(const char* word);
void collectables_read(const char* count_format, float height, GameObject* home);
const char* level_file_skip_word(const char* text);

// True once a line read failed (the data ran out); the parse stops reading
// further entries of a count then, so a huge count cannot spin.
extern bool level_file_ended;
