// Writer of the game's sample files and their synthesised samples: the
// effects and music bank "SOUND.ZTB", the spoken lines "SOUND.ZTB" of a
// language folder, and the stage screen files "ISTAGE8/6.ZTB" (palette,
// background and font at both screen heights, the click sample).
//
// A sample of sound id n is game chunk 300 + n (the level music: 435 +
// level) holding game chunk 34: a big-endian u32 byte count, then the
// bytes. Every sample here is signed 8-bit mono at 11025 Hz.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/writers/chunk_writer.h"

using SampleBytes = std::vector<int8_t>;

// One synthesised sound: a tone sweeping from start_hz to end_hz (0: none)
// with noise mixed in, under an attack / decay envelope.
struct SynthVoice {
  float seconds = 0.2f;
  float start_hz = 440.0f, end_hz = 440.0f;
  float noise = 0.0f;       // 0..1 share of noise
  float attack = 0.01f;     // seconds
  float decay = 0.1f;       // seconds of the fade at the end
  float level = 0.8f;       // peak amplitude 0..1
  uint32_t seed = 1;
  int32_t square = 0;       // 1: square wave instead of a sine
};
SampleBytes synth_sample(const SynthVoice& v, int32_t rate = 11025);
// A looping music phrase for a level: a few notes of a scale that the level
// number picks, over a soft bass.
SampleBytes synth_music(int32_t level, int32_t rate = 11025);

// Game chunk `chunk` with chunk 34 inside; `count` overrides the stored byte
// count (-1: the true size) so that damaged samples are easy to write.
void sample_chunk(ChunkWriter& w, uint32_t chunk, const SampleBytes& bytes, int64_t count = -1);

// The sample of an effect or spoken id (a pure function of the id).
SampleBytes sound_data_sample(int32_t id);
// The bank files as bytes: effects in load order then the 19 music loops;
// the 54 spoken lines in id order.
std::vector<uint8_t> sound_effects_file_bytes();
std::vector<uint8_t> sound_voices_file_bytes();
// "ISTAGE8.ZTB" (depth 8) or "ISTAGE6.ZTB" (depth 16).
std::vector<uint8_t> stage_file_bytes(int32_t depth);

// Data set steps.
bool sound_data_write_banks(const std::string& dir);
bool sound_data_write_stage(const std::string& dir);
bool sound_data_write_dig_ini(const std::string& dir);
