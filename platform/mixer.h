// The sound kit's mixer: one voice's sample data resampled to the output rate
// and added into a buffer of 32-bit accumulators. It knows nothing of handles,
// drivers or time; the kit (sound_kit.cpp) owns the voices and says how many
// output frames to run.
//
// Positions are 32.32 fixed point in source frames. A voice that runs with no
// accumulator buffer moves exactly as it would while mixing, so status
// changes do not depend on whether anyone listens.
#pragma once

#include <cstddef>
#include <cstdint>

// Sample formats as the kit numbers them.
enum MixFormat : int32_t {
  MIX_8_MONO = 0,
  MIX_16_MONO = 1,
  MIX_8_STEREO = 2,
  MIX_16_STEREO = 3,
};

// Bytes per frame of a format (anything outside 0..3 counts as 8-bit mono).
uint32_t mixer_frame_bytes(int32_t format);

// Gains are Q16: 65536 plays the sample at its own level.
constexpr int32_t kMixUnity = 65536;

// Longest data the mixer addresses, in bytes: frame numbers then stay below
// 2^31 and a 32.32 position plus one step cannot overflow.
constexpr uint32_t kMixMaxBytes = 0x7FFFFFFFu;

// One half of a double-buffered stream: the bytes handed over by a load.
struct MixHalf {
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  bool full = false;    // queued or playing
  uint64_t order = 0;   // load order: the older full half plays first
};

struct MixVoice {
  bool playing = false;
  int32_t format = MIX_8_MONO;
  bool is_signed = false;  // 8-bit data: signed (else offset by 128); 16-bit: signed (else offset by 32768)

  // One-shot or looped data (not buffered).
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  int32_t loops_left = 1;  // passes still to play including this one; 0 loops until ended

  // Double-buffered stream.
  bool buffered = false;
  MixHalf half[2];
  bool end_mark = false;  // a load of length 0: the stream ends when the queued halves have played

  uint64_t pos = 0;   // 32.32 source frames into the data (or the playing half)
  uint64_t step = 0;  // 32.32 source frames per output frame

  int32_t gain_left = kMixUnity;   // stereo output: per channel; mono output: gain_left
  int32_t gain_right = kMixUnity;
};

// Step for a sample at `rate` Hz played at `output_rate` Hz (both at least 1).
uint64_t mixer_step(int32_t rate, int32_t output_rate);

// Gains for volume 0..127, pan 0..127 (0 left, 64 centre, 127 right) and
// master volume 0..127. The pan is a balance: the far channel falls linearly
// to silence at the extreme while the near one stays at full level, so pan 64
// plays both channels at the voice's volume.
void mixer_gains(int32_t volume, int32_t pan, int32_t master, int32_t* left, int32_t* right);

// Runs the voice for `frames` output frames, adding into `accum` (frames x
// channels interleaved; channels 1 or 2) when it is not null. Stops early when
// the voice ends (playing becomes false): a one-shot after its last pass, a
// stream when no full half is left (the end mark is then cleared). The end of
// the data takes effect on the frame that reaches it: a half that has played
// is handed back, and a voice whose data has run out is done, within the same
// run.
void mixer_run(MixVoice* voice, int32_t* accum, uint32_t frames, int32_t channels);

// Saturates accumulators to 16-bit output samples.
void mixer_clip(const int32_t* accum, int16_t* out, size_t count);
