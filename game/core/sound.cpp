// The sound manager (its events come with the sound issue).
#include "game/core/sound.h"

// stub: no event is started.
int32_t sound_event_play(int32_t, int32_t, const ZtVector*) { return -1; }
// stub: events come with the sound manager.
int32_t sound_event_set(int32_t, int32_t, int32_t) { return 1; }
// stub: events come with the sound manager.
int32_t sound_event_set_all(int32_t, int32_t) { return 1; }
// stub: events come with the sound manager.
void sound_stop_all() {}
// stub: events come with the sound manager.
void sound_update() {}

// startup
// stub: sound stays off until the sound manager is built.
int32_t sound_init(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
// stub: sound_shutdown
void sound_shutdown() {}
// stub: sound_set_param
int32_t sound_set_param(int32_t, int32_t, const void*) { return 0; }
// stub: sound_samples_free
void sound_samples_free() {}

// levels
// stub: sound_load (no samples until the sound manager is built)
int32_t sound_load(const char*, int32_t) { return 1; }
// stub: sound_unload
int32_t sound_unload(int32_t) { return 1; }
// stub: soundbank_load_effects
int32_t soundbank_load_effects() { return 1; }
// stub: soundbank_free_effects
int32_t soundbank_free_effects() { return 1; }
// stub: soundbank_load_voices
int32_t soundbank_load_voices() { return 1; }
// stub: soundbank_free_voices
int32_t soundbank_free_voices() { return 1; }
// stub: soundbank_load_music
int32_t soundbank_load_music(int32_t, int32_t) { return 1; }
