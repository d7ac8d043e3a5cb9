// The sound kit's mixer: resampling by linear interpolation between
// neighbouring source frames (the last frame of the data is held), volume and
// pan as Q16 gains, 32-bit accumulation, saturation to 16 bits at the end.
//
// A sample at the output rate has a step of exactly 1.0, so its frames reach
// the output unchanged (apart from the gains).

#include "platform/mixer.h"

#include <algorithm>

namespace {

// One channel value of a source frame, scaled to 16 bits.
template <bool Sixteen, bool Signed>
inline int32_t sample_at(const uint8_t* p) {
  if constexpr (Sixteen) {
    uint16_t u = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return Signed ? static_cast<int32_t>(static_cast<int16_t>(u)) : static_cast<int32_t>(u) - 32768;
  } else {
    return Signed ? static_cast<int32_t>(static_cast<int8_t>(p[0])) * 256 : (static_cast<int32_t>(p[0]) - 128) * 256;
  }
}

inline int32_t lerp(int32_t a, int32_t b, int32_t frac15) { return a + (((b - a) * frac15) >> 15); }

inline int32_t scaled(int32_t s, int32_t gain) {
  return static_cast<int32_t>((static_cast<int64_t>(s) * gain) >> 16);
}

// `count` output frames from data of `frames` frames (at least 1), starting
// at 32.32 position pos; every position used lies below frames.
template <bool Sixteen, bool Signed, bool StereoIn, int OutChannels>
void mix_segment(const uint8_t* data, uint32_t frames, uint64_t pos, uint64_t step, uint32_t count,
                 int32_t gain_left, int32_t gain_right, int32_t* acc) {
  constexpr size_t kChannelBytes = Sixteen ? 2 : 1;
  constexpr size_t kFrameBytes = kChannelBytes * (StereoIn ? 2 : 1);
  const uint32_t last = frames - 1;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t i = static_cast<uint32_t>(pos >> 32);
    uint32_t j = i < last ? i + 1 : last;
    int32_t frac = static_cast<int32_t>(static_cast<uint32_t>(pos) >> 17);
    const uint8_t* a = data + static_cast<size_t>(i) * kFrameBytes;
    const uint8_t* b = data + static_cast<size_t>(j) * kFrameBytes;
    int32_t left = lerp(sample_at<Sixteen, Signed>(a), sample_at<Sixteen, Signed>(b), frac);
    int32_t right = left;
    if constexpr (StereoIn)
      right = lerp(sample_at<Sixteen, Signed>(a + kChannelBytes), sample_at<Sixteen, Signed>(b + kChannelBytes),
                   frac);
    if constexpr (OutChannels == 2) {
      acc[0] += scaled(left, gain_left);
      acc[1] += scaled(right, gain_right);
      acc += 2;
    } else {
      int32_t mono = StereoIn ? (left + right) >> 1 : left;
      acc[0] += scaled(mono, gain_left);
      acc += 1;
    }
    pos += step;
  }
}

using SegmentFn = void (*)(const uint8_t*, uint32_t, uint64_t, uint64_t, uint32_t, int32_t, int32_t, int32_t*);

template <bool Sixteen, bool Signed, bool StereoIn>
SegmentFn pick_channels(int32_t channels) {
  return channels == 2 ? mix_segment<Sixteen, Signed, StereoIn, 2> : mix_segment<Sixteen, Signed, StereoIn, 1>;
}

template <bool Sixteen, bool StereoIn>
SegmentFn pick_sign(bool is_signed, int32_t channels) {
  return is_signed ? pick_channels<Sixteen, true, StereoIn>(channels) : pick_channels<Sixteen, false, StereoIn>(channels);
}

SegmentFn pick(int32_t format, bool is_signed, int32_t channels) {
  switch (format) {
    case MIX_16_MONO: return pick_sign<true, false>(is_signed, channels);
    case MIX_8_STEREO: return pick_sign<false, true>(is_signed, channels);
    case MIX_16_STEREO: return pick_sign<true, true>(is_signed, channels);
    default: return pick_sign<false, false>(is_signed, channels);
  }
}

MixHalf* playing_half(MixVoice* v) {
  MixHalf* best = nullptr;
  for (MixHalf& h : v->half)
    if (h.full && (!best || h.order < best->order)) best = &h;
  return best;
}

void stop(MixVoice* v) {
  v->playing = false;
  v->end_mark = false;
  v->pos = 0;
}

}  // namespace

uint32_t mixer_frame_bytes(int32_t format) {
  switch (format) {
    case MIX_16_MONO: return 2;
    case MIX_8_STEREO: return 2;
    case MIX_16_STEREO: return 4;
    default: return 1;
  }
}

uint64_t mixer_step(int32_t rate, int32_t output_rate) {
  uint64_t r = rate < 1 ? 1u : static_cast<uint64_t>(rate);
  uint64_t o = output_rate < 1 ? 1u : static_cast<uint64_t>(output_rate);
  uint64_t step = (r << 32) / o;
  return step ? step : 1;
}

void mixer_gains(int32_t volume, int32_t pan, int32_t master, int32_t* left, int32_t* right) {
  volume = std::clamp(volume, 0, 127);
  pan = std::clamp(pan, 0, 127);
  master = std::clamp(master, 0, 127);
  // Level in 1/(127 x 127) units, then the balance: below 64 the right
  // channel falls as pan / 64, above 64 the left one as (127 - pan) / 63.
  int64_t level = static_cast<int64_t>(volume) * master;
  int64_t l = level * kMixUnity / (127 * 127);
  int64_t r = l;
  if (pan < 64) r = r * pan / 64;
  if (pan > 64) l = l * (127 - pan) / 63;
  *left = static_cast<int32_t>(l);
  *right = static_cast<int32_t>(r);
}

void mixer_run(MixVoice* v, int32_t* accum, uint32_t frames, int32_t channels) {
  channels = channels == 2 ? 2 : 1;
  const uint32_t frame_bytes = mixer_frame_bytes(v->format);
  const uint64_t step = v->step ? v->step : 1;
  uint32_t done = 0;
  // The end of the data is dealt with as soon as it is reached, also after
  // the last frame asked for: a half that has played is handed back and a
  // sample that has played its last pass is done at once.
  while (v->playing) {
    MixHalf* h = nullptr;
    const uint8_t* data;
    uint32_t n;
    if (v->buffered) {
      h = playing_half(v);
      if (!h) {
        stop(v);  // ran dry, or the end mark was reached
        break;
      }
      data = h->data;
      n = h->data ? std::min(h->bytes, kMixMaxBytes) / frame_bytes : 0;
    } else {
      data = v->data;
      n = v->data ? std::min(v->bytes, kMixMaxBytes) / frame_bytes : 0;
    }
    const uint64_t end = static_cast<uint64_t>(n) << 32;
    if (v->pos >= end) {
      if (h) {
        // The half has played: hand it back and go on in the next one, the
        // fraction of a frame carried over.
        h->full = false;
        h->data = nullptr;
        h->bytes = 0;
        v->pos -= end;
        continue;
      }
      if (n == 0) {
        stop(v);
        break;
      }
      uint64_t passes = v->pos / end;
      v->pos %= end;
      if (v->loops_left > 0) {
        if (passes >= static_cast<uint64_t>(v->loops_left)) {
          stop(v);
          break;
        }
        v->loops_left -= static_cast<int32_t>(passes);
      }
      continue;
    }
    if (done == frames) break;
    if (!accum && !h) {
      // Nothing to mix: jump over every pass at once (a short loop left
      // running through a long stall would otherwise take one turn a pass).
      unsigned __int128 to = static_cast<unsigned __int128>(v->pos) +
                             static_cast<unsigned __int128>(frames - done) * step;
      uint64_t passes = static_cast<uint64_t>(to / end);
      v->pos = static_cast<uint64_t>(to % end);
      if (v->loops_left > 0 && passes >= static_cast<uint64_t>(v->loops_left)) {
        stop(v);
      } else if (v->loops_left > 0) {
        v->loops_left -= static_cast<int32_t>(passes);
      }
      break;
    }
    const uint64_t rest = end - v->pos;
    const uint64_t reach = rest / step + (rest % step != 0);  // output frames until the data is used up
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(reach, frames - done));
    if (accum) {
      pick(v->format, v->is_signed, channels)(data, n, v->pos, step, count, v->gain_left, v->gain_right,
                                              accum + static_cast<size_t>(done) * static_cast<size_t>(channels));
    }
    v->pos += static_cast<uint64_t>(count) * step;
    done += count;
  }
}

void mixer_clip(const int32_t* accum, int16_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(std::clamp(accum[i], -32768, 32767));
}
