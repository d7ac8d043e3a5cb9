// The sound manager: one loaded sample per fixed sound id (SoundSlot), the
// game's sample banks, requests to play a sound (SoundEvent) turned into the
// sound kit's few voices by priority, distance and direction once per frame,
// and one long sample streamed from a file through two buffers on voice 0.
//
// Sample chunk (in whatever file is the current data stream): game chunk
// 300 + id (id 135: 435 + the current level), its length word, then game
// chunk 34, its length word, a big-endian u32 byte count n and n bytes.
#pragma once

#include <cstdint>

#include "platform/sound_kit.h"
#include "zt/core/vector.h"

constexpr int32_t kSoundIds = 136;
constexpr int32_t kSoundEvents = 128;
constexpr int32_t kSoundMaxVoices = 6;
constexpr int32_t kSoundMusicId = 135;
constexpr int32_t kSoundAttackLoopId = 134;
constexpr uint32_t kSoundChunkBase = 300;
constexpr uint32_t kSoundMusicChunkBase = 435;
constexpr uint32_t kSoundDataChunk = 34;

// sound_event_set fields.
enum : int32_t { kSoundPan = 1, kSoundVolume = 2, kSoundRate = 3 };

struct SoundSlot {
  uint8_t* data;            // null when not loaded
  uint32_t size;            // bytes
  int32_t format;           // kit format 0..3
  int32_t rate;             // Hz
  int32_t pan;              // 0 left, 64 centre, 127 right
  int32_t volume;           // 0..127
  int32_t loop_count;       // 1 once, n times, 0 forever
  float repeat_interval;    // least time units between two starts
  float next_start;         // game clock from which a start is allowed
  int32_t kind;             // 2 signed ("SB"), 1 "RAW", 0 other
  uint8_t references;       // loads not yet undone
};

struct SoundEvent {
  int32_t in_use;
  int32_t sound_id;
  int32_t voice;  // -1 none
  int32_t priority;
  int32_t base_pan, base_volume, base_rate;
  int32_t effective_priority;  // 255 for a silent event
  int32_t current_pan, current_volume, current_rate;
  const ZtVector* position;  // followed world position, or null
};

struct VoiceTable {
  SkSample* handles;
  int32_t count;          // at most kSoundMaxVoices
  int32_t priorities[32]; // priority each voice was last started with
};

// Module state (read by tests and the stage screen).
extern SoundSlot* sound_slots;  // kSoundIds records, null before sound_init
extern SoundEvent sound_events[kSoundEvents];
extern VoiceTable sound_voices;
extern SkDriver sound_driver;  // 0 without a driver
// The language whose spoken lines are loaded (0 none): set by
// soundbank_load_voices, cleared by soundbank_free_voices.
extern int32_t sound_voices_language;

// Kit start and end. sound_init: the driver, 0 when none was installed or a
// table cannot be allocated (start-up then switches sound off).
int32_t sound_init(int32_t rate, int32_t bits, int32_t channels, int32_t ids, int32_t mixer_channels);
SkDriver sound_kit_start(int32_t rate, int32_t bits, int32_t stereo, int32_t voices);
void sound_shutdown();
int32_t sound_restart(int32_t rate, int32_t bits, int32_t stereo, int32_t ids, int32_t voices);
void sound_set_master_volume(int32_t volume);
int32_t sound_voice_free(int32_t voice);

// Samples. sound_load: 1 loaded or already loaded, 0 when the sample's
// memory cannot be had (or its chunk is missing or damaged).
int32_t sound_load(const char* name, int32_t id);
// Drops one reference; the last frees the sample and stops the id's events
// (an unload that leaves a reference lets them play on).
int32_t sound_unload(int32_t id);
int32_t sound_is_loaded(int32_t id);
// Sets a voice's (1 pan, 2 volume, 3 rate) or a sound slot's (4 volume,
// 5 pan, 6 format index, 7 rate, 8 loop count, 9 all from a record {rate,
// pan, volume, loop count, format index}) parameter. 0.
int32_t sound_set_param(int32_t what, int32_t index, const void* value);
void sound_set_repeat_interval(int32_t id, float interval);
// Starts the sample of id on a voice (-1 chooses); the voice or -1.
int32_t sound_voice_start(int32_t id, int32_t voice, int32_t priority);
void sound_voice_end(int32_t voice);

// Events.
// A new event for sound id with a priority, at a position or null; its
// index, -1 when none is free.
int32_t sound_event_play(int32_t id, int32_t priority, const ZtVector* position);
int32_t sound_event_stop(int32_t event);
int32_t sound_event_start(int32_t event);
// Sets an event's base pan, volume or rate; 0 for an index outside 0..127.
int32_t sound_event_set(int32_t event, int32_t what, int32_t value);
// The same for all 128 events.
int32_t sound_event_set_all(int32_t what, int32_t value);
// Ends every voice and frees all 128 events.
void sound_stop_all();
int32_t sound_stop_all_but(int32_t event);
void sound_release_voices();
// Once per frame: voices by priority, volume and pan from the listener.
void sound_update();
// The listener's position and right vector as sound_update takes them.
void sound_listener(ZtVector* position, ZtVector* right);

// Banks.
int32_t soundbank_load_effects();
int32_t soundbank_free_effects();
int32_t soundbank_load_voices();
int32_t soundbank_free_voices();
// Phase 0 counts one work unit; phase 1 loads the level's music (id 135).
int32_t soundbank_load_music(int32_t level, int32_t phase);
int32_t soundbank_free_music();
// What the game screen's leave handler frees: music, voices, effects.
void sound_samples_free();

// The banks' ids in load order.
extern const int32_t soundbank_effect_ids[20];
extern const int32_t soundbank_voice_ids[54];
// Sample name of an id ("" for ids never loaded by name); the music's by level.
const char* sound_sample_name(int32_t id);
const char* sound_music_name(int32_t level);

// Stream on voice 0 (the front end).
int32_t sound_stream_start(const char* file_name, int32_t voice, int32_t rate, int32_t format_index);
int32_t sound_stream_update(int32_t voice);
int32_t sound_stream_stop(int32_t voice);
