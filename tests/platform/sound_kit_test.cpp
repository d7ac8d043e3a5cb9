#include "platform/sound_kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/host_test.h"
#include "tools/writers/dig_ini_writer.h"

namespace {

uint32_t frame_bytes(int32_t format) {
  return format == kSkFormat16Stereo ? 4u : format == kSkFormat8Mono ? 1u : 2u;
}

// Virtual time at which the mixer has made `frames` output frames at `rate`.
uint64_t frame_time(uint64_t frames, uint64_t rate) { return (frames * kSec + rate - 1) / rate; }

void advance_to(uint64_t t) {
  uint64_t now = host_time_ns();
  if (t > now) host_headless_advance(t - now);
}

struct SoundKit : HostTest {
  SkDriver driver = 0;

  // Starts the kit and installs a driver with these preferences.
  void start(int32_t rate, bool stereo, int32_t handles = 16, const char* file = "HOST.DIG") {
    SK_startup();
    SK_set_preference(kSkPrefOutputRate, rate);
    SK_set_preference(kSkPrefStereo, stereo ? 1 : 0);
    SK_set_preference(kSkPrefSampleHandles, handles);
    driver = SK_install_DIG_driver_file(file, nullptr);
    ASSERT_NE(driver, 0) << SK_last_error();
  }

  SkSample sample(int32_t format, uint32_t flags, const void* data, uint32_t bytes, int32_t rate, int32_t loops = 1) {
    SkSample s = SK_allocate_sample_handle(driver);
    EXPECT_NE(s, nullptr);
    SK_set_sample_type(s, format, flags);
    SK_set_sample_address(s, data, bytes);
    SK_set_sample_playback_rate(s, rate);
    SK_set_sample_loop_count(s, loops);
    return s;
  }

  // Plays `data` once from now and answers the first `frames` x channels
  // captured samples.
  std::vector<int16_t> play_captured(SkSample s, uint64_t frames, int32_t rate, int32_t channels) {
    host_sound_capture(true);
    SK_start_sample(s);
    advance_to(host_time_ns() + frame_time(frames, static_cast<uint64_t>(rate)));
    std::vector<int16_t> out = host_sound_take();
    host_sound_capture(false);
    out.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    return out;
  }
};

// --- DIG.INI ----------------------------------------------------------------------

struct DigIniCase {
  const char* name;
  bool present;
  std::string text;
  int32_t result;
  const char* error;  // part of SK_last_error, when the install fails
};

std::string dig_ini(const std::string& driver, bool crlf = false) {
  DigIniFile f;
  f.driver = driver;
  f.crlf = crlf;
  return dig_ini_text(f);
}

TEST_F(SoundKit, DigIniResultsFollowTheFileAndItsDriver) {
  const DigIniCase cases[] = {
      {"missing", false, "", kSkNoDigIni, "not found"},
      {"host driver", true, dig_ini("HOST.DIG"), kSkInstalled, ""},
      {"silent driver, CR LF", true, dig_ini("SILENT.DIG", true), kSkInstalled, ""},
      {"directory part and case", true, dig_ini("c:\\sound\\sb16.dig"), kSkInstalled, ""},
      {"blanks and comments", true, "# x\n\n  driver =  HOST.DIG  \n; y\n", kSkInstalled, ""},
      {"ends at ^Z", true, "DRIVER=HOST.DIG\n\x1A" "garbage\n", kSkInstalled, ""},
      {"unknown driver", true, dig_ini("NOPE.DIG"), kSkDriverFailed, "NOPE.DIG"},
      {"no driver line", true, dig_ini(""), kSkDriverFailed, "names no DRIVER"},
      {"second driver", true, "DRIVER=HOST.DIG\nDRIVER=HOST.DIG\n", kSkDriverFailed, "line 2"},
      {"empty driver", true, "DRIVER=\n", kSkDriverFailed, "line 1"},
      {"not a setting", true, "; ok\nhello\n", kSkDriverFailed, "line 2"},
      {"unknown name", true, "RATE=11025\nDRIVER=HOST.DIG\n", kSkDriverFailed, "RATE"},
      {"control character", true, "DRIVER=HOST\x01.DIG\n", kSkDriverFailed, "control character"},
      {"long line", true, "; " + std::string(300, 'x') + "\nDRIVER=HOST.DIG\n", kSkDriverFailed, "255"},
      {"too large", true, std::string(5000, '\n') + "DRIVER=HOST.DIG\n", kSkDriverFailed, "4096"},
  };
  for (const DigIniCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("DIG.INI");
    if (c.present) write_file("DIG.INI", c.text);
    SK_startup();
    SkDriver d = -5;
    int32_t result = SK_install_DIG_INI(&d);
    EXPECT_EQ(result, c.result);
    if (result == kSkInstalled) {
      EXPECT_GT(d, 0);
      EXPECT_EQ(host_sound_format().rate, 22050);
    } else {
      EXPECT_EQ(d, 0);
      EXPECT_NE(std::string(SK_last_error()).find(c.error), std::string::npos) << SK_last_error();
      EXPECT_EQ(host_sound_format().rate, 0);
    }
    SK_shutdown();
    EXPECT_EQ(host_sound_format().rate, 0) << "shutdown removes the driver";
  }
}

TEST_F(SoundKit, DigIniIsFoundWhateverTheCaseOfItsName) {
  write_file("dig.ini", dig_ini("SILENT.DIG"));
  SK_startup();
  SkDriver d = 0;
  EXPECT_EQ(SK_install_DIG_INI(&d), kSkInstalled) << SK_last_error();
  EXPECT_GT(d, 0);
}

TEST_F(SoundKit, DriversNeedAStartedKitAndOneAtATime) {
  write_file("DIG.INI", dig_ini("HOST.DIG"));
  SkDriver d = 0;
  EXPECT_EQ(SK_install_DIG_INI(&d), kSkDriverFailed) << "before SK_startup";
  EXPECT_EQ(SK_install_DIG_driver_file("HOST.DIG", nullptr), 0);
  SK_startup();
  SkDriver first = SK_install_DIG_driver_file("HOST.DIG", nullptr);
  ASSERT_GT(first, 0);
  EXPECT_EQ(SK_install_DIG_driver_file("SILENT.DIG", nullptr), 0);
  EXPECT_NE(std::string(SK_last_error()).find("already"), std::string::npos);
  SK_uninstall_DIG_driver(first);
  SkDriver second = SK_install_DIG_driver_file("SBPRO.DIG", nullptr);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first) << "driver ids are not reused";
  SK_uninstall_DIG_driver(first);  // stale: nothing happens
  EXPECT_EQ(host_sound_format().rate, 22050);
}

TEST_F(SoundKit, StartUpsAreCountedAndTheLastShutdownEndsTheKit) {
  start(11025, false);
  SK_startup();
  SK_shutdown();
  EXPECT_EQ(host_sound_format().rate, 11025) << "one start-up is still open";
  SK_shutdown();
  EXPECT_EQ(host_sound_format().rate, 0);
  EXPECT_EQ(SK_register_timer(nullptr), -1) << "the kit is no longer started";
}

TEST_F(SoundKit, PreferencesAnswerTheirOldValueAndApplyAtInstallation) {
  SK_startup();
  EXPECT_EQ(SK_set_preference(kSkPrefOutputRate, 11025), 22050);
  EXPECT_EQ(SK_set_preference(kSkPrefOutputRate, 11025), 11025);
  EXPECT_EQ(SK_set_preference(kSkPrefStereo, 1), 0);
  EXPECT_EQ(SK_set_preference(16, 1), -1);
  EXPECT_EQ(SK_set_preference(-1, 1), -1);
  SkDriver d = SK_install_DIG_driver_file("HOST.DIG", nullptr);
  ASSERT_GT(d, 0);
  SK_set_preference(kSkPrefOutputRate, 44100);  // too late for this driver
  HostSoundFormat f = host_sound_format();
  EXPECT_EQ(f.rate, 11025);
  EXPECT_EQ(f.channels, 2);
  EXPECT_FALSE(f.device);
}

// --- handles ---------------------------------------------------------------------------

TEST_F(SoundKit, TheDriverOffersThePreferredNumberOfHandles) {
  start(11025, true, 8);
  std::vector<SkSample> handles;
  for (int i = 0; i < 8; ++i) {
    SkSample s = SK_allocate_sample_handle(driver);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(SK_sample_status(s), kSkSampleDone);
    handles.push_back(s);
  }
  EXPECT_EQ(SK_allocate_sample_handle(driver), nullptr);
  SK_release_sample_handle(handles[3]);
  EXPECT_EQ(SK_sample_status(handles[3]), kSkSampleFree);
  SkSample again = SK_allocate_sample_handle(driver);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(SK_allocate_sample_handle(driver), nullptr);
  EXPECT_EQ(SK_allocate_sample_handle(-1), nullptr);
  EXPECT_EQ(SK_allocate_sample_handle(driver + 1), nullptr);
  SK_uninstall_DIG_driver(driver);
  EXPECT_EQ(SK_sample_status(again), kSkSampleFree) << "the driver's handles go with it";
  EXPECT_EQ(SK_sample_status(nullptr), kSkSampleFree);
}

TEST_F(SoundKit, UserDataSlotsHoldPointerWideValues) {
  start(11025, false);
  SkSample s = SK_allocate_sample_handle(driver);
  intptr_t big = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(&big));
  SK_set_sample_user_data(s, 0, big);
  SK_set_sample_user_data(s, 7, -3);
  SK_set_sample_user_data(s, 8, 99);
  EXPECT_EQ(SK_sample_user_data(s, 0), big);
  EXPECT_EQ(SK_sample_user_data(s, 7), -3);
  EXPECT_EQ(SK_sample_user_data(s, 8), 0);
  SK_init_sample(s);
  EXPECT_EQ(SK_sample_user_data(s, 0), 0);
}

// --- status in virtual time ---------------------------------------------------------------

struct TimelineCase {
  const char* name;
  int32_t format;
  int32_t rate;      // of the sample
  uint32_t frames;   // of the sample
  int32_t loops;
  uint64_t playing_ms;  // still 4 here
  uint64_t done_ms;     // 2 from here (0: never within 10 s)
};

TEST_F(SoundKit, StatusIsFourWhilePlayingAndTwoOnceDone) {
  const TimelineCase cases[] = {
      {"one second once", kSkFormat8Mono, 11025, 11025, 1, 990, 1010},
      {"three passes", kSkFormat8Mono, 11025, 11025, 3, 2990, 3010},
      {"forever", kSkFormat8Mono, 11025, 11025, 0, 10000, 0},
      {"resampled down", kSkFormat8Mono, 22050, 22050, 1, 990, 1010},
      {"resampled up", kSkFormat8Mono, 8000, 8000, 1, 990, 1010},
      {"16-bit stereo", kSkFormat16Stereo, 11025, 11025, 1, 990, 1010},
      {"half a second twice", kSkFormat16Mono, 11025, 5512, 2, 990, 1010},
  };
  auto run = [this](const TimelineCase& c, bool capture) {
    host_reset();
    start(11025, true);
    host_sound_capture(capture);
    std::vector<uint8_t> data(static_cast<size_t>(c.frames) * frame_bytes(c.format));
    SkSample s = sample(c.format, kSkFlagSigned, data.data(), static_cast<uint32_t>(data.size()), c.rate, c.loops);
    SK_start_sample(s);
    EXPECT_EQ(SK_sample_status(s), kSkSamplePlaying);
    advance_to(c.playing_ms * kMs);
    EXPECT_EQ(SK_sample_status(s), kSkSamplePlaying);
    if (c.done_ms) {
      advance_to(c.done_ms * kMs);
      EXPECT_EQ(SK_sample_status(s), kSkSampleDone);
    } else {
      SK_end_sample(s);
      EXPECT_EQ(SK_sample_status(s), kSkSampleDone);
    }
  };
  // Captured or not, the mixer keeps the same time.
  for (bool capture : {false, true}) {
    for (const TimelineCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (capture ? ", captured" : ""));
      run(c, capture);
    }
  }
}

TEST_F(SoundKit, OneShotIsDoneOnTheOutputFrameThatEndsIt) {
  start(11025, false);
  std::vector<uint8_t> data(100, 0x80);
  SkSample s = sample(kSkFormat8Mono, 0, data.data(), 100, 11025);
  SK_start_sample(s);
  advance_to(frame_time(100, 11025) - 1);
  EXPECT_EQ(SK_sample_status(s), kSkSamplePlaying);
  advance_to(frame_time(100, 11025));
  EXPECT_EQ(SK_sample_status(s), kSkSampleDone);
}

TEST_F(SoundKit, StartWithoutDataIsDoneAtOnce) {
  start(11025, false);
  uint8_t one = 0;
  SkSample s = sample(kSkFormat16Mono, kSkFlagSigned, nullptr, 1000, 11025);
  SK_start_sample(s);
  EXPECT_EQ(SK_sample_status(s), kSkSampleDone);
  SK_set_sample_address(s, &one, 1);  // less than one 16-bit frame
  SK_start_sample(s);
  EXPECT_EQ(SK_sample_status(s), kSkSampleDone);
}

TEST_F(SoundKit, LoopCountSetWhilePlayingCountsFromThePassUnderWay) {
  start(11025, false);
  std::vector<uint8_t> data(1103, 0x80);  // about 0.1 s
  SkSample s = sample(kSkFormat8Mono, 0, data.data(), 1103, 11025, 0);
  SK_start_sample(s);
  advance_to(1000 * kMs);  // frame 11025, in the 10th pass
  SK_set_sample_loop_count(s, 1);
  advance_to(frame_time(11030, 11025) - 1);  // the 10th pass ends at frame 11030
  EXPECT_EQ(SK_sample_status(s), kSkSamplePlaying);
  advance_to(frame_time(11030, 11025));
  EXPECT_EQ(SK_sample_status(s), kSkSampleDone);
}

// --- decoding, volume, pan -----------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  int32_t format;
  uint32_t flags;
  std::vector<uint8_t> data;
  bool stereo_out;
  std::vector<int16_t> expected;  // frames x output channels
};

TEST_F(SoundKit, EachFormatDecodesToSixteenBitOutput) {
  const DecodeCase cases[] = {
      {"8-bit unsigned", kSkFormat8Mono, 0, {0x80, 0xFF, 0x00, 0xC0}, false, {0, 32512, -32768, 16384}},
      {"8-bit signed", kSkFormat8Mono, kSkFlagSigned, {0x00, 0x7F, 0x80, 0x40}, false, {0, 32512, -32768, 16384}},
      {"16-bit signed", kSkFormat16Mono, kSkFlagSigned, {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12}, false,
       {0, 32767, -32768, 0x1234}},
      {"16-bit unsigned", kSkFormat16Mono, 0, {0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x34, 0x92}, false,
       {0, 32767, -32768, 0x1234}},
      {"8-bit stereo on mono output", kSkFormat8Stereo, 0, {0xFF, 0x00, 0xC0, 0xC0}, false, {-128, 16384}},
      {"8-bit stereo", kSkFormat8Stereo, 0, {0xFF, 0x00, 0xC0, 0x40}, true, {32512, -32768, 16384, -16384}},
      {"16-bit stereo", kSkFormat16Stereo, kSkFlagSigned, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x40, 0x00, 0xC0}, true,
       {1, -1, 16384, -16384}},
      {"mono on stereo output", kSkFormat8Mono, kSkFlagSigned, {0x40, 0xC0}, true, {16384, 16384, -16384, -16384}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_reset();
    start(11025, c.stereo_out);
    SkSample s = sample(c.format, c.flags, c.data.data(), static_cast<uint32_t>(c.data.size()), 11025);
    int32_t channels = c.stereo_out ? 2 : 1;
    uint64_t frames = c.expected.size() / static_cast<size_t>(channels);
    std::vector<int16_t> out = play_captured(s, frames + 2, 11025, channels);
    std::vector<int16_t> want = c.expected;
    want.resize(out.size(), 0);  // silence after the end
    EXPECT_EQ(out, want);
  }
}

TEST_F(SoundKit, LinearInterpolationResamplesToTheOutputRate) {
  start(22050, false);
  const uint8_t data[] = {0x00, 0x40, 0xC0};  // signed: 0, 16384, -16384
  SkSample s = sample(kSkFormat8Mono, kSkFlagSigned, data, 3, 11025);
  std::vector<int16_t> out = play_captured(s, 8, 22050, 1);
  // Half steps between neighbours; the last frame is held to the end.
  EXPECT_EQ(out, (std::vector<int16_t>{0, 8192, 16384, 0, -16384, -16384, 0, 0}));
}

struct LevelCase {
  const char* name;
  int32_t volume;
  int32_t pan;
  int32_t master;
  int16_t left;
  int16_t right;
};

TEST_F(SoundKit, VolumePanAndMasterVolumeSetTheChannelLevels) {
  // A constant 16384 at full level; gains are Q16 of volume x master / 127^2.
  const LevelCase cases[] = {
      {"centre", 127, 64, 127, 16384, 16384},
      {"hard left", 127, 0, 127, 16384, 0},
      {"hard right", 127, 127, 127, 0, 16384},
      {"half way to the left", 127, 32, 127, 16384, 8192},
      {"volume 0", 0, 64, 127, 0, 0},
      {"master 0", 127, 64, 0, 0, 0},
      {"volume 64", 64, 64, 127, 8256, 8256},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_reset();
    start(11025, true);
    std::vector<uint8_t> data(50, 0xC0);
    SkSample s = sample(kSkFormat8Mono, 0, data.data(), 50, 11025);
    SK_set_sample_volume(s, c.volume);
    SK_set_sample_pan(s, c.pan);
    SK_set_digital_master_volume(driver, c.master);
    std::vector<int16_t> out = play_captured(s, 40, 11025, 2);
    for (size_t i = 0; i < out.size(); i += 2) {
      ASSERT_EQ(out[i], c.left) << "frame " << i / 2;
      ASSERT_EQ(out[i + 1], c.right) << "frame " << i / 2;
    }
  }
}

TEST_F(SoundKit, VoicesAddAndTheSumSaturates) {
  start(11025, false);
  std::vector<uint8_t> loud(20, 0xF0);   // 28672
  std::vector<uint8_t> quiet(20, 0x88);  // 2048
  SkSample a = sample(kSkFormat8Mono, 0, loud.data(), 20, 11025);
  SkSample b = sample(kSkFormat8Mono, 0, quiet.data(), 20, 11025);
  SkSample c = sample(kSkFormat8Mono, 0, loud.data(), 20, 11025);
  host_sound_capture(true);
  SK_start_sample(a);
  SK_start_sample(b);
  advance_to(frame_time(10, 11025));
  SK_start_sample(c);
  advance_to(frame_time(20, 11025));
  std::vector<int16_t> out = host_sound_take();
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[0], 28672 + 2048);
  EXPECT_EQ(out[19], 32767);
}

// --- double-buffered streams ---------------------------------------------------------------------

TEST_F(SoundKit, StreamHalvesFollowTheDoubleBufferStateTable) {
  start(11025, false);
  // Four halves of 110 frames (just under 10 ms each), each one level.
  std::vector<uint8_t> a(110, 0x90), b(110, 0xA0), c(110, 0xB0), d(110, 0xC0);
  SkSample s = SK_allocate_sample_handle(driver);
  SK_set_sample_playback_rate(s, 11025);
  host_sound_capture(true);

  struct Step {
    const char* what;
    int32_t load_half;  // -1: no load
    const std::vector<uint8_t>* data;
    uint32_t bytes;
    uint64_t at_frames;  // then move time to this many output frames
    int32_t ready;
    int32_t status;
  };
  const Step steps[] = {
      {"initialised", -1, nullptr, 0, 0, 0, kSkSampleDone},
      {"first load starts it at once", 0, &a, 110, 0, 1, kSkSamplePlaying},
      {"second half queued", 1, &b, 110, 0, -1, kSkSamplePlaying},
      {"load into a queued half is ignored", 1, &c, 110, 0, -1, kSkSamplePlaying},
      {"half 0 played", -1, nullptr, 0, 110, 0, kSkSamplePlaying},
      {"half 0 refilled", 0, &c, 110, 110, -1, kSkSamplePlaying},
      {"half 1 played", -1, nullptr, 0, 220, 1, kSkSamplePlaying},
      {"length 0 ends the stream", 1, nullptr, 0, 220, -1, kSkSamplePlaying},
      {"ending stream takes no load", 1, &d, 110, 220, -1, kSkSamplePlaying},
      {"last half played", -1, nullptr, 0, 330, 1, kSkSampleDone},
      {"load restarts a done stream", 1, &d, 110, 330, 0, kSkSamplePlaying},
      {"ran dry", -1, nullptr, 0, 440, 0, kSkSampleDone},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    if (st.load_half >= 0) SK_load_sample_buffer(s, st.load_half, st.data ? st.data->data() : nullptr, st.bytes);
    advance_to(frame_time(st.at_frames, 11025));
    EXPECT_EQ(SK_sample_buffer_ready(s), st.ready);
    EXPECT_EQ(SK_sample_status(s), st.status);
  }
  // The halves played in load order without a gap: a, b, c, then d.
  std::vector<int16_t> out = host_sound_take();
  ASSERT_EQ(out.size(), 440u);
  const int16_t levels[] = {4096, 8192, 12288, 16384};
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], levels[i / 110]) << "frame " << i;
}

TEST_F(SoundKit, EndingAStreamHandsBothHalvesBack) {
  start(11025, false);
  std::vector<uint8_t> a(1000, 0x90);
  SkSample s = SK_allocate_sample_handle(driver);
  SK_load_sample_buffer(s, 0, a.data(), 1000);
  SK_load_sample_buffer(s, 1, a.data(), 1000);
  EXPECT_EQ(SK_sample_buffer_ready(s), -1);
  SK_end_sample(s);
  EXPECT_EQ(SK_sample_status(s), kSkSampleDone);
  EXPECT_EQ(SK_sample_buffer_ready(s), 0);
  SK_load_sample_buffer(s, 0, a.data(), 1000);
  EXPECT_EQ(SK_sample_status(s), kSkSamplePlaying);
  SK_load_sample_buffer(s, 2, a.data(), 1000);  // no such half
  SK_load_sample_buffer(s, 1, nullptr, 1000);   // no data
  EXPECT_EQ(SK_sample_buffer_ready(s), 1);
}

TEST_F(SoundKit, MinimumBufferIsAnEighthOfASecondInWholeWords) {
  start(11025, false);
  struct {
    int32_t rate;
    int32_t format;
    uint32_t bytes;
  } const cases[] = {
      {11025, kSkFormat8Mono, 1380}, {22050, kSkFormat16Stereo, 11028}, {8000, kSkFormat16Mono, 2000},
      {0, kSkFormat8Mono, 4},        {44100, kSkFormat8Stereo, 11028},
  };
  for (const auto& c : cases) EXPECT_EQ(SK_minimum_sample_buffer_size(driver, c.rate, c.format), c.bytes) << c.rate;
  EXPECT_EQ(SK_minimum_sample_buffer_size(-1, 11025, 0), 0u);
}

// --- locked memory --------------------------------------------------------------------------------

TEST_F(SoundKit, UnlockingMemoryFirstEndsTheSamplesReadingIt) {
  start(11025, false);
  auto* data = static_cast<uint8_t*>(SK_alloc_locked(1000));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[999], 0) << "locked blocks start zeroed";
  uint8_t other[16] = {};
  SkSample s = sample(kSkFormat8Mono, 0, data, 1000, 11025, 0);
  SK_start_sample(s);
  EXPECT_EQ(SK_unlock_range(other, sizeof other), 1);
  EXPECT_EQ(SK_unlock_range(data + 1000, 10), 1);  // just past the end
  EXPECT_EQ(SK_sample_status(s), kSkSamplePlaying);
  EXPECT_EQ(SK_unlock_range(data + 500, 1), 1);
  EXPECT_EQ(SK_sample_status(s), kSkSampleDone);
  SK_start_sample(s);
  EXPECT_EQ(SK_sample_status(s), kSkSampleDone) << "the data was forgotten";
  SK_free_locked(data);

  // A queued stream half in a freed block ends the stream as well.
  auto* block = static_cast<uint8_t*>(SK_alloc_locked(2000));
  std::vector<uint8_t> first(500, 0x90);
  SkSample t = SK_allocate_sample_handle(driver);
  SK_load_sample_buffer(t, 0, first.data(), 500);
  SK_load_sample_buffer(t, 1, block, 2000);
  SK_free_locked(block);
  EXPECT_EQ(SK_sample_status(t), kSkSampleDone);
  EXPECT_EQ(SK_sample_buffer_ready(t), 0);

  // Memory given up through the layer's own unlock.
  std::vector<uint8_t> heap(300, 0x90);
  SK_set_sample_address(s, heap.data(), 300);
  SK_start_sample(s);
  host_sound_memory_released(heap.data() + 299, 1);
  EXPECT_EQ(SK_sample_status(s), kSkSampleDone);

  SK_free_locked(nullptr);
  SK_free_locked(other);  // not the kit's: ignored
}

// --- timers ------------------------------------------------------------------------------------------

std::vector<intptr_t> g_calls;
void record(intptr_t user) { g_calls.push_back(user); }
int count(intptr_t user) {
  int n = 0;
  for (intptr_t c : g_calls) n += c == user;
  return n;
}

struct SoundKitTimers : SoundKit {
  void SetUp() override {
    SoundKit::SetUp();
    g_calls.clear();
    SK_startup();
  }
  static SkTimer timer(uint32_t hz, intptr_t user) {
    SkTimer t = SK_register_timer(record);
    EXPECT_GE(t, 0);
    SK_set_timer_user(t, user);
    SK_set_timer_frequency(t, hz);
    SK_start_timer(t);
    return t;
  }
};

TEST_F(SoundKitTimers, SixteenTimersAndNoMore) {
  std::vector<SkTimer> timers;
  for (int i = 0; i < kSkTimerSlots; ++i) {
    SkTimer t = SK_register_timer(record);
    ASSERT_GE(t, 0) << i;
    timers.push_back(t);
  }
  EXPECT_EQ(SK_register_timer(record), -1);
  SK_release_timer_handle(timers[5]);
  EXPECT_EQ(SK_register_timer(record), timers[5]);
}

TEST_F(SoundKitTimers, TimersCallAtTheirExactRateInVirtualTime) {
  SkTimer a = timer(200, 1);
  SkTimer b = timer(1000, 2);
  timer(3, 3);
  host_headless_advance(kSec);
  EXPECT_EQ(count(1), 200);
  EXPECT_EQ(count(2), 1000);
  EXPECT_EQ(count(3), 3);
  SK_stop_timer(b);
  host_headless_advance(kSec);
  EXPECT_EQ(count(1), 400);
  EXPECT_EQ(count(2), 1000) << "stopped";
  SK_start_timer(b);
  host_headless_advance(10 * kMs);
  EXPECT_EQ(count(2), 1010);
  EXPECT_EQ(count(1), 402);
  SK_release_timer_handle(a);
  host_headless_advance(kSec);
  EXPECT_EQ(count(1), 402) << "released";
}

TEST_F(SoundKitTimers, TicksMissedInAStallAreCaughtUpToOneSecond) {
  timer(200, 1);
  host_cli();
  host_headless_advance(50 * kMs);
  EXPECT_EQ(count(1), 0);
  host_sti();
  EXPECT_EQ(count(1), 10);
  host_cli();
  host_headless_advance(3 * kSec);
  host_sti();
  EXPECT_EQ(count(1), 10 + 200) << "only the last second's worth";
  host_headless_advance(5 * kMs);
  EXPECT_EQ(count(1), 211);
}

TEST_F(SoundKitTimers, TimerWithoutFrequencyDoesNotStart) {
  SkTimer t = SK_register_timer(record);
  SK_start_timer(t);
  SK_set_timer_frequency(t, 0);
  host_headless_advance(kSec);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(SK_interrupt_divisor(), 65536u);
}

TEST_F(SoundKitTimers, InterruptDivisorFollowsTheFastestRunningTimer) {
  EXPECT_EQ(SK_interrupt_divisor(), 65536u);
  timer(200, 1);
  EXPECT_EQ(SK_interrupt_divisor(), 5965u);
  SkTimer fast = timer(1000, 2);
  EXPECT_EQ(SK_interrupt_divisor(), 1193u);
  SK_stop_timer(fast);
  EXPECT_EQ(SK_interrupt_divisor(), 5965u);
}

uint16_t chip_count() {
  outp(0x43, 0x00);  // latch channel 0
  uint8_t lo = inp(0x40);
  uint8_t hi = inp(0x40);
  return static_cast<uint16_t>(lo | hi << 8);
}

TEST_F(SoundKitTimers, TimerChipCountsInPhaseWithTheTicks) {
  timer(200, 1);
  host_headless_advance(2500 * 1000);  // half way through the first tick
  uint16_t mid = chip_count();
  EXPECT_GT(mid, 2900);
  EXPECT_LT(mid, 3060);
  // The program writes the count again (as the video clock does): the next
  // tick comes one period after the write.
  outp(0x43, 0x34);
  outp(0x40, 5965 & 0xFF);
  outp(0x40, 5965 >> 8);
  advance_to(5 * kMs);
  EXPECT_EQ(count(1), 0);
  advance_to(7500 * 1000);
  EXPECT_EQ(count(1), 1);
  EXPECT_GT(chip_count(), 5900) << "a new period begins with the tick";
}

TEST_F(SoundKitTimers, ShutdownReleasesEveryTimer) {
  timer(200, 1);
  SK_shutdown();
  host_headless_advance(kSec);
  EXPECT_TRUE(g_calls.empty());
  SK_startup();
  for (int i = 0; i < kSkTimerSlots; ++i) EXPECT_GE(SK_register_timer(record), 0);
}

// A timer callback may call the kit: it runs at an interrupt point, outside
// the kit's lock.
SkSample g_polled = nullptr;
int g_seen_playing = 0;
void poll_status(intptr_t) { g_seen_playing += SK_sample_status(g_polled) == kSkSamplePlaying; }

TEST_F(SoundKit, TimerCallbacksMayCallTheKit) {
  start(11025, false);
  std::vector<uint8_t> data(5513, 0x80);  // half a second
  g_polled = sample(kSkFormat8Mono, 0, data.data(), 5513, 11025);
  g_seen_playing = 0;
  SkTimer t = SK_register_timer(poll_status);
  SK_set_timer_frequency(t, 200);
  SK_start_sample(g_polled);
  SK_start_timer(t);
  host_headless_advance(kSec);
  EXPECT_EQ(g_seen_playing, 100) << "ticks at 5, 10, ... 500 ms see it playing; it ends at 500.05 ms";
}

// --- an audio device ----------------------------------------------------------------------------------

// The SDL back-end's audio device on SDL's dummy drivers: the kit opens it
// through the back-end's table and its callback runs the mixer, so a sample
// plays to its end in real time.
TEST_F(SoundKit, AudioDeviceCallbackPlaysSamplesToTheirEnd) {
  setenv("THALWICK_HOST", "sdl", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  host_reset();
  struct Restore {
    ~Restore() {
      setenv("THALWICK_HOST", "headless", 1);
      unsetenv("SDL_VIDEODRIVER");
      unsetenv("SDL_AUDIODRIVER");
      host_reset();
    }
  } restore;
  if (!host_sdl_active()) GTEST_SKIP() << "built without SDL2";
  start(11025, true);
  ASSERT_TRUE(host_sound_format().device);
  std::vector<uint8_t> data(1103, 0xC0);  // 0.1 s
  SkSample s = sample(kSkFormat8Mono, 0, data.data(), 1103, 11025);
  SK_start_sample(s);
  EXPECT_EQ(SK_sample_status(s), kSkSamplePlaying);
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (SK_sample_status(s) == kSkSamplePlaying && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(SK_sample_status(s), kSkSampleDone);
  SK_uninstall_DIG_driver(driver);
  EXPECT_FALSE(host_sound_format().device);

  // Under the "never" policy the same back-end's device stays closed.
  host_sound_device_policy(HOST_SOUND_DEVICE_NEVER);
  driver = SK_install_DIG_driver_file("HOST.DIG", nullptr);
  ASSERT_NE(driver, 0) << SK_last_error();
  EXPECT_FALSE(host_sound_format().device);
}

}  // namespace
