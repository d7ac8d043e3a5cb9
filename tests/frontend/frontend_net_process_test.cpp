// A network game started through the front end's own pages by three
// real-time headless processes of this binary, each a game opened on the
// title menu (THALWICK_ENTRY=frontend) and driven by input scripts as a
// player would drive it: keys for page 4, the host switch, start and Space.
//
// The test that runs starts them and listens on the network: the host first
// (F5, S to host, M for a game without enemies, Enter: it searches, finds
// nobody and opens its lobby);
// once its announcements are heard, the client, who also chose to host: its
// search hears the host, the page turns to client and joins, and the host's
// Space starts the game on both, the host's enemies choice holding on the
// client; once both play, a late joiner asks to join
// the running game and is refused, which its page shows. Every wait has a
// generous deadline and says what it waited for when one passes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/frontend_state.h"
#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "platform/ipx.h"
#include "platform/platform.h"
#include "tests/frontend/frontend_strip.h"
#include "tests/support/game_fixture.h"
#include "tests/support/net_peer.h"
#include "tests/support/net_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRoleVariable = "THALWICK_FRONTEND_NET_ROLE";
constexpr const char* kDirVariable = "THALWICK_FRONTEND_NET_DIR";
// Set-1 make codes.
constexpr int kF5 = 0x3F, kS = 0x1F, kM = 0x32, kEnter = 0x1C, kSpace = 0x39, kEscape = 0x01;

// --- The players (run as children of the test below) ---

class FrontendNetChild : public GameTest {
 protected:
  std::string role_;
  std::string dir_of_run_;

  // One press and release `at` ms from now.
  static std::string key_line(int code, uint64_t at) {
    const uint64_t now = host_time_ns() / 1000000;
    return std::to_string(now + at) + " key " + std::to_string(code) + " 1\n" + std::to_string(now + at + 60) +
           " key " + std::to_string(code) + " 0\n";
  }
  static void script(const std::string& text) {
    std::string error;
    ASSERT_TRUE(host_script_load(text.data(), text.size(), &error)) << error;
  }
  // Main-loop passes until `done`, at most `seconds` of the wall clock; on a
  // deadline prints what it waited for with the state seen.
  bool until(const std::function<bool()>& done, double seconds, const char* what) {
    const auto start = Clock::now();
    while (!done()) {
      if (!net_process_within(start, seconds)) {
        std::printf("[%s] waited %.0f s for %s: screen state %d, page %d (open %u, turning %d, animation %d), "
                    "lobby %d, players %d, network game %d\n",
                    role_.c_str(), seconds, what, session.screen_state, frontend.current_page,
                    frontend.current_page >= 0 ? frontend.pages[frontend.current_page].open : 0u,
                    frontend.turn_counter, frontend.dial_counter, net_lobby_state, session.player_count,
                    session.net_game);
        std::fflush(stdout);
        return false;
      }
      run_passes(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool page_four_open() {
    return until(
        [] {
          return session.screen_state == kStateFrontEnd && frontend.current_page == 4 && frontend.pages[4].open &&
                 frontend_still();
        },
        90, "page 4 to open");
  }
  bool playing() {
    return session.net_game && net_lobby_state == kLobbyPlaying && session.screen_state == kStateGame;
  }
  // Keeps the game running until the test says it has seen enough.
  void play_until_finished() {
    const std::string finish = dir_of_run_ + "/finish";
    until([&] { return std::filesystem::exists(finish); }, 300, "the test to finish");
  }
};

TEST_F(FrontendNetChild, Player) {
  const char* role = std::getenv(kRoleVariable);
  const char* dir = std::getenv(kDirVariable);
  if (!role || !dir) GTEST_SKIP() << "run by FrontendNetProcess";
  role_ = role;
  dir_of_run_ = dir;
  ASSERT_EQ(start(), -1);
  ASSERT_TRUE(until([] { return frontend.active && session.screen_state == kStateFrontEnd; }, 90,
                    "the title menu"));
  ASSERT_TRUE(session.ipx_present);
  // Page 4 by its function key.
  script(key_line(kF5, 100));
  ASSERT_TRUE(page_four_open());
  ASSERT_EQ(frontend.host, 0);
  if (role_ == "late") {
    // The lobby's status lines told apart, whatever the language file holds.
    static const char* const kStatus[][2] = {{"112", "REFUSED"}, {"113", "HOST GONE"}, {"128", "ASKING"},
                                             {"129", "CANCELLED"}};
    for (const auto& s : kStatus) language_strings[std::atoi(s[0])] = s[1];
    // Joins as a client: start at once. An Escape long after ends a join
    // that hears nothing.
    script(key_line(kEnter, 100) + key_line(kEscape, 90000));
    ASSERT_TRUE(until([] { return session.screen_state == kStateFrontEnd && net_status_text == kStatus[0][1]; }, 120,
                      "the host's refusal"));
    // Back on page 4 out of the network game, the refusal on its status line.
    const std::string shown = frontend_button_strip(8, 112, 112);
    frontend_lobby_status(" ");
    const std::string blank = frontend_button_strip(8, 112, 112);
    frontend_lobby_status(kStatus[0][1]);
    const bool refusal_shown = shown == frontend_button_strip(8, 112, 112) && shown != blank;
    std::printf("[late] refused: status shown %d, page %d, network game %d, lobby %d\n", refusal_shown ? 1 : 0,
                frontend.current_page, session.net_game, net_lobby_state);
    std::fflush(stdout);
    return;
  }
  // Host and client alike choose to host, then start.
  script(key_line(kS, 100));
  ASSERT_TRUE(until([] { return frontend.host == 1 && frontend_still(); }, 60, "the host switch to turn"));
  ASSERT_EQ(frontend.team, 1);
  if (role_ == "host") {
    // A game without enemies: the client's page and flag must follow.
    script(key_line(kM, 100));
    ASSERT_TRUE(until([] { return frontend.team == 0 && frontend_still(); }, 60, "the team switch to turn"));
  }
  std::string keys = key_line(kEnter, 100);
  if (role_ == "host") {
    // Space now and then once the search is over: nothing while it is alone.
    for (uint64_t at = 6000; at < 240000; at += 500) keys += key_line(kSpace, at);
  }
  keys += key_line(kEscape, 250000);  // ends a lobby that never starts
  script(keys);
  ASSERT_TRUE(until([this] { return playing(); }, 240, "the network game to run"));
  if (role_ == "host") {
    std::printf("[host] playing: players %d, host %d, local %d, lobby %d, no enemies %d\n", session.player_count,
                session.host, session.local_player, net_lobby_state, game_settings.net_no_enemies);
  } else {
    // The search heard the host: the page, the game and the transport all
    // turned to client; the host's choice of no enemies holds here too.
    std::printf("[client] playing: players %d, page host %d, host %d, transport host %d, local %d, lobby %d, "
                "no enemies %d, page team %d\n",
                session.player_count, frontend.host, session.host, ipx_state.host, session.local_player,
                net_lobby_state, game_settings.net_no_enemies, frontend.team);
  }
  std::fflush(stdout);
  play_until_finished();
}

// --- The test: starts the players and watches them ---

struct Child {
  explicit Child(const char* name) : role(name) {}
  std::string role;
  pid_t pid = -1;
  int fd = -1;
  std::string out;
  int status = -1;
  bool running() const { return pid > 0 && status == -1; }
};

// Starts this binary again as one player, its output into a pipe.
bool spawn(Child& c, const std::string& dir, int32_t port_offset) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    setenv(kRoleVariable, c.role.c_str(), 1);
    setenv(kDirVariable, dir.c_str(), 1);
    setenv("THALWICK_IPX_PORT_OFFSET", std::to_string(port_offset).c_str(), 1);
    setenv("THALWICK_REALTIME", "1", 1);
    setenv("THALWICK_ENTRY", "frontend", 1);
    const std::string exe = "/proc/" + std::to_string(getppid()) + "/exe";
    execl(exe.c_str(), exe.c_str(), "--gtest_filter=FrontendNetChild.Player", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  c.pid = pid;
  c.fd = pipe_fds[0];
  return true;
}

// Takes what the children wrote and notes those that ended.
void gather(std::vector<Child*> children) {
  for (Child* c : children) {
    if (c->pid <= 0) continue;
    char buffer[4096];
    for (ssize_t n; (n = read(c->fd, buffer, sizeof buffer)) > 0;) c->out.append(buffer, static_cast<size_t>(n));
    if (c->status == -1) {
      int status = 0;
      if (waitpid(c->pid, &status, WNOHANG) == c->pid) c->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
}

std::string said(const std::vector<Child*>& children) {
  std::string text;
  for (const Child* c : children)
    if (c->pid > 0) text += "\n--- " + c->role + " (status " + std::to_string(c->status) + "):\n" + c->out;
  return text;
}

bool has_line(const Child& c, const std::string& line) { return c.out.find(line) != std::string::npos; }

class FrontendNetProcess : public ::testing::Test {
 protected:
  Child host_{"host"}, client_{"client"}, late_{"late"};
  std::vector<Child*> all_{&host_, &client_, &late_};
  std::string dir_;
  NetPeer listener_;

  void SetUp() override {
    setenv("THALWICK_HOST", "headless", 1);
    host_backend_reset();
    host_reset();
    char tmpl[] = "/tmp/thalwick-frontend-net-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::FILE* f = std::fopen((dir_ + "/finish").c_str(), "w");
    if (f) std::fclose(f);
    const auto start = Clock::now();
    for (;;) {
      gather(all_);
      bool any = false;
      for (Child* c : all_) any = any || c->running();
      if (!any || !net_process_within(start, 30)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (Child* c : all_) {
      if (c->running()) {
        kill(c->pid, SIGKILL);
        waitpid(c->pid, nullptr, 0);
      }
      if (c->fd >= 0) close(c->fd);
    }
    listener_.close();
    host_reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Waits (wall clock) until `done`, gathering the children's output and
  // draining the listener; false when `seconds` pass first.
  bool wait_for(const std::function<bool()>& done, double seconds) {
    const auto start = Clock::now();
    while (net_process_within(start, seconds)) {
      host_poll();
      gather(all_);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_F(FrontendNetProcess, AGameStartedFromPageFourByAHostAndASearchingClientRefusesALateJoiner) {
  if (std::getenv(kRoleVariable)) GTEST_SKIP();
  const uint16_t socket = ipx_session_socket();
  ASSERT_TRUE(net_peer_ports_pick(socket)) << "no free port range to claim";
  const int32_t offset = static_cast<int32_t>(host_ipx_udp_base(socket)) - socket;
  ASSERT_TRUE(listener_.open(1, socket));

  ASSERT_TRUE(spawn(host_, dir_, offset));
  bool announced = false;
  ASSERT_TRUE(wait_for(
      [&] {
        for (const NetPeerPacket& p : listener_.take())
          announced = announced || (p.payload.size() >= 6 && p.payload[3] == kNetHostAnnounce);
        return announced || !host_.running();
      },
      150))
      << "waited 150 s for the host's announcement" << said(all_);
  ASSERT_TRUE(announced) << "the host ended before announcing" << said(all_);

  ASSERT_TRUE(spawn(client_, dir_, offset));
  const std::string host_playing = "[host] playing: players 2, host 1, local 0, lobby 512, no enemies 1";
  const std::string client_playing =
      "[client] playing: players 2, page host 0, host 0, transport host 0, local 1, lobby 512, no enemies 1, "
      "page team 0";
  ASSERT_TRUE(wait_for(
      [&] {
        listener_.take();
        const bool both = has_line(host_, "] playing") && has_line(client_, "] playing");
        return both || !host_.running() || !client_.running();
      },
      300))
      << "waited 300 s for both players to play" << said(all_);
  EXPECT_TRUE(has_line(host_, host_playing)) << said(all_);
  EXPECT_TRUE(has_line(client_, client_playing)) << said(all_);

  ASSERT_TRUE(spawn(late_, dir_, offset));
  ASSERT_TRUE(wait_for(
      [&] {
        listener_.take();
        return !late_.running();
      },
      200))
      << "waited 200 s for the late joiner's refusal" << said(all_);
  EXPECT_TRUE(has_line(late_, "[late] refused: status shown 1, page 4, network game 0, lobby 1")) << said(all_);
  EXPECT_EQ(late_.status, 0) << said(all_);
  // Both players were still in their game when the refusal came.
  EXPECT_TRUE(host_.running()) << said(all_);
  EXPECT_TRUE(client_.running()) << said(all_);

  std::FILE* f = std::fopen((dir_ + "/finish").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_TRUE(wait_for([&] { return !host_.running() && !client_.running(); }, 120))
      << "waited 120 s for the players to end" << said(all_);
  EXPECT_EQ(host_.status, 0) << said(all_);
  EXPECT_EQ(client_.status, 0) << said(all_);
}

}  // namespace
