// The sound manager over the sound kit.
#include "game/core/sound.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/core/data_files.h"
#include "game/core/level_load.h"
#include "game/core/loading_screen.h"
#include "game/core/savegame.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/core/world.h"
#include "game/objects/player_record.h"
#include "platform/platform.h"
#include "zt/core/binary.h"
#include "zt/core/camera.h"
#include "zt/core/matrix.h"
#include "zt/core/stream.h"

// Turns requests for sounds into voices of the sound kit. A slot per sound id holds the sample
// bytes and their defaults, an event asks for a slot to be heard, and a voice is one of the kit's
// sample handles. sound_init has to come first, then the banks fill the slots from data_stream.
// After that sound_update, run repeatedly, works out each event's volume and pan, picks the events
// that deserve a voice and starts them through sound_event_start and sound_voice_start. A file
// stream uses voice 0 directly and bypasses the events. When no driver starts, the tables are gone
// and the range checks turn calls away.
SoundSlot* sound_slots = nullptr;
SoundEvent sound_events[kSoundEvents];
// The priorities run backwards: a lower number matters more. Only the first count handles are
// valid, and a count of 0 makes voice_ok refuse every voice.
VoiceTable sound_voices = {};
SkDriver sound_driver = 0;

// Set to language_current() once the voice bank is loaded and back to 0 when it is freed.
int32_t sound_voices_language = 0;

// Loading and freeing walk this same table, so each id's reference count goes up and down in
// pairs. The voice table below works alike.
const int32_t soundbank_effect_ids[20] = {5, 6, 10, 14, 17, 20, 22, 24, 25, 27,
                                          29, 33, 34, 35, 37, 40, 43, 45, 48, 134};
const int32_t soundbank_voice_ids[54] = {56,  57,  58,  59,  60,  61,  62,  64,  65,  66,  67,  68,  69,  70,
                                         71,  72,  73,  77,  78,  79,  80,  81,  82,  83,  84,  85,  87,  88,
                                         89,  90,  95,  98,  99,  100, 102, 103, 105, 106, 107, 108, 109, 110,
                                         111, 112, 113, 115, 116, 117, 118, 119, 120, 121, 122, 123};

namespace {

int32_t slot_count = 0;

// The stream on voice 0.
struct SoundStream {
  // Set before the file is opened, so the buffers are given back even when the open fails.
  bool active;
  uint8_t* buffers[2];
  // Bytes in each of the two buffers, not in both together.
  uint32_t size;
  FILE* file;
};
SoundStream stream = {};

// The pointer test matters after a failed driver start: slot_count may then still be positive
// while the table is already freed.
bool id_ok(int32_t id) { return sound_slots && id >= 0 && id < slot_count; }
bool voice_ok(int32_t voice) { return voice >= 0 && voice < sound_voices.count; }
bool event_ok(int32_t event) { return event >= 0 && event < kSoundEvents; }

// A voice out of range counts as not playing, so a caller looking for a free voice has to check
// the range as well.
bool voice_playing(int32_t voice) {
  return voice_ok(voice) && SK_sample_status(sound_voices.handles[voice]) == kSkSamplePlaying;
}

// Kit format of a format index 0..4 (0 and 1 are both 8-bit mono).
int32_t format_of_index(int32_t index) {
  static const int32_t kFormats[5] = {kSkFormat8Mono, kSkFormat8Mono, kSkFormat8Stereo, kSkFormat16Mono,
                                      kSkFormat16Stereo};
  return index >= 0 && index < 5 ? kFormats[index] : kSkFormat8Mono;
}

// Kind of a sample from its name's extension, any case: 2 "SB", 1 "RAW".
int32_t kind_of_name(const char* name) {
  if (!name) return 0;
  // The first dot counts, not the last: "music1.sb" gives SB, while a name such as "a.b.sb" gives
  // B.SB and so kind 0.
  const char* dot = std::strchr(name, '.');
  if (!dot) return 0;
  char ext[8] = {};
  size_t n = 0;
  // At most seven characters are copied into the zeroed array, which keeps the terminator in
  // place.
  for (const char* p = dot + 1; *p && n < sizeof ext - 1; ++p) ext[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  if (dot[1 + n] != '\0') return 0;  // longer than any kind
  if (std::strcmp(ext, "SB") == 0) return 2;
  if (std::strcmp(ext, "RAW") == 0) return 1;
  return 0;
}

// The repeat-interval test: a start is refused while the slot's next start
// lies ahead and was set no more than one frame before the current clock;
// a clock that has moved back (a new level) allows it.
bool repeat_refused(const SoundSlot& slot) {
  const double clock = game_clock.clock;
  const double next = slot.next_start;
  // With an interval of 24 and a start at clock 100, next is 124. At 110 both tests hold and the
  // start is refused; at 124 the first fails and it may play. If the clock has gone back to 5, the
  // second fails, as 100 less one frame is not yet behind it, and it may play too.
  return next > clock && next - slot.repeat_interval - game_clock.dt <= clock;
}

void voice_end(int32_t voice) {
  if (voice_ok(voice)) SK_end_sample(sound_voices.handles[voice]);
}

void stream_close() {
  if (stream.file) std::fclose(stream.file);
  stream.file = nullptr;
  // Taken by reference so that the stream's own pointers are cleared, and a later close cannot
  // release the same buffer twice.
  for (uint8_t*& b : stream.buffers) {
    SK_free_locked(b);
    b = nullptr;
  }
  stream.active = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Kit start and end.

SkDriver sound_kit_start(int32_t rate, int32_t bits, int32_t stereo, int32_t voices) {
  SK_startup();
  // The preferences go in between the kit's startup and the driver's installation.
  SK_set_preference(kSkPrefOutputRate, rate);
  SK_set_preference(kSkPrefSampleHandles, voices);
  SK_set_preference(kSkPref16Bit, bits == 16 ? 1 : 0);
  SK_set_preference(kSkPrefStereo, stereo == 1 ? 1 : 0);
  SkDriver driver = 0;
  const int32_t result = SK_install_DIG_INI(&driver);
  // This result is the quiet one: the caller gets 0 and can go on without sound. Any other failure
  // below ends the program.
  if (result == kSkNoDigIni) return 0;
  if (result != kSkInstalled) {
    std::printf("%s\n", SK_last_error());
    std::printf("Run SETSOUND to select an appropriate digital audio driver\n");
    std::fflush(stdout);
    SK_shutdown();
    std::exit(1);
  }
  sound_voices.count = 0;
  // Two of the requested handles are left out, so 16 asks for 14. The cap keeps the loop inside
  // the handle array, which has room for kSoundMaxVoices. A request of two or fewer gives no
  // voices at all.
  const int32_t wanted = voices - 2 > kSoundMaxVoices ? kSoundMaxVoices : voices - 2;
  for (int32_t i = 0; i < wanted; ++i) {
    SkSample s = SK_allocate_sample_handle(driver);
    // Getting fewer handles than wanted is no failure; count then holds what was obtained.
    if (!s) break;
    sound_voices.handles[sound_voices.count++] = s;
  }
  return driver;
}

int32_t sound_init(int32_t rate, int32_t bits, int32_t channels, int32_t ids, int32_t mixer_channels) {
  slot_count = ids < 0 ? 0 : ids;
  // At least one element is asked for because calloc may return null for a size of zero, which
  // would look like a lack of memory. The zeroing gives every slot no references and no data.
  sound_slots = static_cast<SoundSlot*>(std::calloc(slot_count > 0 ? slot_count : 1, sizeof(SoundSlot)));
  sound_voices.handles = static_cast<SkSample*>(std::calloc(kSoundMaxVoices, sizeof(SkSample)));
  if (!sound_slots || !sound_voices.handles) {
    std::free(sound_slots);
    std::free(sound_voices.handles);
    sound_slots = nullptr;
    sound_voices.handles = nullptr;
    return 0;
  }
  // 255 is the least important value used here, so an untouched voice gives way to any start of
  // priority 255 or lower.
  for (int32_t& p : sound_voices.priorities) p = 255;
  sound_driver = sound_kit_start(rate, bits, channels, mixer_channels);
  std::memset(sound_events, 0, sizeof sound_events);
  // The zeroing above would leave voice 0, which is a real voice; -1 means none.
  for (SoundEvent& e : sound_events) e.voice = -1;
  if (!sound_driver) {
    // Without a driver the game runs silent: the kit and the tables go.
    SK_shutdown();
    std::free(sound_slots);
    std::free(sound_voices.handles);
    sound_slots = nullptr;
    sound_voices = {};
  }
  return sound_driver;
}

void sound_shutdown() {
  // The stream's locked buffers go back while the kit is still running.
  if (stream.active) stream_close();
  SK_uninstall_DIG_driver(sound_driver);
  SK_shutdown();
  sound_driver = 0;
  std::free(sound_voices.handles);
  sound_voices = {};
  std::free(sound_slots);
  sound_slots = nullptr;
  slot_count = 0;
}

// Replaces only the driver and the voice handles. Slots and events stay, so samples need not be
// read again. The handle array from sound_init must exist, because sound_kit_start writes into it.
int32_t sound_restart(int32_t rate, int32_t bits, int32_t stereo, int32_t, int32_t voices) {
  SK_shutdown();
  sound_driver = sound_kit_start(rate, bits, stereo, voices);
  return sound_driver;
}

void sound_set_master_volume(int32_t volume) { SK_set_digital_master_volume(sound_driver, volume); }

int32_t sound_voice_free(int32_t voice) { return voice_ok(voice) && !voice_playing(voice) ? 1 : 0; }

// ---------------------------------------------------------------------------
// Samples.

int32_t sound_load(const char* name, int32_t id) {
  if (!id_ok(id)) return 0;
  SoundSlot& slot = sound_slots[id];
  // Counted before anything is read, so a load that fails below still needs its sound_unload. A
  // repeated load returns here without touching the data; sound_is_loaded tells whether there are
  // bytes.
  slot.references = static_cast<uint8_t>(slot.references + 1);
  if (slot.references > 1) return 1;
  // The music id shares one slot between all levels and takes its chunk from
  // session.current_level, which therefore has to be set before the load.
  const uint32_t chunk = id == kSoundMusicId ? kSoundMusicChunkBase + static_cast<uint32_t>(session.current_level)
                                             : kSoundChunkBase + static_cast<uint32_t>(id);
  ZtStream* s = data_stream;
  // A missing or damaged chunk leaves the slot without data.
  if (!s || !ZtChunkFind(s, kZtChunkGameBase + chunk)) return 0;
  // Read only to step past the integer that stands before the nested data chunk.
  ZtStreamReadInt(s);
  if (!ZtChunkFind(s, kZtChunkGameBase + kSoundDataChunk)) return 0;
  const uint32_t length = static_cast<uint32_t>(ZtStreamReadInt(s));
  uint8_t count_bytes[4];
  if (!ZtStreamRead(s, count_bytes, 4)) return 0;
  // The count is stored with its highest byte first, whatever the host's order: 00 01 00 00 gives
  // 65536. Its own four bytes belong to the chunk, so such a sample needs a length of at least
  // 65540.
  const uint32_t size = static_cast<uint32_t>(count_bytes[0]) << 24 | static_cast<uint32_t>(count_bytes[1]) << 16 |
                        static_cast<uint32_t>(count_bytes[2]) << 8 | count_bytes[3];
  // A byte count beyond its chunk is damage: nothing is loaded.
  if (length < 4 || size > length - 4 || size == 0 || size > 0x7FFFFFFFu) return 0;
  uint8_t* data = static_cast<uint8_t*>(std::malloc(size));
  if (!data) return 0;
  if (!ZtStreamRead(s, data, static_cast<int32_t>(size))) {
    std::free(data);
    return 0;
  }
  slot.data = data;
  slot.size = size;
  // Defaults that hold until sound_set_param changes them. A loop count of 1 plays once, 0 repeats
  // without end.
  slot.rate = 44100;
  slot.volume = 100;
  slot.format = kSkFormat8Mono;
  slot.pan = 64;
  slot.loop_count = 1;
  slot.repeat_interval = 0.0f;
  slot.next_start = 0.0f;
  slot.kind = kind_of_name(name);
  // Undone by SK_unlock_range in sound_unload with the same address and size, so both must stay
  // unchanged in the slot.
  SK_lock_range(data, size);
  return 1;
}

int32_t sound_unload(int32_t id) {
  if (!id_ok(id)) return 0;
  SoundSlot& slot = sound_slots[id];
  slot.references = static_cast<uint8_t>(slot.references - 1);
  // Several model sets load one id (the monsters' roar and scream, the
  // insects' buzz): while another loader still holds the sample its events
  // play on. The last unload stops them before the bytes go.
  if (slot.references == 0 || !slot.data)
    for (int32_t e = 0; e < kSoundEvents; ++e)
      if (sound_events[e].in_use && sound_events[e].sound_id == id) sound_event_stop(e);
  if (slot.references == 0 && slot.data) {
    // Unlocking ends any voice still reading the bytes (a direct start).
    SK_unlock_range(slot.data, slot.size);
    std::free(slot.data);
    slot.data = nullptr;
    slot.size = 0;
  }
  return 1;
}

int32_t sound_is_loaded(int32_t id) { return id_ok(id) && sound_slots[id].data ? 1 : 0; }

// Codes 1 to 3 act at once on a voice, and index is then a voice number. Codes 4 to 9 change a
// slot, index being a sound id, and are heard only from later starts. The result is 0 on every
// path and says nothing about success.
int32_t sound_set_param(int32_t what, int32_t index, const void* value) {
  if (!value) return 0;
  const int32_t* v = static_cast<const int32_t*>(value);
  if (what >= 1 && what <= 3) {
    if (!voice_ok(index)) return 0;
    SkSample h = sound_voices.handles[index];
    if (what == 1) SK_set_sample_pan(h, *v);
    if (what == 2) SK_set_sample_volume(h, *v);
    if (what == 3) SK_set_sample_playback_rate(h, *v);
    return 0;
  }
  if (!id_ok(index)) return 0;
  SoundSlot& slot = sound_slots[index];
  switch (what) {
    case 4: slot.volume = *v; break;
    case 5: slot.pan = *v; break;
    case 6: slot.format = format_of_index(*v); break;
    case 7: slot.rate = *v; break;
    case 8: slot.loop_count = *v; break;
    case 9:
      // Code 9 reads five integers in the order rate, pan, volume, loop count, format index, so
      // value must point to that many.
      slot.rate = v[0];
      slot.pan = v[1];
      slot.volume = v[2];
      slot.loop_count = v[3];
      slot.format = format_of_index(v[4]);
      break;
    default: break;
  }
  return 0;
}

void sound_set_repeat_interval(int32_t id, float interval) {
  if (id_ok(id)) sound_slots[id].repeat_interval = interval;
}

// Passing -1 lets the function choose a voice; any other number is used as given, even if that
// voice is playing. Returns the voice, or -1 when nothing was started.
int32_t sound_voice_start(int32_t id, int32_t voice, int32_t priority) {
  if (!id_ok(id)) return -1;
  SoundSlot& slot = sound_slots[id];
  // A slot without data never starts.
  if (!slot.data) return -1;
  if (repeat_refused(slot)) return -1;
  // From here until this time repeat_refused turns down further starts of the same id, whoever
  // asks.
  slot.next_start = static_cast<float>(game_clock.clock + slot.repeat_interval);
  if (voice == -1) {
    for (int32_t v = 0; v < sound_voices.count; ++v) {
      if (!voice_playing(v)) {
        voice = v;
        break;
      }
    }
  }
  if (voice == -1) {
    // All voices are busy, so the least important one gives way, provided it is no more important
    // than the new sound. With priorities 40, 90, 90 a start at 50 takes voice 2, since ties go to
    // the later voice; a start at 100 finds none and fails.
    int32_t best = -1;
    for (int32_t v = 0; v < sound_voices.count; ++v) {
      const int32_t p = sound_voices.priorities[v];
      if (p >= priority && (best < 0 || p >= sound_voices.priorities[best])) best = v;
    }
    if (best < 0) return -1;
    voice = best;
  }
  if (!voice_ok(voice)) return -1;
  sound_voices.priorities[voice] = priority;
  SkSample h = sound_voices.handles[voice];
  // The handle may have served another sound, so it is reset and every property is set again
  // before the start.
  SK_init_sample(h);
  // Samples of the "SB" kind are signed, all others unsigned.
  SK_set_sample_type(h, slot.format, slot.kind == 2 ? kSkFlagSigned : 0);
  SK_set_sample_address(h, slot.data, slot.size);
  SK_set_sample_playback_rate(h, slot.rate);
  SK_set_sample_volume(h, slot.volume);
  SK_set_sample_pan(h, slot.pan);
  SK_set_sample_loop_count(h, slot.loop_count);
  SK_start_sample(h);
  return voice;
}

void sound_voice_end(int32_t voice) { voice_end(voice); }

// ---------------------------------------------------------------------------
// Events.

int32_t sound_event_play(int32_t id, int32_t priority, const ZtVector* position) {
  // Only reserves an entry; a voice comes later, from sound_update or sound_event_start. Returns
  // -1 when all entries are in use.
  if (!id_ok(id)) return -1;
  for (int32_t i = 0; i < kSoundEvents; ++i) {
    SoundEvent& e = sound_events[i];
    if (e.in_use) continue;
    const SoundSlot& slot = sound_slots[id];
    e.in_use = 1;
    e.sound_id = id;
    e.voice = -1;
    e.priority = e.effective_priority = priority;
    // Copies of the slot's values, so changing the slot afterwards does not reach this event.
    e.base_pan = e.current_pan = slot.pan;
    e.base_volume = e.current_volume = slot.volume;
    e.base_rate = e.current_rate = slot.rate;
    // The pointer is kept, not the vector, so that sound_update can follow a moving source. The
    // vector has to outlive the event. Null means no place in the world.
    e.position = position;
    return i;
  }
  return -1;
}

int32_t sound_event_stop(int32_t event) {
  if (!event_ok(event)) return 0;
  SoundEvent& e = sound_events[event];
  if (e.voice != -1) voice_end(e.voice);
  e.voice = -1;
  // The entry is free at once and its number may be handed to the next sound, so callers should
  // drop it after a stop.
  e.in_use = 0;
  return 1;
}

int32_t sound_event_start(int32_t event) {
  if (!event_ok(event) || !id_ok(sound_events[event].sound_id)) return 0;
  SoundEvent& e = sound_events[event];
  // Asked before looking for a voice, because the search below may take one from another event.
  if (repeat_refused(sound_slots[e.sound_id])) return 0;
  int32_t voice = -1;
  for (int32_t v = 0; v < sound_voices.count; ++v) {
    if (!voice_playing(v)) {
      voice = v;
      break;
    }
  }
  if (voice != -1) {
    // An event whose sound has ended may still name this voice. Without cutting that link it would
    // go on setting the pan and volume of the new sound.
    for (SoundEvent& other : sound_events)
      if (other.in_use && other.voice == voice) other.voice = -1;
  } else {
    // With no voice free, the event holding one at the highest effective priority number loses it,
    // the lower index on ties. It is not weighed against the new event; sound_update has already
    // chosen who deserves to play.
    int32_t holder = -1;
    for (int32_t i = 0; i < kSoundEvents; ++i) {
      const SoundEvent& o = sound_events[i];
      if (o.in_use && o.voice != -1 && (holder < 0 || o.effective_priority > sound_events[holder].effective_priority))
        holder = i;
    }
    // The busy voices belong to no event, for instance to direct starts, and are left alone.
    if (holder < 0) return 0;
    voice = sound_events[holder].voice;
    sound_events[holder].voice = -1;
  }
  // May still give -1, as when the slot has no data, although 1 is returned. sound_update
  // therefore looks at the event's voice again.
  e.voice = sound_voice_start(e.sound_id, voice, e.effective_priority);
  return 1;
}

// Changes the base values, from which the next sound_update derives the current ones. For an event
// with a position the base pan has no effect, because pan then comes from the direction.
int32_t sound_event_set(int32_t event, int32_t what, int32_t value) {
  if (!event_ok(event)) return 0;
  SoundEvent& e = sound_events[event];
  switch (what) {
    case kSoundPan: e.base_pan = value; return 1;
    case kSoundVolume: e.base_volume = value; return 1;
    case kSoundRate: e.base_rate = value; return 1;
    default: return 0;
  }
}

int32_t sound_event_set_all(int32_t what, int32_t value) {
  for (int32_t i = 0; i < kSoundEvents; ++i) sound_event_set(i, what, value);
  return 1;
}

// Ends direct starts as well, since it goes through the voices and not just through the events.
void sound_stop_all() {
  for (int32_t v = 0; v < sound_voices.count; ++v) voice_end(v);
  for (SoundEvent& e : sound_events) {
    e.in_use = 0;
    e.voice = -1;
  }
}

int32_t sound_stop_all_but(int32_t event) {
  // If the event is invalid or has no voice this is -1, which matches no voice, so all of them
  // end.
  const int32_t spared = event_ok(event) ? sound_events[event].voice : -1;
  for (int32_t v = 0; v < sound_voices.count; ++v)
    if (v != spared) voice_end(v);
  for (int32_t i = 0; i < kSoundEvents; ++i) {
    if (i == event) continue;
    sound_events[i].in_use = 0;
    sound_events[i].voice = -1;
  }
  return 1;
}

// The events stay in use, so the next sound_update can start those it chooses again from the
// beginning.
void sound_release_voices() {
  for (int32_t v = 0; v < sound_voices.count; ++v) voice_end(v);
  for (SoundEvent& e : sound_events) e.voice = -1;
}

void sound_listener(ZtVector* position, ZtVector* right) {
  *position = {0.0f, 0.0f, 0.0f};
  *right = {1.0f, 0.0f, 0.0f};
  // A negative view mode listens from the local player's frame, otherwise from the camera. Where
  // neither is available the defaults above stand: the origin, with right along x.
  if (session.view_mode < 0) {
    const int32_t local = session.local_player;
    if (local >= 0 && local < 8 && player_pool[local].frame) {
      float m[16];
      ZtMatrixGetElements(player_pool[local].frame, m);
      *right = {m[0], m[1], m[2]};
      *position = {m[12], m[13], m[14]};
    }
  } else if (screen_info.camera) {
    ZtCameraGetPosition(screen_info.camera, position);
    ZtCameraGetLookRight(screen_info.camera, right);
  }
}

namespace {

// Chooses up to voice-count events by effective priority (below 1000, the
// lower index on ties), best first; their number.
int32_t sound_assign_voices(int32_t chosen[kSoundMaxVoices]) {
  bool taken[kSoundEvents] = {};
  int32_t n = 0;
  // Each round takes the best event left, so effective priorities 50, 20, 50 with two voices give
  // events 1 and 0. The count never exceeds kSoundMaxVoices, which keeps the writes inside chosen.
  for (int32_t round = 0; round < sound_voices.count; ++round) {
    int32_t best = -1;
    for (int32_t i = 0; i < kSoundEvents; ++i) {
      const SoundEvent& e = sound_events[i];
      if (!e.in_use || taken[i] || e.effective_priority >= 1000) continue;
      if (best < 0 || e.effective_priority < sound_events[best].effective_priority) best = i;
    }
    if (best < 0) break;
    taken[best] = true;
    chosen[n++] = best;
  }
  return n;
}

}  // namespace

void sound_update() {
  ZtVector at, right;
  sound_listener(&at, &right);
  for (SoundEvent& e : sound_events) {
    if (!e.in_use) continue;
    if (e.position) {
      ZtVector d = {e.position->x - at.x, e.position->y - at.y, e.position->z - at.z};
      const float s = d.x * d.x + d.y * d.y + d.z * d.z;
      // Compared as a square, so hearing ends at distance 8. The voice is freed for others; a
      // looping event waits and can start again once back in range, while a sound played once is
      // dropped at the end of this update.
      if (s >= 64.0f) {
        e.effective_priority = 255;
        e.current_volume = 0;
        if (e.voice != -1) {
          voice_end(e.voice);
          e.voice = -1;
        }
      } else {
        // A division by 64, so k grows from 0 at the listener towards 1 at the edge. At distance
        // 4, s is 16 and k is 0.25: priority 100 becomes 125 and volume 100 becomes 75. Distant
        // sounds thus lose voices to near ones.
        const float k = s * 0.015625f;
        e.effective_priority = e.priority + game_floor(static_cast<float>(e.priority) * k);
        float keep = 1.0f - k;
        if (keep < 0.0f) keep = 0.0f;
        e.current_volume = game_floor(static_cast<float>(e.base_volume) * keep);
        const float len = std::sqrt(s);
        // A source exactly at the listener has no direction; its zero vector then gives the middle
        // pan.
        if (len > 0.0f) {
          d.x /= len;
          d.y /= len;
          d.z /= len;
        }
        // The cosine between the direction and the listener's right, moved from -1..1 to 0..128:
        // fully left 0, straight ahead 64. Fully right would be 128, which is brought down to 127.
        int32_t pan = game_floor((right.x * d.x + right.y * d.y + right.z * d.z + 1.0f) * 64.0f);
        if (pan == 128) pan = 127;
        e.current_pan = pan;
      }
      e.current_rate = e.base_rate;
    } else {
      e.effective_priority = e.priority;
      e.current_volume = e.base_volume;
      e.current_pan = e.base_pan;
      e.current_rate = e.base_rate;
      // A muted event gives up its voice and drops to priority 255, so it does not keep audible
      // ones from playing.
      if (e.current_volume == 0) {
        e.effective_priority = 255;
        if (e.voice != -1) {
          voice_end(e.voice);
          e.voice = -1;
        }
      }
    }
  }
  int32_t chosen[kSoundMaxVoices];
  const int32_t n = sound_assign_voices(chosen);
  // Best first, so the most important events are the first to get a voice. A silent event may be
  // among the chosen but is not started.
  for (int32_t c = 0; c < n; ++c) {
    const int32_t i = chosen[c];
    SoundEvent& e = sound_events[i];
    if (e.voice == -1 && e.current_volume > 0) sound_event_start(i);
    if (e.voice == -1) continue;
    // The sample has played to its end, so the whole event is released.
    if (!voice_playing(e.voice)) {
      sound_event_stop(i);
    } else if (e.current_volume == 0) {
      // The volume can round down to 0 inside the hearing range too. Only the voice goes here, not
      // the event.
      voice_end(e.voice);
      e.voice = -1;
    } else {
      sound_set_param(1, e.voice, &e.current_pan);
      sound_set_param(2, e.voice, &e.current_volume);
      sound_set_param(3, e.voice, &e.current_rate);
    }
  }
  for (SoundEvent& e : sound_events) {
    // A sound meant to play once that got no voice is dropped instead of being heard late. Events
    // with another loop count stay and compete again at the next update.
    if (e.in_use && e.voice == -1 && id_ok(e.sound_id) && sound_slots[e.sound_id].loop_count == 1) e.in_use = 0;
  }
}

// ---------------------------------------------------------------------------
// Banks.

const char* sound_sample_name(int32_t id) {
  // Shared by all the numbered names, so a returned name holds only until the next call that
  // builds one.
  static char name[16];
  switch (id) {
    case 5: return "blast1.sb";
    case 6: return "boom.sb";
    case 9: return "click4.sb";
    case 10: return "crftland.sb";
    case 14: return "engine2.sb";
    case 17: return "engwater.sb";
    case 20: return "exp11.sb";
    case 22: return "hiss.sb";
    case 24: return "human2.sb";
    case 25: return "laser3.sb";
    case 27: return "lazer.sb";
    case 29: return "metal1.sb";
    case 33: return "mship1.sb";
    case 34: return "mship2.sb";
    case 35: return "mship3.sb";
    case 37: return "mship5.sb";
    case 40: return "plasma1.sb";
    case 43: return "ship3.sb";
    case 45: return "shiphit.sb";
    case 48: return "shot3.sb";
    case 134: return "attloop.sb";
    default: break;
  }
  if (id >= 56 && id <= 65 && id != 63) {
    // Id 56 gives "vh1.sb" and id 65 "vh10.sb"; below, id 66 gives "vo_01.sb".
    std::snprintf(name, sizeof name, "vh%d.sb", id - 55);
    return name;
  }
  if (id >= 66 && id <= 128) {
    std::snprintf(name, sizeof name, "vo_%02d.sb", id - 65);
    return name;
  }
  return "";
}

const char* sound_music_name(int32_t level) {
  static const char* const kNames[6] = {"music1.sb", "music3a.sb", "music6.sb", "music2.sb", "music5a.sb", "music4.sb"};
  if (level < 0) level = 0;
  // Levels 0 to 8 cycle through the first three names, later ones through the last three: level 10
  // gives 3 + 1, "music5a.sb".
  return kNames[(level >= 9 ? 3 : 0) + level % 3];
}

namespace {

bool loops_forever(int32_t id) {
  return id == 14 || id == 17 || id == 33 || id == 34 || id == 35 || id == 37 || id == 43 || id == 134;
}

// A bank is read only while sound is on; one that cannot be used is named.
void bank_open(const char* name) { data_stream = data_file_open(name); }

void bank_close() {
  // The stream is null when the bank could not be opened. Clearing it afterwards makes a
  // sound_load without an open bank fail cleanly.
  if (data_stream) ZtStreamClose(data_stream, nullptr);
  data_stream = nullptr;
}

}  // namespace

int32_t soundbank_load_effects() {
  bank_open("SOUND.ZTB");
  for (int32_t id : soundbank_effect_ids) {
    // The attack loop follows the music volume setting, although it lives among the effects.
    const int32_t volume = id == kSoundAttackLoopId ? game_settings.music_volume : game_settings.effects_volume;
    sound_effect_load(sound_sample_name(id), id, volume, 11025, 1, 64, loops_forever(id) ? 0 : 1);
  }
  bank_close();
  return 1;
}

int32_t soundbank_free_effects() {
  for (int32_t id : soundbank_effect_ids) sound_unload(id);
  return 1;
}

int32_t soundbank_load_voices() {
  bank_open(language_path(nullptr, "SOUND.ZTB"));
  const int32_t volume = game_settings.effects_volume;
  for (int32_t id : soundbank_voice_ids) sound_effect_load(sound_sample_name(id), id, volume, 11025, 1, 64, 1);
  bank_close();
  // Ids 56 to 65 play at three quarters of the effects volume, in whole numbers: 100 gives 75.
  const int32_t quieter = volume * 3 / 4;
  for (int32_t id = 56; id <= 65; ++id)
    if (sound_is_loaded(id)) sound_set_param(4, id, &quieter);
  // The range has gaps, which the loaded test skips. The interval keeps one voice line from being
  // started again while its last start is less than 24 clock units old.
  for (int32_t id = 56; id <= 128; ++id)
    if (sound_is_loaded(id)) sound_set_repeat_interval(id, 24.0f);
  sound_voices_language = language_current();
  return 1;
}

int32_t soundbank_free_voices() {
  // Keeps the loaded geometry sets except bits 5, 6 and 13 of the first word, so 0x2061 becomes
  // 0x0001. This request is made before the voice samples are unloaded.
  const uint32_t wanted[2] = {geometry_loaded[0] & ~(0x0020u | 0x0040u | 0x2000u), geometry_loaded[1]};
  geometry_sets_load(wanted, 1);
  for (int32_t id : soundbank_voice_ids) sound_unload(id);
  sound_voices_language = 0;
  return 1;
}

int32_t soundbank_load_music(int32_t level, int32_t phase) {
  // Only phase 1 reads the sample; other phases just report progress. The bank stays open across
  // load_progress in phase 1.
  if (phase == 1) {
    bank_open("SOUND.ZTB");
    sound_effect_load(sound_music_name(level), kSoundMusicId, game_settings.music_volume, 11025, 1, 64, 0);
  }
  load_progress(1, phase);
  if (phase == 1) bank_close();
  return 1;
}

int32_t soundbank_free_music() {
  sound_unload(kSoundMusicId);
  return 1;
}

void sound_samples_free() {
  soundbank_free_music();
  soundbank_free_voices();
  soundbank_free_effects();
}

// ---------------------------------------------------------------------------
// Stream.

int32_t sound_stream_start(const char* file_name, int32_t voice, int32_t rate, int32_t format_index) {
  if (voice != 0 || !voice_ok(0) || !file_name) return 0;
  // Ends the old stream first, because its buffer pointers are about to be overwritten.
  if (stream.active) sound_stream_stop(0);
  const int32_t format = format_of_index(format_index);
  // Each buffer holds four times the kit's minimum for this rate and format. A result of 0 means
  // there is nothing to stream with.
  stream.size = 4 * SK_minimum_sample_buffer_size(sound_driver, rate, format);
  if (stream.size == 0) return 0;
  stream.buffers[0] = static_cast<uint8_t*>(SK_alloc_locked(stream.size));
  stream.buffers[1] = static_cast<uint8_t*>(SK_alloc_locked(stream.size));
  SkSample h = sound_voices.handles[0];
  SK_init_sample(h);
  stream.active = true;
  SK_set_sample_type(h, format, kind_of_name(file_name) == 2 ? kSkFlagSigned : 0);
  SK_set_sample_playback_rate(h, rate);
  stream.file = host_fopen(file_name, "rb");
  // On 0 the stream is still marked active; sound_stream_update then closes it once the voice is
  // seen not to be playing.
  return stream.file ? 1 : 0;
}

// Has to be called repeatedly to keep the buffers filled. Returns 0 while the stream runs and 1
// when it has ended or there is none.
int32_t sound_stream_update(int32_t voice) {
  if (voice != 0 || !stream.active) return 1;
  SkSample h = sound_voices.handles[0];
  // A stream whose file did not open reads nothing and hands over nothing.
  if (stream.file && stream.buffers[0] && stream.buffers[1]) {
    const int32_t half = SK_sample_buffer_ready(h);
    if (half == 0 || half == 1) {
      // Near the end of the file got is smaller than the buffer, and only that many bytes are
      // handed over.
      const size_t got = std::fread(stream.buffers[half], 1, stream.size, stream.file);
      SK_load_sample_buffer(h, half, stream.buffers[half], static_cast<uint32_t>(got));
    }
  }
  // Tested after the filling, since sound_stream_start starts nothing itself and a fresh stream
  // would otherwise be closed before its first bytes arrive.
  if (SK_sample_status(h) != kSkSamplePlaying) {
    stream_close();
    return 1;
  }
  return 0;
}

int32_t sound_stream_stop(int32_t voice) {
  if (voice == 0 && stream.active) {
    // The voice ends before stream_close releases the buffers it reads from.
    voice_end(0);
    stream_close();
  }
  return 1;
}
