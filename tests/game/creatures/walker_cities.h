// Small city graphs for the walkers' tests: nodes at given points, links by
// node index, the routing tables from the level reader's own builder, and
// the map cells under the nodes marked with the city's number.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "game/core/level_file.h"
#include "game/core/world.h"
#include "zt/core/stream.h"

inline City* walker_city(int32_t index, const std::vector<std::array<float, 2>>& points,
                         const std::vector<std::pair<int32_t, int32_t>>& links) {
  City* city = &level_cities[index];
  *city = City{};
  city->node_count = static_cast<int32_t>(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    CityNode& n = city->nodes[i];
    n.x = points[i][0];
    n.y = 0.0f;
    n.z = points[i][1];
  }
  auto link = [](CityNode& a, CityNode* b) {
    for (CityNode*& slot : a.neighbour)
      if (!slot) {
        slot = b;
        return;
      }
  };
  for (const auto& [a, b] : links) {
    link(city->nodes[a], &city->nodes[b]);
    link(city->nodes[b], &city->nodes[a]);
  }
  city_routes_build(city);
  return city;
}

// Marks the cells of rows [r0, r1] and columns [c0, c1] (wrapped) as city
// number index + 1.
inline void walker_city_cells(int32_t index, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      MapCell* cell = world_cell(r, c);
      cell->flags = static_cast<uint8_t>((cell->flags & ~kCellCityMask) | ((index + 1) & kCellCityMask));
    }
}

// Every record of a pool through its serializer, written to bytes or read
// back from them.
template <typename Record, size_t N>
std::vector<uint8_t> walker_pool_save(Record (&pool)[N], int32_t (*serialize)(GameObject*, ZtStream*, int32_t)) {
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_WRITE, nullptr);
  for (Record& r : pool) serialize(&r, s, 1);
  ZtMemoryBlock block{};
  ZtStreamClose(s, &block);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size);
  std::free(block.data);
  return bytes;
}

template <typename Record, size_t N>
void walker_pool_load(Record (&pool)[N], int32_t (*serialize)(GameObject*, ZtStream*, int32_t),
                      std::vector<uint8_t> bytes) {
  ZtMemoryBlock block{bytes.data(), static_cast<int32_t>(bytes.size())};
  ZtStream* s = ZtStreamOpen(ZT_STREAM_MEMORY, ZT_STREAM_READ, &block);
  for (Record& r : pool) serialize(&r, s, 0);
  ZtStreamClose(s, nullptr);
}

// Where two byte strings first differ (the shorter length when one is a prefix).
inline size_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return a.size() == b.size() ? a.size() : n;
}
