/*
 * Builds signed 8-bit samples from a few parameters and packs them, with backgrounds and fonts for
 * the stage screens, into nested chunks. A sound id goes through sound_data_sample, which picks a
 * SynthVoice, then synth_sample, which renders it, then sample_chunk, which wraps the bytes; level
 * music enters that last step from synth_music instead. The functions ending in file_bytes
 * assemble whole files in memory and the sound_data_write functions save them. Noise is seeded
 * from the id, so a given id keeps its sound from run to run.
 */
#include "tools/writers/sound_writer.h"

#include <cmath>
#include <filesystem>

#include "tools/writers/data_set.h"
#include "tools/writers/dig_ini_writer.h"
#include "tools/writers/level_data.h"

namespace {

constexpr uint32_t kGameBase = 0x5A5A5A5Au;
constexpr double kPi = 3.14159265358979323846;

// The effects bank's ids in load order and the spoken lines in id order.
constexpr int32_t kEffectIds[20] = {5, 6, 10, 14, 17, 20, 22, 24, 25, 27, 29, 33, 34, 35, 37, 40, 43, 45, 48, 134};

std::vector<int32_t> voice_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 56; id <= 65; ++id)
    if (id != 63) ids.push_back(id);
  for (int32_t n = 1; n <= 58; ++n) {
    const bool skipped = (n >= 9 && n <= 11) || n == 21 || (n >= 26 && n <= 29) || n == 31 || n == 32 ||
                         n == 36 || n == 39 || n == 49;
    if (!skipped) ids.push_back(65 + n);
  }
  return ids;
}

// The range constructor keeps zero bytes, which binary chunk data is full of.
std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// The length is truncated to whole samples: 0.2 s at 11025 Hz gives 2205. A zero or negative
// length gives an empty sample, and seed 0 sounds the same as seed 1.
SampleBytes synth_sample(const SynthVoice& v, int32_t rate) {
  const int32_t n = static_cast<int32_t>(v.seconds * static_cast<float>(rate));
  SampleBytes out(static_cast<size_t>(n > 0 ? n : 0));
  uint32_t noise_state = v.seed ? v.seed : 1;
  double phase = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = v.start_hz + (v.end_hz - v.start_hz) * (static_cast<double>(i) / n);
    // The phase is summed step by step because the frequency changes. Using sin(2 * pi * f * t)
    // with the current f would sweep twice as far, ending at 2 * end_hz - start_hz.
    phase += 2.0 * kPi * f / rate;
    double tone = v.square ? (std::sin(phase) >= 0.0 ? 1.0 : -1.0) : std::sin(phase);
    // Relies on unsigned wraparound. The upper 24 bits are then scaled to -1 up to just below 1.
    noise_state = noise_state * 1664525u + 1013904223u;
    const double noise = static_cast<double>(noise_state >> 8) / 8388608.0 - 1.0;
    double s = tone * (1.0 - v.noise) + noise * v.noise;
    double env = 1.0;
    if (v.attack > 0.0f && t < v.attack) env = t / v.attack;
    // Decay counts back from the end of the sound and multiplies the attack, so the two may
    // overlap in a short one.
    const double left = v.seconds - t;
    if (v.decay > 0.0f && left < v.decay) env *= left / v.decay;
    const long q = std::lround(s * env * v.level * 127.0);
    out[static_cast<size_t>(i)] = static_cast<int8_t>(q > 127 ? 127 : (q < -128 ? -128 : q));
  }
  return out;
}

// The level shifts the root by 0 to 6 semitones, picks minor when even and major when odd, and
// rotates the note order. Level 1 starts on step 4 of the major row, about 262 Hz. The level must
// not be negative, as its remainders index kSteps.
SampleBytes synth_music(int32_t level, int32_t rate) {
  // Four notes of a minor or major scale chosen by the level, half a second
  // each, over a bass an octave and a fifth below the first.
  static const int32_t kSteps[2][4] = {{0, 3, 7, 10}, {0, 4, 7, 12}};
  const double root = 196.0 * std::pow(2.0, (level % 7) / 12.0);
  const int32_t per_note = rate / 2;
  SampleBytes out(static_cast<size_t>(per_note * 4));
  double phase = 0.0, bass = 0.0;
  for (int32_t note = 0; note < 4; ++note) {
    const double f = root * std::pow(2.0, kSteps[level % 2][(note + level) % 4] / 12.0);
    for (int32_t i = 0; i < per_note; ++i) {
      phase += 2.0 * kPi * f / rate;
      bass += 2.0 * kPi * (root / 3.0) / rate;
      // Each note starts at full strength and sinks towards 0.6, while both phases run on across
      // notes to avoid clicks. The peak is 0.45 + 0.25 = 0.7, or 89 after scaling, so no clamp is
      // needed.
      const double env = 0.6 + 0.4 * std::exp(-6.0 * i / per_note);
      const double s = 0.45 * std::sin(phase) * env + 0.25 * std::sin(bass);
      out[static_cast<size_t>(note * per_note + i)] = static_cast<int8_t>(std::lround(s * 127.0));
    }
  }
  return out;
}

// A count of 0 or more changes only the stored number, not the bytes that follow. The inner chunk
// has to be ended before the outer one.
void sample_chunk(ChunkWriter& w, uint32_t chunk, const SampleBytes& bytes, int64_t count) {
  const size_t outer = w.begin(kGameBase + chunk);
  const size_t inner = w.begin(kGameBase + 34);
  w.u32(count < 0 ? static_cast<uint32_t>(bytes.size()) : static_cast<uint32_t>(count));
  if (!bytes.empty()) w.bytes(bytes.data(), bytes.size());
  w.end(inner);
  w.end(outer);
}

SampleBytes sound_data_sample(int32_t id) {
  SynthVoice v;
  // Set before the switch because each case replaces the whole voice and passes v.seed back in.
  v.seed = static_cast<uint32_t>(id) * 2654435761u + 1;
  switch (id) {
    case 5: case 6: case 20:  // blasts and explosions: noise falling in pitch
      v = {0.6f, 180.0f, 40.0f, 0.8f, 0.005f, 0.45f, 0.9f, v.seed, 0};
      break;
    case 14: case 17: case 43:  // engines: low buzz loops
      // Equal start and end pitch with no attack or decay keeps a loop level, with no dip where it
      // repeats.
      v = {0.5f, 90.0f + id, 90.0f + id, 0.15f, 0.0f, 0.0f, 0.5f, v.seed, 1};
      break;
    case 33: case 34: case 35: case 37:  // ship hums
      v = {0.5f, 60.0f + 8.0f * (id - 33), 60.0f + 8.0f * (id - 33), 0.1f, 0.0f, 0.0f, 0.55f, v.seed, 0};
      break;
    case 9:  // the stage's click
      v = {0.03f, 1800.0f, 1200.0f, 0.2f, 0.001f, 0.02f, 0.7f, v.seed, 1};
      break;
    case 25: case 27: case 40: case 48:  // shots: sweeping down
      v = {0.25f, 1500.0f + 50.0f * id, 300.0f, 0.1f, 0.002f, 0.15f, 0.8f, v.seed, 1};
      break;
    case 134:  // the attack loop: a pulsing square
      v = {1.0f, 110.0f, 110.0f, 0.05f, 0.0f, 0.0f, 0.6f, v.seed, 1};
      break;
    default:
      // Id 56, for example, lasts 0.48 s and slides from 482 to 245 Hz.
      if (id >= 56 && id <= 128) {
        // Spoken lines stand in as rising and falling two-tone phrases.
        v = {0.4f + 0.005f * (id % 20), 300.0f + 7.0f * (id % 30), 220.0f + 5.0f * (id % 17), 0.05f, 0.02f, 0.1f,
             0.7f, v.seed, 0};
      } else {
        v = {0.2f, 600.0f + 10.0f * id, 400.0f, 0.3f, 0.005f, 0.12f, 0.75f, v.seed, 0};
      }
      break;
  }
  return synth_sample(v);
}

std::vector<uint8_t> sound_effects_file_bytes() {
  ChunkWriter w;
  for (int32_t id : kEffectIds) sample_chunk(w, 300 + static_cast<uint32_t>(id), sound_data_sample(id));
  // Music takes chunks 435 to 453, directly after the highest effect, 300 + 134 = 434.
  for (int32_t level = 0; level < 19; ++level) sample_chunk(w, 435 + static_cast<uint32_t>(level), synth_music(level));
  return w.out();
}

std::vector<uint8_t> sound_voices_file_bytes() {
  ChunkWriter w;
  for (int32_t id : voice_ids()) sample_chunk(w, 300 + static_cast<uint32_t>(id), sound_data_sample(id));
  return w.out();
}

// Chunk 50 holds the 320 x 200 background and its 8-line font, chunk 100 the 640 x 400 pair. Only
// depth 8 carries a palette; other depths store two bytes per pixel, low byte first.
std::vector<uint8_t> stage_file_bytes(int32_t depth) {
  ChunkWriter w;
  const Palette palette = level_data_palette(1);
  if (depth == 8) palette_chunk(w, palette);
  for (int32_t tall = 0; tall < 2; ++tall) {
    const size_t mark = w.begin(kGameBase + (tall ? 100u : 50u));
    Picture bg;
    bg.width = tall ? 640 : 320;
    bg.height = tall ? 400 : 200;
    bg.depth = depth;
    const int32_t bytes = depth == 8 ? 1 : 2;
    bg.pixels.resize(static_cast<size_t>(bg.width * bg.height * bytes));
    for (int32_t y = 0; y < bg.height; ++y)
      for (int32_t x = 0; x < bg.width; ++x) {
        // A dark blue-grey ramp from the top, plain enough for the text.
        const uint8_t index = static_cast<uint8_t>(1 + (y * 8) / bg.height);
        const size_t at = static_cast<size_t>((y * bg.width + x) * bytes);
        if (depth == 8) {
          bg.pixels[at] = index;
        } else {
          const uint16_t p = level_data_pixel16(1, index);
          bg.pixels[at] = static_cast<uint8_t>(p);
          bg.pixels[at + 1] = static_cast<uint8_t>(p >> 8);
        }
      }
    raster_chunk(w, bg);
    raster_chunk(w, level_data_font(tall ? 16 : 8, depth));
    w.end(mark);
  }
  sample_chunk(w, 309, sound_data_sample(9));
  return w.out();
}

bool sound_data_write_banks(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir + "/english", ec);
  // Both writes are tried even if the first fails; the result is true only when both succeed.
  const bool a = data_file_write(dir, "SOUND.ZTB", text_of(sound_effects_file_bytes()));
  const bool b = data_file_write(dir, "english/SOUND.ZTB", text_of(sound_voices_file_bytes()));
  return a && b;
}

bool sound_data_write_stage(const std::string& dir) {
  const bool a = data_file_write(dir, "ISTAGE8.ZTB", text_of(stage_file_bytes(8)));
  const bool b = data_file_write(dir, "ISTAGE6.ZTB", text_of(stage_file_bytes(16)));
  return a && b;
}

bool sound_data_write_dig_ini(const std::string& dir) {
  return dig_ini_write((dir + "/DIG.INI").c_str(), DigIniFile{});
}
