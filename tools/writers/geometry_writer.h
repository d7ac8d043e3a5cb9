// Writer of GEOMETRY.ZTB's model sets built in code: the collectables' set
// (28 kind models and the waiting model) and the player craft's two model
// sets (flying and transforming models with the transform animation; the
// tracked model). Each section is a chunk 32 of the file's 58 in the order
// of the type loaders; the other sections are written empty.
#pragma once

#include <cstdint>
#include <vector>

// Section numbers of the sets written here.
constexpr int32_t kGeometrySectionCollectables = 26;
constexpr int32_t kGeometrySectionCraftFlying = 32;
constexpr int32_t kGeometrySectionCraftTracked = 33;

// The payload (inner chunks) of one section; empty for sets not built here.
// Opens the library for the build when it is closed (and closes it again).
std::vector<uint8_t> geometry_section_payload(int32_t section);
// The whole file of `sections` sections.
std::vector<uint8_t> geometry_model_file_bytes(int32_t sections);
