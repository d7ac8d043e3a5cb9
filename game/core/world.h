// The world: a square of 64 by 64 units that wraps at its edges on x and z
// (a torus; y is height and does not wrap), its grid of map cells with their
// object lists, the wrap rules every other module applies, height queries
// over the terrain and the structures, a cell walk, a terrain line of sight,
// random placement helpers, the main camera's position cache and the chase
// camera that trails the player's craft.
//
// x runs along the columns and z along the rows: the cell at row r, column c
// covers x in [c, c+1) and z in [r, r+1). Wrapped positions lie in [0, 64).
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

struct GameObject;
struct ZtCamera;
struct ZtMatrix;
struct ZtTexture;

constexpr int32_t kWorldSize = 64;
constexpr int32_t kGridStride = 65;  // cells per grid row
constexpr int32_t kGridCells = kGridStride * kGridStride;

// MapCell flags byte.
constexpr uint8_t kCellExplored = 0x80;
constexpr uint8_t kCellTerrainTypeMask = 0x60;  // bits 5-6: terrain type 0..3
constexpr int32_t kCellTerrainTypeShift = 5;
constexpr uint8_t kCellCityMask = 0x1F;  // 1-based city number, 0 = none

// MapCell edge byte.
constexpr uint8_t kEdgeWaterCorner = 0x01;  // the four cells round this corner are water
constexpr uint8_t kEdgeRow63 = 0x02;
constexpr uint8_t kEdgeRow0 = 0x04;
constexpr uint8_t kEdgeColumn63 = 0x08;
constexpr uint8_t kEdgeColumn0 = 0x10;
constexpr uint8_t kEdgeOutside = 0x20;  // a border cell (before the border copy)
constexpr uint8_t kEdgeCulled = 0x40;   // culled this frame by the terrain drawing

// One cell of the grid: 65 rows of 65 cells, row-major. Rows and columns
// 0..63 are the world; row and column 64 repeat row and column 0 once the
// level is read, so that the terrain drawing can read the +1 neighbours
// without wrapping. Every other reader wraps through the edge bits.
struct MapCell {
  float height;            // terrain height at the cell's corner (x = c, z = r)
  int32_t corner_fog;      // 16.16 fog value of that corner, 0..23.0
  ZtTexture* tile_texture; // the cell's ground texture
  GameObject* objects;     // head of the cell's object list, null when none
  void* shadow;            // the cell's shadow record
  uint8_t flags;           // kCellExplored, terrain type, city number
  uint8_t edge;            // kEdge* bits
};

extern MapCell world_grid[kGridCells];

// The ground under a point: a point on it and the unit normal there.
struct TerrainPlane {
  ZtVector point;
  ZtVector normal;
};

// The chase camera (one instance).
struct ChaseCamera {
  ZtMatrix* frame;        // rows right, up, at (look direction), position
  ZtVector acceleration;  // linear spring acceleration of the last step
  ZtVector velocity;
  float pitch_error;      // about the target's right axis, from the last step
  float pitch_rate;       // degrees per time unit
  float yaw_error;        // about the target's up axis
  float yaw_rate;
};
extern ChaseCamera chase_camera;

// The game's floor: round to nearest (ties to even) of v - 0.499999. It is
// not the mathematical floor: v = n + 0.4999995 gives n, but n - 0.0000005
// gives n too.
int32_t game_floor(double v);

// The cell at a row and column (both taken modulo 64).
MapCell* world_cell(int32_t row, int32_t column);
// The index of a cell in the grid (row x 65 + column), -1 for null.
int32_t world_cell_index(const MapCell* cell);
// The cell to the right (+1 column), left, next row (+1) and previous row of
// a world cell, wrapping through its edge bits.
MapCell* world_cell_right(MapCell* cell);
MapCell* world_cell_left(MapCell* cell);
MapCell* world_cell_down(MapCell* cell);  // row + 1
MapCell* world_cell_up(MapCell* cell);    // row - 1

// Wrap rules.
ZtVector* world_wrap_position(ZtVector* position);  // x, z into [0, 64), any value
ZtVector* world_wrap_delta(ZtVector* difference);   // one step: x, z into [-32, 32) for |d| < 96

// Random helpers (x drawn before z).
float rand_unit();  // (random_next() & 0x3FF) / 1024
ZtVector* world_scatter_position(ZtVector* position, float radius);
ZtVector* world_random_position(ZtVector* position);

// Cell lists.
MapCell* cell_link_object(MapCell* cell, GameObject* object);
void cell_unlink_object(MapCell* cell, GameObject* object);

// Height queries. Every output of terrain_height_at may be null (the slopes
// are written only when both are given).
void terrain_height_at(const ZtVector* position, float* height, float* slope_x, float* slope_z,
                       TerrainPlane* plane);
ZtVector* terrain_snap(ZtVector* position);
// Sets the point's y to the ground under it (terrain, or the highest
// structure surface between the terrain and the point, probing down to
// probe_y); the structure whose top was taken, or null.
GameObject* ground_height_at(ZtVector* point, float probe_y, TerrainPlane* plane);
GameObject* ground_probe(ZtVector* point);

// The cells crossed by the segment, the short way round; the count of cells
// visited, or -1 when visit answered 0. visit may be null.
int32_t world_trace_cells(const ZtVector* start, const ZtVector* end,
                          int32_t (*visit)(MapCell* cell, int32_t column, int32_t row, void* user),
                          void* user);
// True when the segment stays above the terrain.
bool terrain_line_of_sight(const ZtVector* a, const ZtVector* b, uint8_t skip_a, uint8_t skip_b);

// The main camera's position, set only when it moved by 0.0001 or more.
ZtCamera* camera_set_position_cached(float x, float y, float z);
extern ZtVector camera_position_cache;

// Chase camera.
void chase_camera_create();
void chase_camera_free();
void chase_camera_reset(GameObject* player);
void chase_camera_look_at(ChaseCamera* camera, GameObject* target);
void chase_camera_follow(ChaseCamera* camera, GameObject* target, float h);
void chase_camera_update(ChaseCamera* camera, GameObject* target);
float chase_camera_axis_error(GameObject* target, const ZtVector* goal, int32_t axis);
float chase_camera_distance_sq(GameObject* object);
