#include "tools/writers/level_data.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/writers/chunk_writer.h"
#include "tools/writers/data_set.h"
#include "tools/writers/geometry_writer.h"
#include "tools/writers/hud_data.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small fixed generator for the patterns, independent of the game's.
struct Lcg {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }
};

std::string fmt(const char* f, double a = 0, double b = 0, double c = 0, double d = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

std::string num(int32_t v) { return std::to_string(v); }

// prefix, a number and a suffix (snprintf: no temporary string chains).
std::string named(const char* prefix, int32_t n, const char* suffix = "") {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%d%s", prefix, n, suffix);
  return buf;
}

// Ramps of the palettes: base colours per world (ground, rock, water, accent).
const uint8_t kWorldColours[7][4][3] = {
    {{150, 100, 60}, {130, 120, 110}, {40, 90, 170}, {220, 180, 60}},
    {{70, 150, 60}, {110, 110, 100}, {50, 110, 190}, {200, 200, 80}},
    {{120, 130, 150}, {90, 90, 100}, {60, 80, 140}, {220, 220, 240}},
    {{220, 180, 100}, {170, 130, 80}, {40, 120, 160}, {250, 200, 40}},
    {{200, 110, 50}, {120, 70, 50}, {180, 60, 20}, {250, 220, 90}},
    {{130, 110, 170}, {100, 90, 120}, {70, 70, 180}, {200, 160, 230}},
    {{60, 60, 70}, {90, 90, 90}, {30, 30, 60}, {200, 40, 40}},
};

const uint8_t kStandard[13][3] = {{255, 0, 255}, {255, 255, 255}, {128, 128, 128}, {64, 64, 64}, {0, 0, 0},
                                  {0, 255, 0},   {255, 255, 0},   {255, 0, 0},     {0, 0, 255}, {255, 64, 0},
                                  {0, 255, 255}, {128, 0, 128},   {255, 128, 0}};

// Ramp k (0..3) of a world occupies 23 + 28 k .. 23 + 28 k + 27 (23..134);
// entries 135..245 hold a second, darker set.
constexpr int32_t kRampFirst = 23;
constexpr int32_t kRampLength = 28;

uint8_t ramp_index(int32_t ramp, int32_t step) {
  if (step < 0) step = 0;
  if (step >= kRampLength) step = kRampLength - 1;
  return static_cast<uint8_t>(kRampFirst + ramp * kRampLength + step);
}

int32_t world_of(int32_t level) { return level / 3 + 1; }

}  // namespace

Palette level_data_palette(int32_t world) {
  if (world < 1) world = 1;
  if (world > 7) world = 7;
  Palette p(768, 0);
  auto set = [&](int32_t i, int32_t r, int32_t g, int32_t b) {
    p[3 * i] = static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
    p[3 * i + 1] = static_cast<uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g));
    p[3 * i + 2] = static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
  };
  for (int32_t i = 1; i <= 9; ++i) set(i, 20 * i, 20 * i, 20 * i);
  for (int32_t i = 246; i <= 255; ++i) set(i, 25 * (i - 246), 25 * (i - 246), 25 * (i - 246));
  for (int32_t i = 0; i < 13; ++i) set(kDataStandardFirst + i, kStandard[i][0], kStandard[i][1], kStandard[i][2]);
  const uint8_t(*base)[3] = kWorldColours[world - 1];
  for (int32_t ramp = 0; ramp < 4; ++ramp)
    for (int32_t s = 0; s < kRampLength; ++s) {
      // From dark (a quarter) to the base colour and on towards white.
      double t = s / static_cast<double>(kRampLength - 1);
      double k = 0.25 + 1.0 * t;
      int32_t r = static_cast<int32_t>(base[ramp][0] * k), g = static_cast<int32_t>(base[ramp][1] * k),
              b = static_cast<int32_t>(base[ramp][2] * k);
      set(ramp_index(ramp, s), r, g, b);
    }
  for (int32_t i = 135; i <= 245; ++i) {
    int32_t ramp = (i - 135) % 4, s = (i - 135) / 4;
    set(i, base[ramp][0] * s / 40, base[ramp][1] * s / 40, base[ramp][2] * s / 40);
  }
  return p;
}

uint16_t level_data_pixel16(int32_t world, uint8_t index) {
  // The seven worlds' 5-6-5 tables, made once: pictures ask per pixel.
  static const std::vector<std::array<uint16_t, 256>> tables = [] {
    std::vector<std::array<uint16_t, 256>> t(7);
    for (int32_t w = 1; w <= 7; ++w) {
      Palette p = level_data_palette(w);
      for (int32_t i = 0; i < 256; ++i)
        t[w - 1][i] = static_cast<uint16_t>(((p[3 * i] >> 3) << 11) | ((p[3 * i + 1] >> 2) << 5) | (p[3 * i + 2] >> 3));
    }
    return t;
  }();
  return tables[world < 1 ? 0 : world > 7 ? 6 : world - 1][index];
}

namespace {

// Pixels of a texture or picture from palette indices at a depth.
std::vector<uint8_t> at_depth(const std::vector<uint8_t>& indices, int32_t depth, int32_t world) {
  if (depth == 8) return indices;
  std::vector<uint8_t> out;
  out.reserve(indices.size() * 2);
  for (uint8_t v : indices) {
    // Index 0 stays the transparent 0 at 16 bits.
    const uint16_t m = level_data_pixel16(world, v);
    uint16_t c = v == 0 ? 0 : (m == 0 ? 1 : m);
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// A 128 x 128 x frames texture: pick(frame, x, y) gives each texel's
// palette index, called frame by frame, row by row.
template <typename Pick>
TextureImage picked_texture(const std::string& name, int32_t world, int32_t frames, int32_t depth, Pick pick) {
  TextureImage t;
  t.name = name;
  t.frames = frames;
  t.depth = depth;
  std::vector<uint8_t> idx(static_cast<size_t>(128 * 128 * frames));
  for (int32_t f = 0; f < frames; ++f)
    for (int32_t y = 0; y < 128; ++y)
      for (int32_t x = 0; x < 128; ++x) idx[static_cast<size_t>((f * 128 + y) * 128 + x)] = pick(f, x, y);
  t.pixels = at_depth(idx, depth, world);
  return t;
}

// A 128 x 128 x frames texture of one ramp with a pattern.
TextureImage pattern_texture(const std::string& name, int32_t world, int32_t ramp, int32_t pattern, int32_t frames,
                             int32_t depth, uint32_t seed) {
  Lcg rng{seed};
  return picked_texture(name, world, frames, depth, [&](int32_t f, int32_t x, int32_t y) {
    int32_t s = 12;
    switch (pattern) {
      case 0: s = 8 + rng.below(10); break;                                                 // speckle
      case 1: s = ((x / 16 + y / 16) & 1) ? 10 + rng.below(4) : 16 + rng.below(4); break;  // blocks
      case 2: s = 10 + static_cast<int32_t>(6 * std::sin((x + 8 * f) * 0.2) + 5 * std::sin(y * 0.15)); break;
      case 3: s = 4 + y / 6 + rng.below(3); break;  // sky gradient
      default: s = 20 - y / 8 + rng.below(4); break;  // flames
    }
    return ramp_index(ramp, s);
  });
}

// The spiders' stripes: bands across the rows, dark and light rock in
// frame 0 (an ordinary spider), dark rock and the standard red in frame 1
// (a fast spider).
TextureImage stripe_texture(const std::string& name, int32_t world, int32_t depth) {
  const uint8_t red = static_cast<uint8_t>(kDataStandardFirst + 7);
  return picked_texture(name, world, 2, depth, [&](int32_t f, int32_t, int32_t y) {
    const bool light = (y / 16) & 1;
    return !light ? ramp_index(1, 5) : f == 0 ? ramp_index(1, 20) : red;
  });
}

// Tracks: tread bars across the rows, 32 texels apart along u; each of the
// four frames moves them on by a quarter of that, so that stepping through
// the frames rolls the treads along the track.
TextureImage tread_texture(const std::string& name, int32_t world, int32_t depth) {
  return picked_texture(name, world, 4, depth, [](int32_t f, int32_t x, int32_t y) {
    const bool bar = (x + 8 * f) % 32 < 12;
    const bool rim = y < 8 || y >= 120;
    return ramp_index(1, rim ? 8 : bar ? 3 : 15);
  });
}

}  // namespace

std::vector<WorldTextures> level_data_textures(int32_t depth) {
  std::vector<WorldTextures> out;
  for (int32_t w = 1; w <= 7; ++w) {
    WorldTextures wt;
    wt.first_level = (w - 1) * 3;
    wt.textures.push_back(pattern_texture("FLAME", w, 3, 4, 1, depth, 11u * w));
    // The hangar texture, which level loading looks up by name.
    wt.textures.push_back(pattern_texture("HANGAR", w, 1, 1, 1, depth, 41u * w));
    wt.textures.push_back(pattern_texture(named("W", w, "ROCK"), w, 1, 0, 1, depth, 13u * w));
    wt.textures.push_back(pattern_texture(named("W", w, "WALL"), w, 1, 1, 1, depth, 17u * w));
    // The textures the object types find by name. The people's texture:
    // one frame per kind of person.
    wt.textures.push_back(pattern_texture("MANMAP3", w, 2, 1, 3, depth, 19u * w));
    // Tracks of the tracked craft and the tracked boss: four frames that
    // roll the pattern along.
    wt.textures.push_back(tread_texture("TRAKS", w, depth));
    // The hoops (a frame per colour), the factory ship and the broken hoop.
    wt.textures.push_back(pattern_texture("hoop", w, 3, 2, 3, depth, 29u * w));
    wt.textures.push_back(pattern_texture("fact", w, 1, 1, 1, depth, 31u * w));
    wt.textures.push_back(pattern_texture("badhoop", w, 3, 0, 1, depth, 37u * w));
    // The spiders' stripes (frame 1 marks a fast spider) in the worlds whose
    // levels have spider packs.
    if (w == 1 || w == 3 || w == 4) wt.textures.push_back(stripe_texture("REDSTRIP", w, depth));
    out.push_back(std::move(wt));
  }
  return out;
}

namespace {

// Terrain features of a level: two city plateaus and two water basins.
struct Site {
  float x, z, r;
};
void level_sites(int32_t level, Site cities[2], Site basins[2]) {
  Lcg rng{0x9E3779B9u * static_cast<uint32_t>(level + 1)};
  cities[0] = {14.0f + rng.below(6), 14.0f + rng.below(6), 4.0f};
  cities[1] = {40.0f + rng.below(8), 38.0f + rng.below(8), 4.0f};
  basins[0] = {44.0f + rng.below(6), 14.0f + rng.below(6), 5.0f};
  basins[1] = {16.0f + rng.below(6), 44.0f + rng.below(6), 4.0f};
}

float wrapped_distance(float ax, float az, float bx, float bz) {
  float dx = std::fabs(ax - bx), dz = std::fabs(az - bz);
  if (dx > 32.0f) dx = 64.0f - dx;
  if (dz > 32.0f) dz = 64.0f - dz;
  return std::sqrt(dx * dx + dz * dz);
}

// A night sky for the worlds whose ambient light is black (worlds 1, 4 and
// 7): their lit terrain and the horizon strip fade toward that black at the
// view distance, so the sky over them is dark too, with a few stars, and the
// far hills stand against it as night hills do instead of as a black band
// under a day sky. Dark blue from the darker set of the palette.
TextureImage night_sky_texture(const std::string& name, int32_t world, int32_t depth, uint32_t seed) {
  Lcg rng{seed};
  return picked_texture(name, world, 1, depth, [&](int32_t, int32_t, int32_t y) {
    if (rng.below(160) == 0) return ramp_index(3, 20 + rng.below(8));
    const int32_t s = 1 + (127 - y) / 48 + rng.below(2);
    return static_cast<uint8_t>(135 + 4 * s + 2);
  });
}

bool unlit_world(int32_t world) { return world == 1 || world == 4 || world == 7; }

}  // namespace

TerrainLevel level_data_terrain(int32_t level, int32_t depth) {
  TerrainLevel t;
  t.level = level;
  int32_t world = world_of(level);
  for (int32_t b = 0; b < 8; ++b) {
    const std::string name = named("L", level, "B") + num(b);
    const uint32_t seed = 1000u + 31u * static_cast<uint32_t>(level * 8 + b);
    t.backdrops.push_back(unlit_world(world) ? night_sky_texture(name, world, depth, seed)
                                             : pattern_texture(name, world, b < 4 ? 2 : 3, 3, 1, depth, seed));
  }
  if (level >= 18) {
    t.backdrop_only = true;
    return t;
  }
  Site cities[2], basins[2];
  level_sites(level, cities, basins);
  t.heights.resize(4096);
  t.types.resize(4096);
  t.tile_numbers.resize(4096);
  double phase = 0.7 * level;
  for (int32_t r = 0; r < 64; ++r)
    for (int32_t c = 0; c < 64; ++c) {
      size_t i = static_cast<size_t>(r * 64 + c);
      // Hills: a sum of waves that wrap with the world (whole periods).
      double h = 1.5 + 0.8 * std::sin(2 * kPi * c / 32.0 + phase) * std::cos(2 * kPi * r / 16.0) +
                 0.6 * std::sin(2 * kPi * (c + r) / 64.0 * 3 + phase);
      uint8_t type = 0, tile = 0;
      if (h > 2.4) type = 2, tile = 1;
      for (const Site& s : cities)
        if (wrapped_distance(c, r, s.x, s.z) < s.r) h = 1.2, type = 0, tile = 2;
      for (const Site& s : basins)
        if (wrapped_distance(c, r, s.x, s.z) < s.r) h = 0.0, type = 1, tile = 3;
      t.heights[i] = static_cast<float>(h);
      t.types[i] = type;
      t.tile_numbers[i] = tile;
    }
  t.tiles.push_back(pattern_texture(named("L", level, "T0"), world, 0, 0, 1, depth, 7u * level + 1));
  t.tiles.push_back(pattern_texture(named("L", level, "T1"), world, 1, 0, 1, depth, 7u * level + 2));
  t.tiles.push_back(pattern_texture(named("L", level, "T2"), world, 3, 1, 1, depth, 7u * level + 3));
  // The water tile is animated: two frames.
  t.tiles.push_back(pattern_texture(named("L", level, "T3"), world, 2, 2, 2, depth, 7u * level + 4));
  return t;
}

namespace {

const char* const kWorkerKinds[7] = {"pter", "wasp", "bat", "mosq", "eagle", "dragon", "fighter"};
const char* const kBuildingNames[7][3] = {
    {"m1hut", "m1tower", "m1bighut"}, {"m2build", "m2tower", "m2tree"}, {"m3hut", "m3tower", "m3town"},
    {"m4arm", "m4pyra", "m4tow"},     {"m5rock1", "m5rock7", "m5rock14"}, {"m6bunk", "m6gen", "m6tow"},
    {"m7back", "m7end", "m7wingl"},
};

void path_block(std::vector<std::string>& l, const std::vector<std::array<float, 2>>& points, bool loop) {
  l.push_back("path=" + num(static_cast<int32_t>(points.size())));
  l.push_back(loop ? "loop=yes" : "loop=no");
  for (size_t i = 0; i < points.size(); ++i)
    l.push_back(fmt("%.1f %.1f %.1f ", points[i][0], points[i][1], 0.5) + num(static_cast<int32_t>(i)));
}

}  // namespace

std::vector<std::string> level_data_description(int32_t level, int32_t difficulty) {
  std::vector<std::string> l;
  int32_t world = world_of(level);
  int32_t stage = level % 3 + 1;
  bool final_level = level >= 18;
  Site cities[2], basins[2];
  level_sites(level < 18 ? level : 0, cities, basins);
  auto node_line = [&](const Site& s, int32_t k) {
    // Four nodes on a square round the plateau's centre, each linked to its
    // two neighbours on the ring.
    static const float kOff[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    int32_t a = (k + 1) % 4, b = (k + 3) % 4;
    return fmt("node=%.1f %.1f %.1f ", s.x + kOff[k][0], s.z + kOff[k][1], 1.0) + num(a) + " " + num(b) + " -1 -1";
  };
  int32_t city_count = final_level ? 0 : 2;
  l.push_back("cities=" + num(city_count));
  for (int32_t c = 0; c < city_count; ++c) {
    l.push_back("nodes=4");
    for (int32_t k = 0; k < 4; ++k) l.push_back(node_line(cities[c], k));
  }
  int32_t tribes = final_level ? 0 : 2;
  l.push_back("tribes=" + num(tribes));
  for (int32_t t = 0; t < tribes; ++t) {
    l.push_back("homecity=" + num(t + 1));
    l.push_back(fmt("beacon=%.1f %.1f", cities[t].x + 0.5, cities[t].z + 0.5));
    // At most 45 humans in all: 2 x (8 + 4d + 4) <= 40.
    l.push_back("ratio=" + num(6 + 4 * difficulty) + " " + num(4));
  }
  l.push_back("bonustime=" + num(300 - 30 * difficulty));
  l.push_back("initialwavetime=" + num(60 - 10 * difficulty));
  l.push_back("wavetime=" + num(90 - 15 * difficulty));
  l.push_back("wavesize=" + num(2 + difficulty) + " " + num(1 + difficulty));
  l.push_back(fmt("pickup=%.2f", 0.2 + 0.1 * difficulty));
  l.push_back(fmt("idleshoot=%.2f", 0.05 + 0.05 * difficulty));
  l.push_back("shootrate=" + num(5 - difficulty));
  // Worlds 1..6 fly their own kind as workers and soldiers (the level
  // table loads that kind's models); the final level dragons and fighters.
  const char* worker_kind = final_level ? "dragon" : kWorkerKinds[(world - 1) % 6];
  const char* soldier_kind = final_level ? "fighter" : kWorkerKinds[(world - 1) % 6];
  l.push_back(std::string("workertype=") + worker_kind);
  l.push_back(fmt("shoot=%.2f", 0.1 + 0.1 * difficulty));
  l.push_back("shootrate=" + num(4 - difficulty));
  l.push_back(std::string("soldiertype=") + soldier_kind);
  l.push_back(stage == 3 || final_level ? "bosstype=boss" + num(world < 7 ? world : 6) : "bosstype=none");
  // Creatures that are shot drop these; a gate key among them reopens the
  // exit hoops once they have closed.
  l.push_back("gencollects= 6 plasma sonic shield health fuel gate");
  l.push_back("turnrate=2 3");
  l.push_back("shootrate=" + num(3 - difficulty) + " " + num(4 - difficulty));
  l.push_back("minsave=" + num(final_level ? 0 : 6 + 2 * difficulty));
  // The exit hoops stay open this many seconds from the start, and again
  // after a gate key opens them.
  l.push_back("gateexhausted=" + num(240 - 60 * difficulty));
  // On the first levels a conquering ship that has flattened a city's
  // buildings shoots its people this many seconds, then flies on (the longer
  // the harder); later it stays for good below the hardest setting.
  const bool first_levels = level <= 3;
  l.push_back("humanshoot=" + num(first_levels ? 8 + 8 * difficulty : difficulty == 2 ? 30 : -1));
  l.push_back(difficulty == 2 ? "shootgate=yes" : "shootgate=no");
  l.push_back(world == 3 ? "lightning=0.5" : "lightning=0");
  // A raft crossing the first basin.
  int32_t rafts = final_level ? 0 : 1;
  l.push_back("rafts=" + num(rafts));
  if (rafts) path_block(l, {{basins[0].x - 3, basins[0].z}, {basins[0].x + 3, basins[0].z}}, true);
  // On the first levels the ships set out from the far side of the world,
  // so that the people have a while before the first ship reaches them (a
  // conquering ship flies 0.24 units a second); later they start by the
  // first city.
  l.push_back("factoryships=" + num(final_level ? 0 : level == 0 ? 2 : 1));
  if (level == 0) {
    l.push_back("behaviour=conquer");
    path_block(l, {{56, 12}, {cities[1].x, cities[1].z}, {cities[0].x, cities[0].z}}, false);
    l.push_back("behaviour=patrol");
    path_block(l, {{56, 8}, {56, 56}, {8, 56}, {8, 8}}, true);
  } else if (first_levels) {
    l.push_back("behaviour=conquer");
    path_block(l, {{56, 8}, {56, 56}, {8, 56}, {8, 8}}, true);
  } else if (!final_level) {
    l.push_back("behaviour=conquer");
    path_block(l, {{8, 8}, {56, 8}, {56, 56}, {8, 56}}, true);
  }
  // Buildings: five hoops in a row, a turret, three of the world's houses
  // per city.
  std::vector<std::string> b;
  const char* hoop = world == 7 ? "m7hoop" : "hoop";
  for (int32_t h = 0; h < 5; ++h)
    b.push_back(std::string("type=") + hoop + "\n" + fmt("position=%.1f %.1f %.1f", 30.0 + 2 * h, 28.0, 90.0));
  if (!final_level) {
    // On the first levels the turret stands off the first city, so that
    // its shots at the craft do not cross the people's streets.
    const float off = first_levels ? 7.0f : 3.0f;
    b.push_back("type=turret\n" + fmt("position=%.1f %.1f %.1f", cities[0].x + off, cities[0].z - off, 0.0));
    // Level 1's volcano beside the second city; level 3's rope bridge along x
    // across the first basin, one structure per cell: the ends face away
    // from each other (their ramps rise toward the deck).
    if (level == 1)
      b.push_back("type=volcano\n" + fmt("position=%.1f %.1f %.1f", cities[1].x + 5.0, cities[1].z - 4.0, 0.0));
    if (level == 3) {
      double x0 = std::floor(basins[0].x) - 5.0, z = std::floor(basins[0].z) + 0.5;
      for (int32_t k = 0; k <= 10; ++k) {
        const char* name = k == 0 || k == 10 ? "ropeend" : "rope";
        double heading = k == 0 ? 180.0 : 0.0;
        b.push_back(std::string("type=") + name + "\n" + fmt("position=%.1f %.1f %.1f", x0 + k + 0.5, z, heading));
      }
    }
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t k = 0; k < 3; ++k)
        b.push_back(std::string("type=") + kBuildingNames[world - 1][k] + "\n" +
                    fmt("position=%.1f %.1f %.1f", cities[c].x - 1 + k, cities[c].z + 1, 45.0 * k));
    // Level 14's base (the base model set): its centre holds the base area
    // with two people and two pickups concealed under it (the area sinks to
    // 0.1 when the centre falls), and a base gun mounted on the building
    // after it.
    if (level == 14) {
      b.push_back("type=bascent\n" + fmt("position=%.1f %.1f %.1f", 55.5, 55.5, 0.0) + "\n52 52 59 59 0.025\n" +
                  "concealedhumans= 2\nconcealedcollectables=2\ntype=shield 60\n" +
                  fmt("position=%.1f %.1f", 54.5, 56.5) + "\ntype=health 60\n" + fmt("position=%.1f %.1f", 56.5, 54.5));
      b.push_back("type=basgun\n" + fmt("position=%.1f %.1f %.1f", 53.5, 57.5, 0.0));
      b.push_back("type=basalion\n" + fmt("position=%.1f %.1f %.1f", 53.5, 57.5, 0.0));
      b.push_back("type=basarial\n" + fmt("position=%.1f %.1f %.1f", 57.5, 53.5, 0.0));
      b.push_back("type=bascor\n" + fmt("position=%.1f %.1f %.1f", 57.5, 57.5, 90.0));
    }
    // Level 16's laboratory, whose person stays at home.
    if (level == 16) b.push_back("type=m6lab\n" + fmt("position=%.1f %.1f %.1f", cities[0].x + 4.0, cities[0].z - 4.0, 0.0));
  } else {
    for (int32_t k = 0; k < 3; ++k)
      b.push_back(std::string("type=") + kBuildingNames[6][k] + "\n" +
                  fmt("position=%.1f %.1f %.1f", 20.0 + 4 * k, 20.0, 0.0));
    // The ship's right wing and the five splitting blocks drifting round it.
    b.push_back("type=m7wingr\n" + fmt("position=%.1f %.1f %.1f", 32.0, 20.0, 0.0));
    for (int32_t k = 0; k < 5; ++k)
      b.push_back("type=m7met" + num(k + 1) + "\n" + fmt("position=%.1f %.1f %.1f", 22.0 + 4 * k, 26.0, 30.0 * k));
  }
  l.push_back("buildings=" + num(static_cast<int32_t>(b.size())));
  for (const std::string& s : b)
    for (size_t at = 0, nl; at <= s.size(); at = nl + 1) {
      nl = s.find('\n', at);
      if (nl == std::string::npos) nl = s.size();
      l.push_back(s.substr(at, nl - at));
    }
  // A spider pack on the levels whose model sets have spiders: its path runs
  // between two opposite nodes of the first city, where it hunts the people.
  bool spiders = level == 1 || level == 2 || (level >= 6 && level <= 8) || level == 11;
  l.push_back("spiderpacks=" + num(spiders ? 1 : 0));
  if (spiders) {
    l.push_back("numspiders=3");
    l.push_back(difficulty == 2 || level >= 6 ? "type=speed" : "type=normal");
    l.push_back("regrouptime=10");
    const Site& c0 = cities[0];
    path_block(l, {{c0.x - 2, c0.z - 2}, {c0.x + 2, c0.z + 2}}, true);
    l.push_back("startpositions=");
    for (int32_t s = 0; s < 3; ++s) l.push_back(fmt("%.1f %.1f", c0.x - 2.4 + 0.4 * s, c0.z - 2.6));
  }
  auto creatures = [&](const char* key, int32_t n, const char* kind) {
    l.push_back(std::string(key) + "=" + num(n));
    for (int32_t k = 0; k < n; ++k) {
      l.push_back(std::string("type=") + kind);
      l.push_back(fmt("position=%.1f %.1f %.1f", 10.0 + 6 * k, 50.0 - 3 * k, 1.0));
    }
  };
  // Lizards on the levels whose model sets have them, in the second city
  // (on the first levels a walk away from it, so that its people have the
  // time a player needs to reach them).
  auto lizards = [&](int32_t n) {
    l.push_back("lizards=" + num(n));
    const double away = first_levels ? 7.0 : 0.0;
    for (int32_t k = 0; k < n; ++k) {
      l.push_back("type=lizard");
      l.push_back(fmt("position=%.1f %.1f %.1f", cities[1].x - 1.0 + 2.0 * k, cities[1].z - 1.0 - away, 1.0));
    }
  };
  lizards(level >= 3 && level <= 8 ? 1 + difficulty : 0);
  // The ground monsters on the levels whose model sets have them:
  // triceratops in world 3, scorpions in worlds 4 and 5, mammoths and yetis
  // in world 6; vehicles beside the tribes' beacons in world 4.
  creatures("mammoths", world == 6 ? 2 : 0, "mammoth");
  creatures("yetis", world == 6 ? 1 : 0, "yeti");
  creatures("scorpions", world == 4 || world == 5 ? 2 : 0, "scorpion");
  // Level 14's newts: their lines are read and passed over.
  l.push_back(level == 14 ? "newts=2" : "newts=0");
  for (int32_t k = 0; level == 14 && k < 2; ++k) {
    l.push_back("type=newt");
    l.push_back(fmt("position=%.1f %.1f %.1f", 30.0 + 2 * k, 40.0, 1.0));
  }
  creatures("triceratops", world == 3 ? 1 : 0, "trike");
  int32_t vehicles = world == 4 ? tribes : 0;
  l.push_back("vehicles=" + num(vehicles));
  for (int32_t v = 0; v < vehicles; ++v) l.push_back(fmt("position=%.1f %.1f", cities[v].x + 2.0, cities[v].z + 1.5));
  // A gate key beside the exit hoops (coming back a minute after it is
  // taken), for when the hoops have closed.
  static const char* const kPickups[4] = {"plasma", "shield", "fuel", "gate"};
  // Level 3 adds a bridge pickup on the west shore of its rope bridge.
  bool rope_bridge = level == 3;
  l.push_back(rope_bridge ? "collectables=5" : "collectables=4");
  for (int32_t k = 0; k < 4; ++k) {
    l.push_back(std::string("type=") + kPickups[k] + " 60");
    l.push_back(fmt("position=%.1f %.1f", 24.0 + 2 * k, 20.0));
  }
  if (rope_bridge) {
    l.push_back("type=bridge 60");
    l.push_back(fmt("position=%.1f %.1f", std::floor(basins[0].x) - 6.5, std::floor(basins[0].z) + 1.5));
  }
  l.push_back("secretareas=1");
  l.push_back("4 4 8 8");
  l.push_back("startpositions=2");
  l.push_back(fmt("%.1f %.1f %.1f", 32.0, 34.0, 0.0));
  l.push_back(fmt("%.1f %.1f %.1f", 34.0, 34.0, 90.0));
  // The waterfalls of level 5, the one level whose model sets hold the
  // water: a group of two cells in the second basin and one of three cells
  // down the north shore of the first.
  if (level == 5) {
    int32_t bx = static_cast<int32_t>(basins[1].x), bz = static_cast<int32_t>(basins[1].z);
    l.push_back("waterfall=2");
    l.push_back(num(bx) + " " + num(bz) + " " + num(bx + 1) + " " + num(bz));
    int32_t ax = static_cast<int32_t>(basins[0].x), az = static_cast<int32_t>(basins[0].z);
    l.push_back("waterfall=3");
    l.push_back(num(ax) + " " + num(az - 6) + " " + num(ax) + " " + num(az - 5) + " " + num(ax) + " " + num(az - 4));
  }
  l.push_back("end");
  return l;
}

std::vector<std::string> level_data_briefing(int32_t level) {
  int32_t world = world_of(level), stage = level % 3 + 1;
  std::vector<std::string> b(15);
  b[0] = level >= 18 ? "THE FINAL STAGE" : "WORLD " + num(world) + " - STAGE " + num(stage);
  b[2] = "Rescue the people of the two cities";
  b[3] = "and carry them home before the";
  b[4] = "raiders take them away.";
  b[6] = "Fly through the five hoops to leave";
  b[7] = "the level once enough are safe.";
  b[9] = stage == 3 ? "A guardian waits at the end." : "Watch the sky for raiders.";
  b[11] = "Good luck, pilot!";
  return b;
}

namespace {

// 5 x 7 glyph rows (bit 4 is the left column) for digits and letters.
const uint8_t kGlyphRows[36][7] = {
    {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},   {14, 17, 1, 2, 4, 8, 31},   {31, 2, 4, 2, 1, 17, 14},
    {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14}, {6, 8, 16, 30, 17, 17, 14}, {31, 1, 2, 4, 8, 8, 8},
    {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12}, {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30},
    {14, 17, 16, 16, 16, 17, 14}, {28, 18, 17, 17, 17, 18, 28}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
    {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},   {7, 2, 2, 2, 2, 18, 12},
    {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31}, {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17},
    {14, 17, 17, 17, 17, 17, 14}, {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
    {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},     {17, 17, 17, 17, 17, 17, 14}, {17, 17, 17, 17, 17, 10, 4},
    {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17}, {17, 17, 10, 4, 4, 4, 4},    {31, 1, 2, 4, 8, 16, 31},
};

// The signs of the font's cells 38..69 (5 x 7, bit 4 leftmost), every cell
// the game's and the title's character tables name.
struct SignGlyph {
  int32_t cell;
  uint8_t rows[7];
};
const SignGlyph kSignGlyphs[] = {
    {38, {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00}},  // -
    {39, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}},  // .
    {40, {0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x08}},  // ,
    {41, {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04}},  // ?
    {42, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},  // !
    {43, {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}},  // quotes
    {44, {0x10, 0x10, 0x08, 0x04, 0x02, 0x01, 0x01}},  // backslash
    {45, {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},  // /
    {46, {0x00, 0x04, 0x00, 0x00, 0x04, 0x04, 0x08}},  // ;
    {47, {0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0x00}},  // #
    {48, {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}},  // [
    {49, {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},  // ]
    {50, {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},  // =
    {55, {0x00, 0x15, 0x0E, 0x1F, 0x0E, 0x15, 0x00}},  // *
    {57, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},  // +
    {58, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},  // _
    {59, {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},  // (
    {60, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},  // )
    {61, {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}},  // ^
    {62, {0x06, 0x04, 0x04, 0x08, 0x04, 0x04, 0x06}},  // {
    {63, {0x0C, 0x04, 0x04, 0x02, 0x04, 0x04, 0x0C}},  // }
    {64, {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},  // <
    {65, {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},  // >
    {66, {0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00}},  // :
    {67, {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},  // vertical bar
    {68, {0x0E, 0x11, 0x17, 0x15, 0x17, 0x10, 0x0E}},  // at sign
    {69, {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}},  // $
};

bool punctuation_pixel(int32_t glyph, int32_t x, int32_t y) {
  for (const SignGlyph& s : kSignGlyphs)
    if (s.cell == glyph) return (s.rows[y] >> (4 - x)) & 1;
  return false;
}

}  // namespace

Picture level_data_font(int32_t size, int32_t depth) {
  Picture p;
  p.width = 70 * size;
  p.height = size;
  p.depth = depth;
  std::vector<uint8_t> idx(static_cast<size_t>(p.width * p.height), 0);
  int32_t scale = size / 8;
  const uint8_t white = static_cast<uint8_t>(kDataStandardFirst + 1);
  for (int32_t g = 0; g < 70; ++g)
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        bool on = false;
        if (g < 10) on = (kGlyphRows[g][y] >> (4 - x)) & 1;
        else if (g >= 12 && g < 38) on = (kGlyphRows[g - 2][y] >> (4 - x)) & 1;
        else on = punctuation_pixel(g, x, y);
        if (!on) continue;
        for (int32_t sy = 0; sy < scale; ++sy)
          for (int32_t sx = 0; sx < scale; ++sx)
            idx[static_cast<size_t>((y * scale + sy) * p.width + g * size + (x + 1) * scale + sx)] = white;
      }
  p.pixels = at_depth(idx, depth, 1);
  return p;
}

namespace {

Picture filled(int32_t w, int32_t h, int32_t depth, int32_t ramp, int32_t world, uint32_t seed) {
  Picture p;
  p.width = w;
  p.height = h;
  p.depth = depth;
  std::vector<uint8_t> idx(static_cast<size_t>(w * h));
  Lcg rng{seed};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      idx[static_cast<size_t>(y * w + x)] = ramp_index(ramp, 4 + (y * 10) / (h > 0 ? h : 1) + rng.below(3));
  p.pixels = at_depth(idx, depth, world);
  return p;
}

// The bar image: dark ends with a lighter middle, so both end pieces show.
Picture bar_image(int32_t w, int32_t h, int32_t depth) {
  Picture p;
  p.width = w;
  p.height = h;
  p.depth = depth;
  std::vector<uint8_t> idx(static_cast<size_t>(w * h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bool end = x < 2 || x >= w - 2 || y == 0 || y == h - 1;
      idx[static_cast<size_t>(y * w + x)] = end ? static_cast<uint8_t>(kDataStandardFirst + 1)
                                                 : ramp_index(3, 8 + (x * 16) / w);
    }
  p.pixels = at_depth(idx, depth, 1);
  return p;
}

}  // namespace

StaticFile level_data_static(int32_t depth) {
  StaticFile f;
  f.palette_present = depth == 8;
  f.palette = level_data_palette(1);
  f.small.background = filled(320, 200, depth, 2, 1, 101);
  f.small.bar = bar_image(200, 8, depth);
  f.small.font = level_data_font(8, depth);
  f.small.bar_rect[0] = 60, f.small.bar_rect[1] = 184, f.small.bar_rect[2] = 200, f.small.bar_rect[3] = 8;
  f.tall.background = filled(640, 400, depth, 2, 1, 102);
  f.tall.bar = bar_image(400, 16, depth);
  f.tall.font = level_data_font(16, depth);
  f.tall.bar_rect[0] = 120, f.tall.bar_rect[1] = 368, f.tall.bar_rect[2] = 400, f.tall.bar_rect[3] = 16;
  return f;
}

OverlayFile level_data_overlay(int32_t depth) {
  OverlayFile f;
  f.small = hud_data_images(depth, 1);
  f.tall = hud_data_images(depth, 2);
  f.small.push_back(level_data_font(8, depth));
  f.tall.push_back(level_data_font(16, depth));
  return f;
}

namespace {

std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

bool both_depths(const std::string& dir, const char* name8, const char* name6,
                 std::vector<uint8_t> (*make)(int32_t depth)) {
  bool a = data_file_write(dir, name8, text_of(make(8)));
  bool b = data_file_write(dir, name6, text_of(make(16)));
  return a && b;
}

}  // namespace

bool level_data_write_palettes(const std::string& dir) {
  std::vector<std::pair<int32_t, Palette>> worlds;
  for (int32_t w = 1; w <= 7; ++w) worlds.push_back({(w - 1) * 3, level_data_palette(w)});
  return data_file_write(dir, "PALETTE.ZTB", text_of(palette_file_bytes(worlds)));
}

bool level_data_write_textures(const std::string& dir) {
  return both_depths(dir, "TEXTURE8.ZTB", "TEXTURE6.ZTB",
                     [](int32_t d) { return texture_file_bytes(level_data_textures(d)); });
}

bool level_data_write_terrain(const std::string& dir) {
  return both_depths(dir, "TERRAIN8.ZTB", "TERRAIN6.ZTB", [](int32_t d) {
    std::vector<TerrainLevel> levels;
    for (int32_t l = 0; l < 19; ++l) levels.push_back(level_data_terrain(l, d));
    return terrain_file_bytes(levels);
  });
}

bool level_data_write_levels(const std::string& dir) {
  std::vector<LevelDescription> all;
  for (int32_t l = 0; l < 19; ++l)
    for (int32_t d = 0; d < 3; ++d) all.push_back({l, d, level_data_description(l, d)});
  return data_file_write(dir, "LEVEL.ZTB", text_of(level_file_bytes(all)));
}

bool level_data_write_briefings(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir + "/english", ec);
  std::vector<Briefing> all;
  for (int32_t l = 0; l < 19; ++l) all.push_back({l, level_data_briefing(l)});
  return data_file_write(dir, "english/BRIEF.ZTB", text_of(brief_file_bytes(all)));
}

bool level_data_write_static(const std::string& dir) {
  return both_depths(dir, "STATIC8.ZTB", "STATIC6.ZTB",
                     [](int32_t d) { return static_file_bytes(level_data_static(d)); });
}

bool level_data_write_overlays(const std::string& dir) {
  return both_depths(dir, "OVERLAY8.ZTB", "OVERLAY6.ZTB",
                     [](int32_t d) { return overlay_file_bytes(level_data_overlay(d)); });
}

bool level_data_write_geometry(const std::string& dir) {
  return data_file_write(dir, "GEOMETRY.ZTB", text_of(geometry_model_file_bytes(kDataGeometrySections)));
}
