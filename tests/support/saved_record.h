// A saved record through its serializer in memory: the bytes it writes for
// one object, and those bytes (or any others) read back into an object. A
// short read's stream error is taken back, so tests may read cut records.
#pragma once

#include <cstdint>
#include <vector>

struct GameObject;
struct ZtStream;

using RecordSerializer = int32_t (*)(GameObject* object, ZtStream* file, int32_t writing);

std::vector<uint8_t> saved_record_bytes(RecordSerializer serialize, GameObject* object);
void saved_record_read(RecordSerializer serialize, GameObject* object, const std::vector<uint8_t>& bytes);
