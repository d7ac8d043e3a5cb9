// The game's videos played by the game on the real player: the intro chain,
// skipping, the closing video's mode, timing by sound and by the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/core/display.h"
#include "game/core/game_frame.h"
#include "game/core/screen_state.h"
#include "game/core/startup.h"
#include "game/core/video_state.h"
#include "platform/platform.h"
#include "tests/support/game_fixture.h"
#include "tools/writers/smk_writer.h"
#include "video/smk_player.h"

namespace {

constexpr uint64_t kMs = 1000 * 1000;
constexpr uint16_t kSpace = 0x39;

// The picture a frame of the writer's reference shows, as the visible page's
// RGB: each index through the frame's palette, 6-bit components widened to
// 8 bits (v << 2 | v >> 4).
std::vector<uint8_t> reference_rgb(const SmkEncoded& e, uint32_t frame, uint32_t width) {
  const uint32_t height = e.output_height;
  const std::vector<uint8_t> ppm = smk_ppm_bytes(e.pictures[frame].data(), width, height, e.palettes[frame].data());
  const size_t body = static_cast<size_t>(width) * height * 3;
  return std::vector<uint8_t>(ppm.end() - static_cast<std::ptrdiff_t>(body), ppm.end());
}

// One pass of the main loop without the host's end of pass, so that what
// the pass showed can be looked at before time moves on.
void pass_only() { main_loop_pass(); }

SmkEncoded game_video(const char* name) { return smk_encode(smk_game_video(name)); }

std::vector<uint8_t> visible_rgb(int32_t* w, int32_t* h) {
  HostPicture pic;
  EXPECT_TRUE(host_capture(&pic));
  *w = pic.width;
  *h = pic.height;
  return pic.rgb;
}

class VideoPlay : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    write_videos_ = true;
  }
  // Ends what runs now and enters the state `next` as the game does.
  void play(int32_t next) {
    state_leave();
    state_set(next);
    state_init(screen_info.window_x, screen_info.window_y, screen_info.width, screen_info.height);
  }
  // A key pressed and released; the pass after it reads the key.
  void skip() {
    press_key(kSpace);
    pass_only();
    host_end_of_pass();
  }
};

// Pass k of a video shows its frame k - 1 (the first frame without a wait,
// each later one when due; a skip's pass shows the next video's first frame); the CRCs are of the visible page through the DAC.
TEST_F(VideoPlay, IntroGoldensAndTheReferencePictures) {
  ASSERT_EQ(start(), -1);
  ASSERT_EQ(session.screen_state, kStateVideo);
  ASSERT_EQ(video_state.end, intro_publisher_done) << "MORDAX.SMK plays first";
  run_passes(3);
  skip();
  ASSERT_EQ(video_state.end, intro_logo_done) << "LOGO.SMK plays";
  const SmkEncoded logo = game_video("LOGO.SMK");
  ASSERT_EQ(logo.output_height, 200u);
  uint32_t crcs[3] = {};
  const int32_t at[3] = {1, 9, 20};  // passes into LOGO.SMK
  int32_t passes = 1;  // the pass that read the key showed the first frame
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(at[i]);
    run_passes(at[i] - passes);
    passes = at[i];
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> rgb = visible_rgb(&w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    EXPECT_TRUE(rgb == reference_rgb(logo, static_cast<uint32_t>(at[i] - 1), 320))
        << "the page shows the writer's frame " << at[i] - 1;
    crcs[i] = host_capture_crc();
    EXPECT_EQ(crcs[i], host_crc32(rgb.data(), rgb.size()));
  }
  skip();
  ASSERT_EQ(video_state.end, intro_title_done) << "THALWIK.SMK plays";
  run_passes(11);
  {
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> rgb = visible_rgb(&w, &h);
    EXPECT_TRUE(rgb == reference_rgb(game_video("THALWIK.SMK"), 11, 320));
  }
  skip();
  EXPECT_NE(session.screen_state, kStateVideo);
  EXPECT_EQ(video_state.video, nullptr);
  run_passes(5);
  const uint32_t after = host_capture_crc();
  // Goldens: the three equal the CRCs of the writer's reference pictures
  // through their palette (checked above); the last is the level's loading
  // screen after the chain.
  EXPECT_EQ(crcs[0], 0xb040ca8eu);
  EXPECT_EQ(crcs[1], 0x89928358u);
  EXPECT_EQ(crcs[2], 0xd6661415u);
  EXPECT_EQ(after, 0x06d83448u);
}

TEST_F(VideoPlay, AKeySkipsEachVideoOnce) {
  ASSERT_EQ(start(), -1);
  const VideoEndCallback chain[] = {intro_publisher_done, intro_logo_done, intro_title_done};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(session.screen_state, kStateVideo);
    ASSERT_EQ(video_state.end, chain[i]);
    run_passes(2);
    const int32_t frame = video_state.frame;
    ASSERT_GE(frame, 3) << "two frames shown";
    key_down(kSpace);
    pass_only();
    host_end_of_pass();
    if (i < 2) {
      EXPECT_EQ(video_state.end, chain[i + 1]) << "the next video";
      EXPECT_EQ(video_state.frame, 2) << "from its first frame, shown in the same pass";
    }
    key_up(kSpace);
    run_passes(1);
    if (i < 2) {
      EXPECT_EQ(video_state.end, chain[i + 1]) << "the release skips nothing";
      EXPECT_EQ(video_state.frame, 3);
    }
  }
  EXPECT_NE(session.screen_state, kStateVideo) << "the level follows the intro";
  EXPECT_EQ(video_state.video, nullptr);
}

TEST_F(VideoPlay, TheClosingVideoPlaysAt640x480AndTheModeComesBack) {
  ASSERT_EQ(start(), -1);
  for (int32_t i = 0; i < 3; ++i) skip();
  ASSERT_NE(session.screen_state, kStateVideo);
  run_passes(2);
  const int32_t width = screen_info.width, height = screen_info.height;
  ASSERT_NE(height, 480);
  play(play_closing_video());
  ASSERT_EQ(session.screen_state, kStateVideo);
  EXPECT_EQ(screen_info.width, 640);
  EXPECT_EQ(screen_info.height, 480);
  ASSERT_NE(video_state.video, nullptr);
  EXPECT_EQ(video_state.video->header.height, 480u) << "stored 240 lines, shown doubled";
  const SmkEncoded text = game_video("TEXT.SMK");
  ASSERT_EQ(text.output_height, 480u);
  run_passes(10);
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> rgb = visible_rgb(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  EXPECT_TRUE(rgb == reference_rgb(text, 9, 640));
  for (int32_t y = 0; y < 480; y += 2)  // each stored line shows twice
    ASSERT_TRUE(std::equal(rgb.begin() + y * 640 * 3, rgb.begin() + (y + 1) * 640 * 3, rgb.begin() + (y + 1) * 640 * 3))
        << y;
  skip();
  EXPECT_EQ(session.quit, 1) << "the closing video's end quits";
  EXPECT_EQ(video_state.video, nullptr);
  EXPECT_EQ(screen_info.width, width);
  EXPECT_EQ(screen_info.height, height);
  const HostPage page = host_visible_page();
  EXPECT_EQ(page.width, width);
  EXPECT_EQ(page.height, height);
}

TEST_F(VideoPlay, WithoutSoundTheClockTimesTheFrames) {
  ASSERT_EQ(start({"-nosound"}), -1);
  ASSERT_EQ(session.sound_on, 0);
  SmkHandle* v = video_state.video;
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->master, -1) << "no track opened";
  std::vector<uint64_t> shown;
  for (int32_t i = 0; i < 30; ++i) {
    pass_only();
    shown.push_back(host_time_ns());
    host_end_of_pass();
  }
  // A frame is due a period (66 ms) after the last one was released; the wait
  // ends on the next tick of the player's millisecond clock (200 Hz: 5 ms).
  // The first period runs from the first wait, a pass after the first frame.
  for (size_t i = 1; i < shown.size(); ++i) {
    const uint64_t gap = shown[i] - shown[i - 1];
    EXPECT_GE(gap, 66 * kMs) << i;
    EXPECT_LE(gap, (i == 1 ? 71 * kMs + 1000 * kMs / 60 + 1 : 71 * kMs)) << i;
  }
}

// A 10-s video of 100 frames at 100 ms with 8-bit mono sound at 22050 Hz:
// 2205 bytes a frame, and `lead` bytes more in the first frame (sound fed
// ahead, so that the ring never runs dry); each picture differs from the one
// before.
constexpr uint32_t kTenFrames = 100;
constexpr uint32_t kTenBytes = 2205;

SmkVideoSource ten_seconds(uint32_t lead) {
  SmkVideoSource v;
  v.width = 320;
  v.height = 200;
  v.frame_rate = 100;
  SmkPalette pal{};
  for (uint32_t i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = static_cast<uint8_t>(i / 4);
  v.tracks[0].present = true;
  v.tracks[0].rate = 22050;
  for (uint32_t f = 0; f < kTenFrames; ++f) {
    std::vector<uint8_t> px(320 * 200, 10);
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) px[(40 + y) * 320 + 3 * f + x] = static_cast<uint8_t>(200 + f % 40);
    v.pictures.push_back(px);
    v.palettes.push_back(pal);
    v.tracks[0].pcm.push_back(std::vector<uint8_t>(kTenBytes + (f == 0 ? lead : 0), static_cast<uint8_t>(128 + f % 20)));
  }
  return v;
}

class VideoSound : public VideoPlay {
 protected:
  // Starts the game with sound, ends the intro and plays the 10-s video with
  // `lead` bytes of sound ahead in its first frame. Per frame: the bytes
  // played once the pass that handled it is over (nothing moves the clock
  // after the frame's decode in a pass) and whether its picture was skipped.
  void run(uint32_t lead, uint64_t frame_cost) {
    ASSERT_EQ(start({}), -1);
    ASSERT_EQ(session.sound_on, 1);
    const SmkEncoded e = smk_encode(ten_seconds(lead));
    write_file("video/english/TEN.SMK", std::string(e.file.begin(), e.file.end()));
    for (int32_t i = 0; i < 3; ++i) skip();
    host_headless_frame_cost(frame_cost);
    play(video_play("TEN.SMK", intro_title_done, 200, 1));
    SmkHandle* v = video_state.video;
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->master, 0);
    start_ns_ = host_time_ns();
    for (uint32_t k = 0; k < kTenFrames; ++k) {
      ASSERT_EQ(video_state.video, v);
      ASSERT_EQ(v->current_frame, k);
      const uint32_t skipped = v->frames_skipped;
      pass_only();
      if (!video_state.video) break;  // the last frame ended the video
      played_.push_back(smk_sound_hooks.play_position(v->tracks[0]));
      skipped_.push_back(v->frames_skipped != skipped);
      host_end_of_pass();
    }
    end_ns_ = host_time_ns();
    EXPECT_EQ(video_state.video, nullptr) << "the video is over after its 100 frames";
    EXPECT_EQ(played_.size(), kTenFrames - 1);
  }
  std::vector<uint64_t> played_;
  std::vector<bool> skipped_;
  uint64_t start_ns_ = 0, end_ns_ = 0;
};

TEST_F(VideoSound, EachFrameShowsWithinAPeriodOfItsSound) {
  run(22050, 1000 * kMs / 60);
  for (uint32_t k = 0; k < played_.size(); ++k) {
    SCOPED_TRACE(k);
    const int64_t off = static_cast<int64_t>(played_[k]) - static_cast<int64_t>(k * kTenBytes);
    EXPECT_LE(off < 0 ? -off : off, static_cast<int64_t>(kTenBytes));
    EXPECT_FALSE(skipped_[k]);
  }
  EXPECT_LE(end_ns_ - start_ns_, 10500 * kMs);
}

// 210 ms a pass (no sound position falls on a threshold) against 100 ms a frame, with a second of sound ahead: a
// frame's picture is skipped when, at its turn, half a second of sound
// beyond the frame's own sound has played; the sound stays with the frames fed.
TEST_F(VideoSound, SlowPassesSkipFramesWhoseSoundIsHalfASecondAhead) {
  constexpr uint32_t kLead = 22050, kHalfSecond = 11025;
  run(kLead, 210 * kMs);
  uint32_t skips = 0;
  for (uint32_t k = 0; k < played_.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(skipped_[k], played_[k] >= kHalfSecond + uint64_t{k + 1} * kTenBytes) << played_[k];
    skips += skipped_[k];
    // Never more played than fed: the lead and the frames so far.
    EXPECT_LE(played_[k], kLead + uint64_t{k + 1} * kTenBytes);
  }
  EXPECT_GT(skips, kTenFrames / 2);
}

}  // namespace
