// The common part of an object's saved block, as the object framework
// writes it (obj_links_serialize), for tests and seed corpora.
#pragma once

#include <cstdint>
#include <vector>

struct GameObject;

// The 124 bytes that obj_links_serialize writes for the object.
std::vector<uint8_t> object_links_block(GameObject* object);
