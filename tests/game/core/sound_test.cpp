// Sound manager: events, voices, priorities, pans, repeat intervals,
// references, the banks and the stream, on the headless kit.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/core/camera_modes.h"
#include "game/core/level_load.h"
#include "game/core/settings.h"
#include "game/core/sound.h"
#include "game/core/view.h"
#include "game/core/startup.h"
#include "platform/platform.h"
#include "tests/support/fixture.h"
#include "tools/writers/chunk_writer.h"
#include "tools/writers/dig_ini_writer.h"
#include "tools/writers/language_writer.h"
#include "zt/core/error.h"
#include "tools/writers/sound_writer.h"
#include "zt/core/stream.h"

namespace {

constexpr uint64_t kSecond = 1000000000ull;

struct SoundTest : ZtTest {
  SessionState saved_session;
  GameClock saved_clock;

  void SetUp() override {
    ZtTest::SetUp();
    saved_session = session;
    saved_clock = game_clock;
    session.sound_on = 1;
    session.view_mode = 0;
    session.current_level = 0;
    game_clock.clock = 0.0;
    game_clock.dt = 1.0f;
    host_sound_device_policy(HOST_SOUND_DEVICE_NEVER);
    ASSERT_TRUE(dig_ini_write(path("DIG.INI").c_str(), DigIniFile{}));
    ASSERT_NE(sound_init(11025, 8, 1, 136, 8), 0) << SK_last_error();
  }
  void TearDown() override {
    for (int32_t id = 0; id < kSoundIds; ++id)
      while (sound_slots && sound_slots[id].references) sound_unload(id);
    sound_shutdown();
    session = saved_session;
    game_clock = saved_clock;
    ZtTest::TearDown();
  }

  // Writes the chunks to a file and makes it the current data stream.
  void open_data(const std::vector<uint8_t>& bytes, const char* name = "SAMPLES.ZTB") {
    write_file(name, std::string(bytes.begin(), bytes.end()));
    data_stream = ZtStreamOpen(ZT_STREAM_NAMED, ZT_STREAM_READ, name);
    ASSERT_NE(data_stream, nullptr);
  }
  void close_data() {
    if (data_stream) ZtStreamClose(data_stream, nullptr);
    data_stream = nullptr;
  }
  // Loads ids with samples of `bytes` bytes each (chunks in id order).
  void load_ids(std::initializer_list<int32_t> ids, size_t bytes = 11025, int32_t loops = 1) {
    ChunkWriter w;
    for (int32_t id : ids) sample_chunk(w, 300 + static_cast<uint32_t>(id), SampleBytes(bytes, 40));
    open_data(w.out());
    for (int32_t id : ids) {
      ASSERT_EQ(sound_effect_load("x.sb", id, 100, 11025, 1, 64, loops), 1) << id;
    }
    close_data();
  }
  int32_t playing_voices() const {
    int32_t n = 0;
    for (int32_t v = 0; v < sound_voices.count; ++v)
      n += SK_sample_status(sound_voices.handles[v]) == kSkSamplePlaying;
    return n;
  }
};

TEST_F(SoundTest, SixVoicesAndFreeEventsAfterInit) {
  EXPECT_EQ(sound_voices.count, 6);
  for (int32_t p : sound_voices.priorities) EXPECT_EQ(p, 255);
  for (const SoundEvent& e : sound_events) EXPECT_EQ(e.in_use, 0);
}

// Listener at the origin, right = +x (no camera): distance and direction
// give priority, volume and pan.
// A bottom message line plays its sound (priority 8) when the session's
// sound-effects flag is on and the id is not negative, whatever the
// effects volume setting says.
TEST_F(SoundTest, MessageLinePlaysItsSoundWhileSoundEffectsAreOn) {
  const int32_t volume = game_settings.effects_volume, repaint = view_border_repaint;
  struct Case {
    uint8_t sound_on;
    int32_t effects_volume, id;
    bool played;
  } cases[] = {{1, 0, 72, true}, {1, 127, 72, true}, {0, 127, 72, false}, {0, 0, 72, false}, {1, 127, -1, false}};
  for (const Case& k : cases) {
    session.sound_on = k.sound_on;
    game_settings.effects_volume = k.effects_volume;
    message_show("HI", 24.0f, k.id);
    int32_t events = 0;
    for (int32_t i = 0; i < kSoundEvents; ++i) {
      SoundEvent& e = sound_events[i];
      if (!e.in_use) continue;
      ++events;
      EXPECT_EQ(e.sound_id, k.id);
      EXPECT_EQ(e.priority, 8);
      sound_event_stop(i);
    }
    EXPECT_EQ(events, k.played ? 1 : 0) << int(k.sound_on) << " " << k.effects_volume << " " << k.id;
  }
  game_settings.effects_volume = volume;
  view_border_repaint = repaint;
  message_bottom = MessageLine{};
}

TEST_F(SoundTest, UpdateScalesPriorityVolumeAndPanByDistance) {
  load_ids({20});
  struct Case {
    const char* name;
    ZtVector at;
    int32_t effective, volume, pan;
    bool voiced;
  };
  // s = 16: k = 0.25, 8 + floor(2) = 10, floor(100 x 0.75) = 75.
  const Case cases[] = {
      {"4 cells right", {4.0f, 0.0f, 0.0f}, 10, 75, 127, true},
      {"4 cells left", {-4.0f, 0.0f, 0.0f}, 10, 75, 0, true},
      {"4 cells ahead", {0.0f, 0.0f, 4.0f}, 10, 75, 64, true},
      {"8 cells: silent", {8.0f, 0.0f, 0.0f}, 255, 0, -999, false},
      {"beyond", {0.0f, 9.0f, 0.0f}, 255, 0, -999, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sound_stop_all();
    int32_t e = sound_event_play(20, 8, &c.at);
    ASSERT_EQ(e, 0);
    sound_events[e].voice = -1;
    sound_update();
    const SoundEvent& ev = sound_events[e];
    EXPECT_EQ(ev.effective_priority, c.effective);
    EXPECT_EQ(ev.current_volume, c.volume);
    if (c.pan != -999) EXPECT_EQ(ev.current_pan, c.pan);
    EXPECT_EQ(ev.voice != -1, c.voiced);
    // A silent one-shot without a voice is dropped at the end of the update.
    EXPECT_EQ(ev.in_use, c.voiced ? 1 : 0);
  }
}

TEST_F(SoundTest, AVoicedEventMovingOutOfRangeLosesItsVoice) {
  load_ids({20}, 11025, 0);
  ZtVector at = {1.0f, 0.0f, 0.0f};
  int32_t e = sound_event_play(20, 8, &at);
  sound_update();
  ASSERT_NE(sound_events[e].voice, -1);
  const int32_t voice = sound_events[e].voice;
  at.x = 10.0f;
  sound_update();
  EXPECT_EQ(sound_events[e].voice, -1);
  EXPECT_EQ(sound_events[e].in_use, 1) << "a looping event waits";
  EXPECT_NE(SK_sample_status(sound_voices.handles[voice]), kSkSamplePlaying);
}

TEST_F(SoundTest, EventsBeyondTheVoicesWaitOrDrop) {
  load_ids({20, 21}, 11025, 1);
  int32_t loop_id = 21;
  const int32_t zero = 0;
  sound_set_param(8, loop_id, &zero);  // id 21 loops
  // Seven one-shots and one loop of lower importance than all of them.
  for (int32_t i = 0; i < 7; ++i) ASSERT_EQ(sound_event_play(20, 10 + i, nullptr), i);
  ASSERT_EQ(sound_event_play(21, 50, nullptr), 7);
  sound_update();
  EXPECT_EQ(playing_voices(), 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_NE(sound_events[i].voice, -1) << i;
  EXPECT_EQ(sound_events[6].in_use, 0) << "a one-shot without a voice is dropped";
  EXPECT_EQ(sound_events[7].in_use, 1) << "a loop without a voice waits";
}

TEST_F(SoundTest, TheHundredAndTwentyNinthRequestIsRefused) {
  load_ids({20});
  for (int32_t i = 0; i < kSoundEvents; ++i) ASSERT_EQ(sound_event_play(20, 1, nullptr), i);
  EXPECT_EQ(sound_event_play(20, 1, nullptr), -1);
  EXPECT_EQ(sound_event_stop(128), 0);
  EXPECT_EQ(sound_event_stop(-1), 0);
  EXPECT_EQ(sound_event_set(128, kSoundVolume, 3), 0);
  EXPECT_EQ(sound_event_stop(5), 1);
  EXPECT_EQ(sound_event_play(20, 1, nullptr), 5) << "the first free slot";
}

// Every voice playing: a new event takes the voice of the voiced event with
// the largest effective priority, the lower index on ties.
TEST_F(SoundTest, EventStartStealsFromTheLeastImportantVoicedEvent) {
  load_ids({20});
  const int32_t prios[6] = {5, 30, 7, 30, 9, 2};
  for (int32_t i = 0; i < 6; ++i) sound_event_play(20, prios[i], nullptr);
  sound_update();
  ASSERT_EQ(playing_voices(), 6);
  const int32_t v1 = sound_events[1].voice;
  int32_t e = sound_event_play(20, 1, nullptr);
  ASSERT_EQ(e, 6);
  sound_event_start(e);
  EXPECT_EQ(sound_events[e].voice, v1);
  EXPECT_EQ(sound_events[1].voice, -1) << "event 1 (30, lower index than event 3)";
  EXPECT_NE(sound_events[3].voice, -1);
}

// A direct start with every voice playing takes only a voice whose recorded
// priority is not below the new one: the largest, the later voice on ties.
TEST_F(SoundTest, DirectStartStealsOnlyLessOrEquallyImportantVoices) {
  load_ids({20});
  const int32_t recorded[6] = {5, 40, 7, 40, 9, 2};
  for (int32_t v = 0; v < 6; ++v) ASSERT_EQ(sound_voice_start(20, v, recorded[v]), v);
  ASSERT_EQ(playing_voices(), 6);
  EXPECT_EQ(sound_voice_start(20, -1, 40), 3) << "equal values: the later voice";
  EXPECT_EQ(sound_voices.priorities[3], 40);
  EXPECT_EQ(sound_voice_start(20, -1, 41), -1) << "every voice more important";
  // A voice that has stopped is taken first.
  sound_voice_end(4);
  EXPECT_EQ(sound_voice_start(20, -1, 100), 4);
}

TEST_F(SoundTest, RepeatIntervalRefusesTheSecondStartUntilTheClockResets) {
  load_ids({60});
  sound_set_repeat_interval(60, 24.0f);
  game_clock.clock = 100.0;
  EXPECT_NE(sound_voice_start(60, -1, 8), -1);
  game_clock.clock = 110.0;
  EXPECT_EQ(sound_voice_start(60, -1, 8), -1);
  game_clock.clock = 123.5;
  EXPECT_EQ(sound_voice_start(60, -1, 8), -1);
  game_clock.clock = 124.0;
  EXPECT_NE(sound_voice_start(60, -1, 8), -1) << "the interval has passed";
  // A new level starts the clock at 0: allowed at once.
  game_clock.clock = 0.0;
  EXPECT_NE(sound_voice_start(60, -1, 8), -1);
  // An event inside the interval is refused and, being a one-shot, dropped.
  game_clock.clock = 1.0;
  int32_t e = sound_event_play(60, 8, nullptr);
  sound_update();
  EXPECT_EQ(sound_events[e].in_use, 0);
}

TEST_F(SoundTest, LoadsAreCountedAndTheLastUnloadFrees) {
  load_ids({24});
  ChunkWriter w;
  sample_chunk(w, 324, SampleBytes(100, 1));
  open_data(w.out());
  EXPECT_EQ(sound_load("human2.sb", 24), 1);
  close_data();
  EXPECT_EQ(sound_slots[24].references, 2);
  // An unload that leaves a reference lets the id's playing event go on.
  int32_t e = sound_event_play(24, 1, nullptr);
  sound_update();
  ASSERT_GE(sound_events[e].voice, 0);
  sound_unload(24);
  EXPECT_EQ(sound_is_loaded(24), 1);
  EXPECT_EQ(sound_events[e].in_use, 1);
  EXPECT_EQ(SK_sample_status(sound_voices.handles[sound_events[e].voice]), kSkSamplePlaying);
  sound_update();
  EXPECT_EQ(sound_events[e].in_use, 1) << "still voiced after the next update";
  sound_unload(24);
  EXPECT_EQ(sound_is_loaded(24), 0);
  EXPECT_EQ(sound_events[e].in_use, 0) << "the last unload stops the id's events";
  sound_unload(24);
  EXPECT_EQ(sound_slots[24].references, 255) << "8-bit count wraps";
  sound_slots[24].references = 0;
}

TEST_F(SoundTest, UnloadEndsADirectStartStillReadingTheBytes) {
  load_ids({9});
  int32_t v = sound_voice_start(9, -1, 32);
  ASSERT_GE(v, 0);
  ASSERT_EQ(SK_sample_status(sound_voices.handles[v]), kSkSamplePlaying);
  sound_unload(9);
  EXPECT_NE(SK_sample_status(sound_voices.handles[v]), kSkSamplePlaying);
}

struct KindCase {
  const char* name;
  int32_t kind;
};

TEST_F(SoundTest, KindComesFromTheExtensionInAnyCaseAndTheNameStays) {
  const KindCase cases[] = {{"boom.sb", 2}, {"BOOM.SB", 2}, {"a.Raw", 1}, {"plain", 0}, {"x.sbx", 0}, {"x.wav", 0}};
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkWriter w;
    sample_chunk(w, 320, SampleBytes(10, 1));
    open_data(w.out());
    const std::string name = c.name;
    ASSERT_EQ(sound_load(name.c_str(), 20), 1);
    close_data();
    EXPECT_EQ(sound_slots[20].kind, c.kind);
    EXPECT_EQ(sound_slots[20].rate, 44100);
    EXPECT_EQ(sound_slots[20].volume, 100);
    sound_unload(20);
  }
}

TEST_F(SoundTest, DamagedOrMissingChunksLoadNothingAndNeverStart) {
  struct Case {
    const char* name;
    int64_t count;
  };
  for (const Case& c : {Case{"count beyond chunk", 11}, Case{"missing", -2}}) {
    SCOPED_TRACE(c.name);
    ChunkWriter w;
    if (c.count != -2) sample_chunk(w, 320, SampleBytes(10, 1), c.count);
    sample_chunk(w, 321, SampleBytes(10, 1));
    open_data(w.out());
    EXPECT_EQ(sound_load("a.sb", 20), 0);
    close_data();
    ZtErrorGetAndClear();  // a missing chunk leaves the stream's end-of-data status
    EXPECT_EQ(sound_is_loaded(20), 0);
    EXPECT_EQ(sound_voice_start(20, -1, 1), -1);
    sound_unload(20);
  }
}

TEST_F(SoundTest, SetParamFormatIndexTable) {
  load_ids({20});
  const int32_t expected[5] = {kSkFormat8Mono, kSkFormat8Mono, kSkFormat8Stereo, kSkFormat16Mono, kSkFormat16Stereo};
  for (int32_t i = 0; i < 5; ++i) {
    sound_set_param(6, 20, &i);
    EXPECT_EQ(sound_slots[20].format, expected[i]) << i;
  }
  const int32_t record[5] = {8000, 10, 90, 3, 4};
  sound_set_param(9, 20, record);
  EXPECT_EQ(sound_slots[20].rate, 8000);
  EXPECT_EQ(sound_slots[20].pan, 10);
  EXPECT_EQ(sound_slots[20].volume, 90);
  EXPECT_EQ(sound_slots[20].loop_count, 3);
  EXPECT_EQ(sound_slots[20].format, kSkFormat16Stereo);
}

// The music of level 4 is chunk 439 of the effects bank, played as signed
// 8-bit data: a sample of +100 sounds positive (unsigned it would be -28).
TEST_F(SoundTest, LevelFourMusicComesFromChunk439AndPlaysSigned) {
  ChunkWriter w;
  for (uint32_t l = 0; l < 19; ++l) sample_chunk(w, 435 + l, SampleBytes(2000, static_cast<int8_t>(l == 4 ? 100 : -50)));
  write_file("SOUND.ZTB", std::string(w.out().begin(), w.out().end()));
  session.current_level = 4;
  soundbank_load_music(4, 1);
  ASSERT_EQ(sound_is_loaded(kSoundMusicId), 1);
  EXPECT_EQ(sound_slots[kSoundMusicId].size, 2000u);
  EXPECT_EQ(sound_slots[kSoundMusicId].data[0], 100);
  EXPECT_EQ(sound_slots[kSoundMusicId].kind, 2);
  EXPECT_EQ(sound_slots[kSoundMusicId].loop_count, 0);
  host_sound_capture(true);
  ASSERT_GE(sound_voice_start(kSoundMusicId, 0, 0), 0);
  host_headless_advance(kSecond / 20);
  std::vector<int16_t> out = host_sound_take();
  host_sound_capture(false);
  ASSERT_GT(out.size(), 200u);
  EXPECT_GT(out[100], 0);
  soundbank_free_music();
  EXPECT_EQ(sound_is_loaded(kSoundMusicId), 0);
}

// The generated banks: every id loads, and a language change frees and
// reloads the spoken lines with one reference each.
TEST_F(SoundTest, GeneratedBanksLoadAndALanguageChangeKeepsOneReference) {
  ASSERT_TRUE(sound_data_write_banks(dir_));
  write_file("english.rez", language_text(language_texts_english()));
  ASSERT_EQ(language_load(1), 1);
  soundbank_load_effects();
  for (int32_t id : soundbank_effect_ids) EXPECT_EQ(sound_is_loaded(id), 1) << id;
  EXPECT_EQ(sound_slots[14].loop_count, 0);
  EXPECT_EQ(sound_slots[5].loop_count, 1);
  EXPECT_EQ(sound_slots[134].volume, game_settings.music_volume);
  soundbank_load_voices();
  soundbank_free_voices();
  soundbank_load_voices();
  for (int32_t id : soundbank_voice_ids) {
    EXPECT_EQ(sound_is_loaded(id), 1) << id;
    EXPECT_EQ(sound_slots[id].references, 1) << id;
    EXPECT_FLOAT_EQ(sound_slots[id].repeat_interval, 24.0f) << id;
  }
  EXPECT_EQ(sound_slots[56].volume, game_settings.effects_volume * 3 / 4);
  EXPECT_EQ(sound_slots[66].volume, game_settings.effects_volume);
  soundbank_load_music(0, 1);
  EXPECT_EQ(sound_is_loaded(kSoundMusicId), 1);
  sound_samples_free();
  for (int32_t id = 0; id < kSoundIds; ++id) EXPECT_EQ(sound_slots[id].references, 0) << id;
  language_free();
}

TEST_F(SoundTest, StreamPlaysItsFileToTheEnd) {
  const std::string bytes(5000, static_cast<char>(60));
  write_file("LONG.SB", bytes);
  ASSERT_EQ(sound_stream_start("LONG.SB", 0, 11025, 1), 1);
  EXPECT_EQ(sound_stream_start("LONG.SB", 1, 11025, 1), 0) << "only voice 0";
  int32_t frames = 0;
  while (sound_stream_update(0) == 0 && frames < 200) {
    host_headless_advance(kSecond / 20);
    ++frames;
  }
  EXPECT_LT(frames, 200);
  // 5000 bytes at 11025 Hz: about 0.45 s, so about 9 frames of 1/20 s.
  EXPECT_GE(frames, 8);
  EXPECT_EQ(sound_stream_update(0), 1);
  EXPECT_EQ(sound_stream_stop(0), 1);
}

TEST_F(SoundTest, AStreamWhoseFileIsMissingHandsOverNothing) {
  EXPECT_EQ(sound_stream_start("NONE.SB", 0, 11025, 1), 0);
  EXPECT_EQ(sound_stream_update(0), 1);
  EXPECT_NE(SK_sample_status(sound_voices.handles[0]), kSkSamplePlaying);
  EXPECT_EQ(sound_stream_stop(0), 1);
}

using SoundKitStart = ZtTest;

TEST_F(SoundKitStart, NoDigIniLeavesSoundOff) {
  // Without a configuration file the kit gives no driver and no message.
  EXPECT_EQ(sound_init(11025, 8, 1, 136, 8), 0);
  EXPECT_EQ(sound_slots, nullptr);
}

}  // namespace
