// The sound manager: sound events (playing or pending sounds) and their
// voices.
#pragma once

#include <cstdint>

#include "zt/core/vector.h"

// sound_event_set fields.
enum : int32_t { kSoundPan = 1, kSoundVolume = 2, kSoundRate = 3 };

// A new event for sound id with a priority, at a position or null; its
// index, -1 when none is free.
int32_t sound_event_play(int32_t id, int32_t priority, const ZtVector* position);
// Sets an event's base pan, volume or rate; 0 for an index outside 0..127.
int32_t sound_event_set(int32_t event, int32_t what, int32_t value);
// The same for all 128 events.
int32_t sound_event_set_all(int32_t what, int32_t value);
// Ends every voice and frees all 128 events.
void sound_stop_all();
// Once per frame: voices by priority, volume and pan from the listener.
void sound_update();

// startup: start-up, shutdown and the settings' volumes.
// Starts the sound kit and the sound manager (rate in Hz, bits per sample,
// channels, sound ids, mixer channels); the digital driver, 0 when sound
// cannot start.
int32_t sound_init(int32_t rate, int32_t bits, int32_t channels, int32_t ids, int32_t mixer_channels);
void sound_shutdown();
// Sets a voice's (1 pan, 2 volume, 3 rate) or a sound slot's (4 volume,
// 5 pan, 6 format, 7 rate, 8 loop count, 9 all from a record) parameter.
int32_t sound_set_param(int32_t what, int32_t index, const void* value);
// Frees the music, voice and effect samples.
void sound_samples_free();

// levels: samples and banks level loading uses.
// Loads the sample of id from the current data stream; 1 loaded.
int32_t sound_load(const char* name, int32_t id);
int32_t sound_unload(int32_t id);
int32_t soundbank_load_effects();
int32_t soundbank_free_effects();
int32_t soundbank_load_voices();
int32_t soundbank_free_voices();
// Phase 0 counts one work unit; phase 1 loads the level's music (id 135).
int32_t soundbank_load_music(int32_t level, int32_t phase);
