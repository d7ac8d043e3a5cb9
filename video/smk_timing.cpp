// When a frame is shown and whether it is decoded: timing by the clock or by
// the master track's sound, feeding each track's ring, the sound controls
// and the playback statistics.

#include <algorithm>
#include <cstring>

#include "video/smk_audio.h"
#include "video/smk_decode.h"
#include "video/smk_player.h"

namespace {

// Raised by smk_track_open, lowered by smk_track_closed, and shared by all videos; at zero,
// service() leaves the back-end alone.
uint32_t open_tracks = 0;
uint8_t* work_buffer = nullptr;
SmkHandle* work_owner = nullptr;  // the video whose count holds the buffer

uint32_t clock_now() { return smk_sound_hooks.clock_read ? smk_sound_hooks.clock_read() : 0; }

void service() {
  if (smk_sound_hooks.service && open_tracks != 0) smk_sound_hooks.service();
}

// With the sound kit's back-end this call also runs its service pass, so asking for the position
// can move bytes out of the rings and lower `held`.
uint64_t play_position(SmkTrack* t) {
  return smk_sound_hooks.play_position ? smk_sound_hooks.play_position(t) : 0;
}

// Bytes of a track's chunk in the current frame: the unpacked size of a
// compressed chunk, the bytes after the length word of a plain one.
uint32_t chunk_count(const SmkHandle* h, uint32_t n) {
  const uint8_t* c = h->chunks.audio[n];
  if (!c) return 0;
  if (h->header.audio_word[n] & kSmkAudioCompressed) return smk_get32(c + 4);
  return h->chunks.audio_size[n] - 4;
}

// Writes n bytes at the track's write position, wrapping at the ring end.
void ring_put(SmkTrack* t, const uint8_t* data, uint32_t n, int fill) {
  // The caller keeps n within the ring's free space and follows with ring_advance, since `write`
  // does not move here. With 100 bytes left before ring_end and n = 300, 100 bytes go to the end
  // and 200 to ring_start.
  const uint32_t first = std::min<uint32_t>(n, static_cast<uint32_t>(t->ring_end - t->write));
  if (data) {
    std::memcpy(t->write, data, first);
    std::memcpy(t->ring_start, data + first, n - first);
  } else {
    std::memset(t->write, fill, first);
    std::memset(t->ring_start, fill, n - first);
  }
}

void ring_advance(SmkTrack* t, uint32_t n) {
  t->write += n;
  // One subtraction is enough because n is never more than the ring size.
  if (t->write >= t->ring_end) t->write -= t->ring_size;
  t->held += n;
  t->bytes_written += n;
}

}  // namespace

uint32_t smk_open_track_count() { return open_tracks; }
void smk_track_closed() {
  if (open_tracks) --open_tracks;
}

// One scratch buffer serves all videos. It is allocated on first need and counted in the
// allocation of the video that asked first.
uint8_t* smk_work_buffer(SmkHandle* h) {
  if (!work_buffer) {
    work_buffer = static_cast<uint8_t*>(smk_alloc(h, kSmkWorkBufferSize));
    if (work_buffer) work_owner = h;
  }
  return work_buffer;
}

// Takes the buffer's size off this video's count but keeps the buffer, so other videos can go on
// using it with no owner.
void smk_work_buffer_disown(SmkHandle* h) {
  if (work_buffer && work_owner == h) {
    h->allocation -= kSmkWorkBufferSize;
    work_owner = nullptr;
  }
}

void smk_work_buffer_release() {
  if (work_owner) work_owner->allocation -= kSmkWorkBufferSize;
  smk_memory_release(work_buffer);
  work_buffer = nullptr;
  work_owner = nullptr;
}

// Sizes the ring, allocates it and hands the track to the back-end; a back-end refusal gives the
// ring back. Returns 1 only when the track is ready to be fed.
int smk_track_open(SmkHandle* h, uint32_t n) {
  SmkTrack* t = h->tracks[n];
  if (!smk_sound_hooks.track_open || !smk_track_present(h->header, n)) return 0;
  const uint32_t word = h->header.audio_word[n];
  const uint32_t rate = word & kSmkAudioRateMask;
  const uint32_t wide = (word & kSmkAudio16Bit) ? 1 : 0;
  const uint32_t stereo = (word & kSmkAudioStereo) ? 1 : 0;
  const uint64_t bps = uint64_t{rate} << (wide + stereo);
  // Obtained here because smk_audio_chunks passes work_buffer to the decompressor without asking
  // for it.
  if (!smk_work_buffer(h)) return 0;
  // Byte positions for timing are kept in 1/128 byte, so the fraction of a frame's share is not
  // lost at each step. The period is in 1/100 ms: 88200 bytes per second at period 10000 (100 ms)
  // gives 1128960, which is 8820 bytes.
  t->bytes_per_frame = bps * h->frame_period * 128 / 100000;
  // Half a second of sound in 1/128 byte: the lead the sound may gain before frames are skipped.
  t->skip_threshold = bps * 64;
  // Two frames plus one second of sound, rounded up to 4096 and at least 8192. For 88200 bytes per
  // second and 8820 per frame, 105840 becomes 106496.
  const uint64_t ring = std::max<uint64_t>((2 * (t->bytes_per_frame / 128) + bps + 4095) / 4096 * 4096, 8192);
  if (ring > 0x40000000u) return 0;
  t->ring_size = static_cast<uint32_t>(ring);
  t->ring_start = static_cast<uint8_t*>(smk_alloc(h, ring));
  if (!t->ring_start) return 0;
  t->read = t->write = t->ring_start;
  t->ring_end = t->ring_start + ring;
  t->bytes_per_second = static_cast<uint32_t>(bps);
  t->rate = rate;
  t->wide = wide;
  t->stereo = stereo;
  if (!smk_sound_hooks.track_open(t, h->stored_flags)) {
    smk_free(h, t->ring_start, ring);
    t->ring_start = nullptr;
    return 0;
  }
  t->refill_target = static_cast<int64_t>(h->header.audio_size[n]) - static_cast<int64_t>(t->bytes_per_frame / 128);
  // The first track that opens becomes the master, whose play position times the video.
  if (h->master == -1) h->master = static_cast<int32_t>(n);
  ++open_tracks;
  return 1;
}

// Moves the master's two targets on by one frame, then puts each track's chunk into its ring. It
// must run once per frame, before smk_skip_test, which compares against the threshold advanced
// here.
void smk_audio_chunks(SmkHandle* h) {
  if (h->master == -1 || h->sound_off) return;
  if (h->frame_period != 0) h->audio_wait_armed = 1;
  SmkTrack* master = h->tracks[h->master];
  // The position the sound must reach before smk_wait lets the next frame through; skip_threshold
  // moves by the same step and so stays ahead of it.
  master->wait_target += master->bytes_per_frame;
  master->skip_threshold += master->bytes_per_frame;
  for (uint32_t n = 0; n < kSmkTracks; ++n) {
    SmkTrack* t = h->tracks[n];
    if (!t) continue;
    uint32_t count = chunk_count(h, n);
    if (t == master) {
      const uint32_t none = count == 0 ? 1 : 0;
      // An empty master chunk flags all tracks, which lets the kit's service drain what is held
      // even below its minimum buffer. Tracks after the master are then not fed for this frame.
      for (SmkTrack* o : h->tracks)
        if (o) o->no_audio = none;
      if (none) break;
    }
    // Service first, so that bytes the back-end can take now free ring space before the overflow
    // test.
    service();
    if (uint64_t{t->held} + count > t->ring_size) {
      // What does not fit is dropped, not queued: with 8192 bytes of ring and 8000 held, a
      // 500-byte chunk is cut to 192.
      count = t->ring_size - t->held;
      ++t->overflow_count;
    }
    if (count == 0) continue;
    const uint8_t* c = h->chunks.audio[n];
    if (!c) continue;
    if (h->header.audio_word[n] & kSmkAudioCompressed) {
      // Whole sample frames only: the ring moves by what was unpacked, so a
      // count that is not whole frames never shifts the samples after it.
      count = smk_audio_decompress(c + 8, h->chunks.audio_size[n] - 8, count, work_buffer, t->ring_start,
                                   t->ring_end, t->write);
    } else {
      count = std::min(count, h->chunks.audio_size[n] - 4);
      ring_put(t, c + 4, count, 0);
    }
    ring_advance(t, count);
  }
  // The back-end hands on whole 4-byte groups only: the last 1..3 bytes
  // written wait for the next chunk, so the target stops short of them.
  master->wait_target = std::min(master->wait_target, (master->bytes_written & ~uint64_t{3}) * 128);
}

// Answers 1 when the master's sound has run past the skip threshold, meaning the picture is late.
// It also disarms the wait, so the next smk_wait returns at once and the video can catch up.
int smk_skip_test(SmkHandle* h) {
  if (h->master == -1 || h->sound_off) return 0;
  SmkTrack* master = h->tracks[h->master];
  if (master->no_audio) return 0;
  if (play_position(master) >= master->skip_threshold / 128) {
    h->audio_wait_armed = 0;
    return 1;
  }
  return 0;
}

// Feeds the sound even for a frame that is then skipped, because the sound is what the timing
// follows. Returns 1 when the frame was skipped.
int32_t smk_do_frame(SmkHandle* h) {
  if (!h) return 0;
  const int64_t now = clock_now();
  h->decode_start_time = h->frame_start_time = now;
  if (h->first_frame_time == kSmkTimeUnset) h->first_frame_time = now;
  if (h->palette_changed) h->palette_frame = static_cast<int32_t>(h->current_frame);
  ++h->frames_processed;
  smk_audio_chunks(h);
  const int skip = ((h->stored_flags & kSmkOpenNoSkip) || h->frame_period == 0) ? 0 : smk_skip_test(h);
  if (h->output) {
    if (skip) {
      ++h->frames_skipped;
    } else {
      h->walk_state = kSmkWalkDecoded;
      if (h->chunks.video) smk_video_decode(h->chunks.video, h->chunks.video_size, h->trees, h->output);
    }
  }
  service();
  return skip;
}

// Returns 1 while the next frame must still wait, using that time to read ahead, and 0 when it may
// be shown. A master track times by play position; without one, the clock does.
int32_t smk_wait(SmkHandle* h) {
  if (!h) return 0;
  service();
  if (h->master != -1) {
    if (!h->audio_wait_armed || h->sound_off) return 0;
    SmkTrack* master = h->tracks[h->master];
    if (play_position(master) < master->wait_target / 128) {
      smk_read_ahead(h);
      return 1;
    }
    // Disarmed until smk_audio_chunks arms it for the next frame, so repeated calls keep answering
    // 0.
    h->audio_wait_armed = 0;
    return 0;
  }
  if (h->frame_released) return 0;
  // Milliseconds become 1/100 ms, the unit of frame_period and next_due.
  const int64_t now = int64_t{clock_now()} * 100;
  const int64_t period = h->frame_period;
  if (h->next_due == -1) {
    h->next_due = now + period;
    smk_read_ahead(h);
    return 1;
  }
  if (now < h->next_due) {
    smk_read_ahead(h);
    return 1;
  }
  if (period != 0) h->frame_released = 1;
  const int64_t due = h->next_due;
  // One to two periods late keeps the old schedule, so the lost time is made up; otherwise the
  // schedule restarts from now. With due 10000 and period 5000, now 16000 gives 15000, which is
  // already due, while 10400 gives 15400 and 21000 gives 26000.
  h->next_due = (now >= due + period && now <= due + 2 * period) ? due + period : now + period;
  return 0;
}

int32_t smk_sound_on_off(SmkHandle* h, int32_t on) {
  if (!h) return 0;
  if (!on) {
    if (h->sound_off) return 1;
    h->sound_off = 1;
    for (SmkTrack* t : h->tracks) {
      if (!t) continue;
      if (smk_sound_hooks.track_stop) smk_sound_hooks.track_stop(t);
      t->read = t->write = t->ring_start;
      // Bytes still in the ring were never handed on, so they stop counting as written.
      t->bytes_written -= t->held;
      t->held = 0;
    }
    return 1;
  }
  if (!h->sound_off) return 1;
  h->sound_off = 0;
  for (SmkTrack* t : h->tracks) {
    if (!t) continue;
    if (smk_sound_hooks.track_resume && !smk_sound_hooks.track_resume(t)) return 0;
    const uint64_t position = play_position(t);
    // The distance between the two targets is kept while both are moved to the present play
    // position, so the pause itself causes no skipping.
    const uint64_t lead = t->skip_threshold - t->wait_target;
    t->wait_target = position * 128;
    t->skip_threshold = t->wait_target + lead;
    const int64_t unplayed = static_cast<int64_t>(t->bytes_written) - static_cast<int64_t>(position);
    // Too little sound ahead of the play position is made up with silence, in whole 4-byte groups
    // and within the free ring space. A target of 6003 with 1000 unplayed asks for 5003 and writes
    // 5000.
    if (h->current_frame != 0 && unplayed < t->refill_target) {
      uint64_t n = static_cast<uint64_t>(t->refill_target - unplayed);
      n = std::min<uint64_t>(n, t->ring_size - t->held) & ~uint64_t{3};
      // Silence is 0 for signed 16-bit samples and the midpoint 0x80 for unsigned 8-bit ones.
      ring_put(t, nullptr, static_cast<uint32_t>(n), t->wide ? 0 : 0x80);
      ring_advance(t, static_cast<uint32_t>(n));
    }
  }
  return 1;
}

// The kit's back-end caps volume again at 0x8000, which it maps to its full 127; a pan of 0x8000
// becomes its centre, 64.
void smk_volume_pan(SmkHandle* h, uint32_t mask, uint32_t volume, uint32_t pan) {
  if (!h || h->master == -1) return;
  volume = std::min(volume, 0x10000u);
  pan = std::min(pan, 0x10000u);
  for (uint32_t n = 0; n < kSmkTracks; ++n) {
    if ((mask & (kSmkOpenTrack0 << n)) && h->tracks[n] && smk_sound_hooks.volume_pan)
      smk_sound_hooks.volume_pan(h->tracks[n], volume, pan);
  }
}

// Asks the header, not the open tracks, so a track that has sound but was never opened still
// counts.
int32_t smk_has_audio(SmkHandle* h, uint32_t mask) {
  if (!h) return 0;
  for (uint32_t n = 0; n < kSmkTracks; ++n)
    if ((mask & (kSmkOpenTrack0 << n)) && smk_track_present(h->header, n)) return 1;
  return 0;
}

// Copies out the current frame's chunk of the lowest track in the mask, leaving the ring
// untouched. `destination` must hold the header's audio_size for that track, which caps the count
// in both branches.
uint32_t smk_get_audio(SmkHandle* h, uint8_t* destination, uint32_t mask) {
  if (!h) return 0;
  const uint32_t n = smk_lowest_track(&mask);
  if (n == 255 || !h->chunks.audio[n]) return 0;
  const uint8_t* c = h->chunks.audio[n];
  const uint32_t room = h->header.audio_size[n];
  if (h->header.audio_word[n] & kSmkAudioCompressed) {
    uint32_t count = smk_get32(c + 4);
    // 0 and 0xFFFFFFFF are answered as the chunk gives them, nothing written.
    if (count == 0 || count == 0xFFFFFFFFu) return count;
    count = std::min(count, room);
    if (count == 0) return 0;
    uint8_t* work = smk_work_buffer(h);
    if (!work) return 0;
    // The destination is passed as a ring of exactly `count` bytes with writing at its start, so
    // the output never wraps.
    return smk_audio_decompress(c + 8, h->chunks.audio_size[n] - 8, count, work, destination, destination + count,
                                destination);
  }
  const uint32_t count = std::min(h->chunks.audio_size[n] - 4, room);
  if (count) std::memcpy(destination, c + 4, count);
  return count;
}

void smk_sound_poll() { service(); }

// Closes whichever intervals are running and adds them to the totals. Each start time is then
// unset, so a second call adds nothing twice.
void smk_frame_timing(SmkHandle* h) {
  const int64_t now = clock_now();
  if (h->frame_start_time != kSmkTimeUnset) {
    const uint32_t elapsed = static_cast<uint32_t>(now - h->frame_start_time);
    h->frame_start_time = kSmkTimeUnset;
    if (elapsed > h->slowest_ms) {
      // The old slowest frame moves down to second place, unless it is this same frame measured
      // again, which would otherwise hold both places.
      if (h->slowest_frame != h->current_frame) {
        h->second_ms = h->slowest_ms;
        h->second_frame = h->slowest_frame;
      }
      h->slowest_ms = elapsed;
      h->slowest_frame = h->current_frame;
    } else if (elapsed > h->second_ms && h->slowest_frame != h->current_frame) {
      h->second_ms = elapsed;
      h->second_frame = h->current_frame;
    }
  }
  if (h->blit_start_time != kSmkTimeUnset) {
    h->blit_ms += static_cast<uint32_t>(now - h->blit_start_time);
    h->blit_start_time = kSmkTimeUnset;
  }
  if (h->decode_start_time != kSmkTimeUnset) {
    h->decode_ms += static_cast<uint32_t>(now - h->decode_start_time);
    h->decode_start_time = kSmkTimeUnset;
  }
}

void smk_summary(SmkHandle* h, SmkSummary* out) {
  // Closes running intervals first, so that the totals read below include them.
  smk_frame_timing(h);
  const uint32_t now = clock_now();
  *out = SmkSummary{};
  out->total_ms = h->first_frame_time == kSmkTimeUnset ? 0 : now - static_cast<uint32_t>(h->first_frame_time);
  out->frame_period = h->frame_period;
  out->open_ms = h->open_duration;
  out->frames = h->frames_processed;
  out->skipped = h->frames_skipped;
  out->blit_ms = h->blit_ms;
  out->read_ms = h->read_ms - h->open_read_ms;
  out->decode_ms = h->decode_ms;
  out->read_ahead_ms = h->ahead_ms;
  // Reading while waiting counts with ordinary reading, and the rate is in bytes per second:
  // 400000 bytes in 200 ms give 2000000.
  const uint64_t ms = uint64_t{h->read_ms} + h->ahead_ms;
  out->read_rate = ms == 0 ? 0 : static_cast<uint32_t>((uint64_t{h->read_bytes} + h->ahead_bytes) * 1000 / ms);
  out->slowest_ms = h->slowest_ms;
  out->second_ms = h->second_ms;
  // Frames are counted from 0 inside and reported from 1.
  out->slowest_frame = h->slowest_frame + 1;
  out->second_frame = h->second_frame + 1;
  out->average_frame_size = h->average_frame_size;
  out->largest_second = h->largest_second;
  out->largest_second_frame = h->largest_second_start + 1;
  out->peak_allocation = h->peak_allocation;
  out->ring_size = h->ring_size;
  out->ring_peak = h->ring_peak;
}
