// Two processes on loopback: this test is the client; it starts the test
// binary again as the host (PeerProcessChild.Host, run only when the
// environment names the port offset). Both go through the lobby, the start
// handshake and 600 frames of play. Every process runs on the real clock
// (the transport's waits must follow the other process), and the loops here
// are bounded by it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "game/core/camera_modes.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "game/objects/player.h"
#include "platform/dos.h"
#include "platform/ipx.h"
#include "platform/platform.h"
#include "tests/support/net_peer.h"
#include "tests/support/net_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Strictly less than, so a limit of 0 is over at once. The steady clock keeps a change of the
// system time from stretching or cutting a wait.
bool within(Clock::time_point start, double seconds) {
  return std::chrono::duration<double>(Clock::now() - start).count() < seconds;
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }

// Dispatches while keep_going() holds, for at most `seconds` from start.
template <class F>
void dispatch_while(Clock::time_point start, double seconds, F keep_going) {
  // Running out of time is not reported here: the loop just ends. Callers have to assert the state
  // they waited for.
  while (within(start, seconds) && keep_going()) {
    host_poll();
    net_messages_dispatch();
    pause_briefly();
  }
}

// Builds the message in a 32-byte stack buffer, so header and body together must fit in that; the
// bodies passed here are 1 or 4 bytes. net_message_header_write moves off past the header, and the
// body is copied there.
void broadcast_header(int32_t type, int32_t arg0, const uint8_t* body, int32_t body_length) {
  uint8_t buffer[32];
  int32_t off = 0;
  net_message_header_write(type, arg0, 0, buffer, &off);
  std::memcpy(buffer + off, body, static_cast<size_t>(body_length));
  off += body_length;
  // The total is known only once the body is in, so the length is written over the header's first
  // two bytes, low byte first. The high byte can be 0 because a message here is at most 32 bytes.
  buffer[0] = static_cast<uint8_t>(off);
  buffer[1] = 0;
  ipx_broadcast(buffer, off);
}

struct Trace {
  std::string states;
  // Adds the current state only if it differs from the last one written, so a repeated call
  // changes nothing. With "4 -> 8", state 8 leaves the text alone and state 16 gives "4 -> 8 ->
  // 16". Without a space in the text, rfind gives npos, and npos + 1 wraps to 0, so the whole
  // string is compared.
  void note() {
    std::string s = std::to_string(net_lobby_state);
    if (states.empty() || states.substr(states.rfind(' ') + 1) != s) states += (states.empty() ? "" : " -> ") + s;
  }
};

// 600 frames; the longest one on the wall clock in ms.
double play_frames() {
  double longest = 0.0;
  for (int32_t frame = 0; frame < 600; ++frame) {
    auto a = Clock::now();
    // Only this call is timed. The clock step and the pause below stay out of the longest frame.
    net_frame_update();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    host_headless_advance(1000000000ull / 12);
    pause_briefly();
  }
  return longest;
}

// The flag is set in the constructor, before gtest calls SetUp or a test body calls start. The
// alias below is the same fixture under a second suite name, which lets the child's filter pick
// its test alone.
struct PeerProcess : NetTest {
  PeerProcess() { real_time_ = true; }
};
using PeerProcessChild = PeerProcess;

TEST_F(PeerProcessChild, Host) {
  const char* offset = std::getenv("THALWICK_NET_CHILD_OFFSET");
  if (!offset) GTEST_SKIP() << "run by PeerProcess";
  host_ipx_port_offset(std::atoi(offset));
  start(true, 1, kLobbyOpened, 0);
  net_connected_mask = 1;
  player_names_reset();
  player_name_set(0, "HOSTPILOT");
  Trace t;
  t.note();
  net_lobby_state = kLobbyHost;
  t.note();
  auto start_time = Clock::now();
  // Waits for the name as well as the count, since a count of 2 alone would not show that GUEST's
  // name is stored, and the names are sent on to the client below.
  dispatch_while(start_time, kNetProcessDeadline,
                 [&] { return !(session.player_count == 2 && std::strcmp(player_names[1], "GUEST") == 0); });
  ASSERT_EQ(session.player_count, 2) << "the host waited " << kNetProcessDeadline << " s for GUEST's join";
  net_lobby_state = kLobbyStarting;
  t.note();
  // The player count as four bytes, low byte first.
  uint8_t count[4] = {2, 0, 0, 0};
  broadcast_header(kNetGameStarting, 0, count, 4);
  for (int32_t p = 0; p < session.player_count; ++p) net_player_name_send(p);
  net_message_queue(nullptr, 0, 0);
  net_teams_assign();
  ipx_session_start();
  t.note();
  double longest = play_frames();
  // The client process searches its child's output for this text, so the wording and order must
  // match the string it expects.
  std::printf("[host] lobby states %s; names %s, %s; teams %d/%d, %d/%d; longest frame %.3f ms\n", t.states.c_str(),
              player_names[0], player_names[1], player_pool[0].team, player_pool[0].colour, player_pool[1].team,
              player_pool[1].colour, longest);
  std::fflush(stdout);
}

TEST_F(PeerProcess, TwoProcessesJoinStartAndPlay) {
  // A process that has the variable set is itself a child and must not start another one.
  if (std::getenv("THALWICK_NET_CHILD_OFFSET")) GTEST_SKIP();
  // The distance from the socket number to the UDP base this process uses. The child passes it to
  // host_ipx_port_offset before its own start, so that both meet on the same ports.
  int32_t offset = static_cast<int32_t>(host_ipx_udp_base(ipx_session_socket())) - ipx_session_socket();
  // The parent's process id is written out because popen runs a shell, where /proc/self would not
  // mean this test. Standard error joins the pipe, so the child's output can be shown when a check
  // fails.
  std::string command = "THALWICK_NET_CHILD_OFFSET=" + std::to_string(offset) +
                        " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=PeerProcessChild.Host 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  start(false, 1, kLobbyOpened, 0);
  session.local_player = 0;
  std::memset(ipx_state.nodes, 0, 8 * 6);
  net_connected_mask = 0;
  player_names_reset();
  // The client has no player number yet, so its own name waits in slot 8. After the join it is
  // player 1, and slot 0 holds the host's name.
  player_name_set(8, "GUEST");
  Trace t;
  t.note();
  net_lobby_state = kLobbyJoining;
  t.note();
  auto start_time = Clock::now();
  // A second in the past makes the first request go out at once; later ones follow at least 0.05 s
  // apart. Repeating them matters because the child may not be listening yet.
  auto last_ask = Clock::now() - std::chrono::seconds(1);
  while (within(start_time, kNetProcessDeadline) && net_lobby_state == kLobbyJoining) {
    if (!within(last_ask, 0.05)) {
      uint8_t version = kNetVersion;
      broadcast_header(kNetJoinRequest, 2, &version, 1);
      last_ask = Clock::now();
    }
    host_poll();
    net_messages_dispatch();
    pause_briefly();
  }
  t.note();
  ASSERT_EQ(net_lobby_state, kLobbyJoined) << "asked to join for up to " << kNetProcessDeadline << " s; states "
                                           << t.states;
  // Still counted from the first start_time, so joining and waiting for the start share one
  // deadline.
  dispatch_while(start_time, kNetProcessDeadline, [&] { return net_lobby_state == kLobbyJoined; });
  t.note();
  ASSERT_EQ(net_lobby_state, kLobbyStarting) << "waited for the host's start; states " << t.states;
  // One bit for each player: 1 + 2 for players 0 and 1.
  net_connected_mask = 3;
  alarm(2 * static_cast<unsigned>(kNetProcessDeadline));  // the handshake has no deadline of its own
  ipx_session_start();
  // Cancels the alarm; left pending, its SIGALRM would end the process in the middle of play.
  alarm(0);
  t.note();
  double longest = play_frames();
  std::printf("[client] lobby states %s; names %s, %s; teams %d/%d, %d/%d; one-way delay %.3f; longest frame %.3f ms\n",
              t.states.c_str(), player_names[0], player_names[1], player_pool[0].team, player_pool[0].colour,
              player_pool[1].team, player_pool[1].colour, net_one_way_delay, longest);
  EXPECT_EQ(t.states, "4 -> 8 -> 16 -> 128 -> 512");
  EXPECT_STREQ(player_names[0], "HOSTPILOT");
  EXPECT_EQ(session.local_player, 1);
  EXPECT_EQ(player_pool[1].team, 2);
  std::string out;
  char line[512];
  while (std::fgets(line, sizeof line, child)) out += line;
  // The pipe was read to its end first, so the child is not left blocked on a full pipe while
  // pclose waits for it to exit.
  int status = pclose(child);
  size_t at = out.find("[host]");
  std::printf("%s", at == std::string::npos ? out.c_str() : out.substr(at, out.find('\n', at) - at + 1).c_str());
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[host] lobby states 4 -> 64 -> 128 -> 512; names HOSTPILOT, GUEST; teams 0/0, 2/2"), std::string::npos)
      << out;
}

int32_t removed_calls[8];
// The craft's removal, recorded (the host's time-out calls it with 0).
void record_removal(GameObject* craft, int32_t state) {
  // The pointer difference gives the player number, so craft must be an element of player_pool.
  // Other states are ignored, and the saved handler is not called.
  if (state == 0) ++removed_calls[static_cast<PlayerCraft*>(craft) - player_pool];
}

// A client of the three-process game: ALPHA keeps talking and chats; BRAVO
// stops once a chat line reached it.
TEST_F(PeerProcessChild, Client) {
  const char* offset = std::getenv("THALWICK_NET_CHILD_OFFSET");
  const char* name = std::getenv("THALWICK_NET_CHILD_NAME");
  if (!offset || !name) GTEST_SKIP() << "run by PeerProcess";
  host_ipx_port_offset(std::atoi(offset));
  const bool talker = std::strcmp(name, "ALPHA") == 0;
  start(false, 1, kLobbyJoining, 0);
  session.local_player = 0;
  std::memset(ipx_state.nodes, 0, 8 * 6);
  player_names_reset();
  player_name_set(8, name);
  // Cleared so that text left from before cannot pass for the chat line.
  std::memset(message_top.text, 0, sizeof message_top.text);
  auto start_time = Clock::now();
  auto last_ask = Clock::now() - std::chrono::seconds(1);
  while (within(start_time, kNetProcessDeadline) && net_lobby_state != kLobbyStarting) {
    // Requests stop once the state leaves kLobbyJoining, but the loop goes on dispatching until
    // the host's start arrives.
    if (net_lobby_state == kLobbyJoining && !within(last_ask, 0.05)) {
      uint8_t version = kNetVersion;
      broadcast_header(kNetJoinRequest, 8, &version, 1);
      last_ask = Clock::now();
    }
    host_poll();
    net_messages_dispatch();
    pause_briefly();
  }
  ASSERT_EQ(net_lobby_state, kLobbyStarting) << name << " waited " << kNetProcessDeadline << " s for the start";
  alarm(2 * static_cast<unsigned>(kNetProcessDeadline));
  ipx_session_start();
  alarm(0);
  bool heard = false, echoed = false;
  // Until the host ends the game (or a deadline well past the host's own).
  const auto play_start = Clock::now();
  for (int32_t frame = 0; within(play_start, 3 * kNetProcessDeadline) && net_lobby_state == kLobbyPlaying; ++frame) {
    if (talker) {
      net_player_name_send(session.local_player);  // something every frame: the host's time-out stays away
      if (frame % 20 == 0) net_chat_send(session.local_player, "hello from alpha");
    }
    net_frame_update();
    // Remembered across frames, because a later message may replace the text. The parent expects
    // this to stay false: a sender does not get its own line back.
    echoed = echoed || std::strcmp(message_top.text, "hello from alpha") == 0;
    if (!talker && std::strcmp(message_top.text, "hello from alpha") == 0) {
      heard = true;
      break;  // and stop talking for good
    }
    host_headless_advance(1000000000ull / 12);
    pause_briefly();
  }
  if (talker)
    std::printf("[%s] index %d, chat came back: %s, lobby %d\n", name, session.local_player, echoed ? "yes" : "no",
                net_lobby_state);
  else
    std::printf("[%s] index %d, chat heard: %s\n", name, session.local_player, heard ? "yes" : "no");
  std::fflush(stdout);
}

TEST_F(PeerProcess, ThreeProcessesRelayChatAndDropAStoppedClient) {
  if (std::getenv("THALWICK_NET_CHILD_OFFSET")) GTEST_SKIP();
  int32_t offset = static_cast<int32_t>(host_ipx_udp_base(ipx_session_socket())) - ipx_session_socket();
  auto spawn = [&](const char* name) {
    std::string command = "THALWICK_NET_CHILD_OFFSET=" + std::to_string(offset) + " THALWICK_NET_CHILD_NAME=" + name +
                          " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=PeerProcessChild.Client 2>&1";
    return popen(command.c_str(), "r");
  };
  start(true, 1, kLobbyOpened, 0);
  net_connected_mask = 1;
  player_names_reset();
  player_name_set(0, "HOSTPILOT");
  net_lobby_state = kLobbyHost;
  // BRAVO is started only after the wait for ALPHA to be in slot 1. The checks below rely on that
  // order: ALPHA is player 1 and BRAVO player 2.
  FILE* alpha = spawn("ALPHA");
  ASSERT_NE(alpha, nullptr);
  auto start_time = Clock::now();
  dispatch_while(start_time, kNetProcessDeadline,
                 [&] { return !(session.player_count == 2 && std::strcmp(player_names[1], "ALPHA") == 0); });
  FILE* bravo = spawn("BRAVO");
  ASSERT_NE(bravo, nullptr);
  // Twice the deadline from the same start, so BRAVO has at least one full deadline even if ALPHA
  // used up the first.
  dispatch_while(start_time, 2 * kNetProcessDeadline,
                 [&] { return !(session.player_count == 3 && std::strcmp(player_names[2], "BRAVO") == 0); });
  ASSERT_EQ(session.player_count, 3) << "the host waited for ALPHA's and BRAVO's joins; players "
                                     << session.player_count;
  net_connected_mask = 7;
  net_lobby_state = kLobbyStarting;
  uint8_t count[4] = {3, 0, 0, 0};
  broadcast_header(kNetGameStarting, 0, count, 4);
  for (int32_t p = 0; p < session.player_count; ++p) net_player_name_send(p);
  net_message_queue(nullptr, 0, 0);
  net_teams_assign();
  ipx_session_start();
  ASSERT_EQ(net_lobby_state, kLobbyPlaying);
  void (*saved[3])(GameObject*, int32_t);
  // The comma makes this one loop body: the old handler is saved before it is replaced.
  for (int i = 0; i < 3; ++i) saved[i] = player_pool[i].handlers.set_state, player_pool[i].handlers.set_state = record_removal;
  bool alpha_removed = false, bravo_removed = false;
  int32_t frames = 0;
  // BRAVO falls silent once the chat reached it: the host's rounds wait for
  // it (3 s each) until its 10-s time-out removes it; a few frames then.
  int32_t after_removal = 0;
  const auto play_start = Clock::now();
  for (; within(play_start, kNetProcessDeadline) && after_removal < 20; ++frames) {
    // Counted before the update, so the frame that removes BRAVO is not included. If that is frame
    // 100, the loop ends after frame 120, which leaves 20 frames to show that ALPHA stays.
    if (bravo_removed) ++after_removal;
    net_frame_update();
    alpha_removed = removed_calls[1] > 0;
    bravo_removed = removed_calls[2] > 0;
    host_headless_advance(1000000000ull / 12);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < 3; ++i) player_pool[i].handlers.set_state = saved[i];
  // Has to come before the pipes are read: ALPHA plays until the game ends, and reading its output
  // would otherwise block until its own, longer deadline.
  net_quit_send();
  std::printf("[host] %d frames; ALPHA removed: %s, BRAVO removed: %s\n", frames, alpha_removed ? "yes" : "no",
              bravo_removed ? "yes" : "no");
  std::string out;
  char line[512];
  for (FILE* f : {alpha, bravo}) {
    while (std::fgets(line, sizeof line, f)) out += line;
    EXPECT_EQ(pclose(f), 0);
  }
  for (const char* tag : {"[ALPHA]", "[BRAVO]"}) {
    size_t at = out.find(tag);
    if (at != std::string::npos) std::printf("%s", out.substr(at, out.find('\n', at) - at + 1).c_str());
  }
  EXPECT_TRUE(bravo_removed) << "the host played " << kNetProcessDeadline << " s waiting for BRAVO's time-out";
  EXPECT_FALSE(alpha_removed);
  EXPECT_NE(out.find("[BRAVO] index 2, chat heard: yes"), std::string::npos) << out;
  // Lobby 1024 shows that ALPHA left its loop because the game ended, not because its time ran
  // out.
  EXPECT_NE(out.find("[ALPHA] index 1, chat came back: no, lobby 1024"), std::string::npos) << out;
}

}  // namespace
