// Writer of GEOMETRY.ZTB's model sets built in code: the collectables' set
// (28 kind models and the waiting model), the player craft's two model
// sets (flying and transforming models with the transform animation; the
// tracked model) and its three voice sets, and through the group writers
// every other type's sets. Each section is a chunk 32 of the file's 58 in the order
// of the type loaders; the other sections are written empty. The
// waterfalls' and the lightning's samples follow the factory ships' section.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

class ChunkWriter;

// Section numbers of the sets written here.
constexpr int32_t kGeometrySectionCollectables = 26;
constexpr int32_t kGeometrySectionCraftFlying = 32;
constexpr int32_t kGeometrySectionCraftTracked = 33;
// The craft's three voice sets (sounds 124 and 125; 127 and 128; 126).
constexpr int32_t kGeometrySectionCraftVoices = 34;
// The factory ships' set, after which the waterfalls' and the lightning's
// samples stand as chunks of their own.
constexpr int32_t kGeometrySectionFactoryShip = 46;

// The payload (inner chunks) of one section; empty for sets not built here.
// Opens the library for the build when it is closed (and closes it again).
std::vector<uint8_t> geometry_section_payload(int32_t section);
// The whole file of `sections` sections.
std::vector<uint8_t> geometry_model_file_bytes(int32_t sections);

// Model building for the set writers, inside an open library: a box from
// (x0, y0, z0) to (x1, y1, z1) with a tag per face (+x, -x, +y, -y, +z, -z)
// in the current colour; a model begun in colour (r, g, b); the open model
// ended and appended as a CLUM chunk.
void geometry_box(float x0, float y0, float z0, float x1, float y1, float z1, const int32_t tags[6]);
// The same box with texture coordinates: u runs from 0 to 1 along axis
// u_axis and v along v_axis (0 x, 1 y, 2 z) over the box's extent.
void geometry_box_mapped(float x0, float y0, float z0, float x1, float y1, float z1, const int32_t tags[6],
                         int32_t u_axis, int32_t v_axis);
void geometry_begin_model(float r, float g, float b);
// with_uvs writes the vertices' texture coordinates too (textured models).
void geometry_end_model(ChunkWriter& w, bool with_uvs = false);

// A model names the textures of its polygons: the file holds the name only,
// and the game resolves it in the world's texture dictionary when it reads
// the model (the world must hold a texture of that name). While one of these
// lives, a stand-in texture of the name (one frame at the device's texture
// size) lies in a dictionary of its own on top, so that the builder can name
// it; the dictionary goes with the object.
class GeometryNamedTexture {
 public:
  explicit GeometryNamedTexture(const char* name);
  ~GeometryNamedTexture();
  GeometryNamedTexture(const GeometryNamedTexture&) = delete;
  GeometryNamedTexture& operator=(const GeometryNamedTexture&) = delete;
  bool ok() const { return ok_; }

 private:
  bool pushed_ = false;
  bool ok_ = false;
};
// A voice set: for each language (1..5) its container chunk holding the
// synthesised samples of the sound ids, each the chunk of its id.
void geometry_voice_set(ChunkWriter& w, std::initializer_list<int32_t> ids);

// The sets of each group of object types, one writer per file: each writes
// the payload of a section it owns and answers true, or answers false.
bool geometry_weapons_section(int32_t section, ChunkWriter& w);     // projectiles, explosions
bool geometry_structures_section(int32_t section, ChunkWriter& w);  // structures, bridges, rafts
bool geometry_people_section(int32_t section, ChunkWriter& w);      // humans
bool geometry_flyers_section(int32_t section, ChunkWriter& w);      // factory ships, flying creatures, workers, soldiers
bool geometry_walkers_section(int32_t section, ChunkWriter& w);     // spiders, lizards
bool geometry_beasts_section(int32_t section, ChunkWriter& w);      // scorpions, yetis, mammoths, triceratops, vehicles
bool geometry_boss_section(int32_t section, ChunkWriter& w);        // boss, turrets, waterfalls, lightning
