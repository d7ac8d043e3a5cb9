/*
 * Brings up a two-player session between two processes of one test binary. The parent starts
 * itself again through a shell pipe and passes its UDP port offset in an environment variable.
 * Each side then loops over polling, dispatching and a short sleep until the player count or lobby
 * state it waits for appears. The client repeats its join request, the host broadcasts the start
 * once two players are in, and both finish in ipx_session_start.
 */
#include "tests/support/net_process.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "game/core/settings.h"
#include "game/core/startup.h"
#include "game/net/ipx.h"
#include "game/net/net.h"
#include "platform/ipx.h"
#include "platform/platform.h"

using Clock = std::chrono::steady_clock;

bool net_process_within(Clock::time_point start, double seconds) {
  // steady_clock never steps back, so a change of the system time cannot stretch or cut a
  // deadline.
  return std::chrono::duration<double>(Clock::now() - start).count() < seconds;
}

void net_process_pause() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }

void net_process_frame_end() {
  // The integer division drops the remainder: a frame advances 83333333, and twelve frames
  // 999999996.
  host_headless_advance(1000000000ull / 12);
  game_clock.clock += 1.0;
  net_process_pause();
}

bool net_process_is_host_child(const char* variable) {
  const char* offset = std::getenv(variable);
  if (!offset) return false;
  // atoi gives 0 for text that is no number, so a variable that is set but empty still marks the
  // host child.
  host_ipx_port_offset(std::atoi(offset));
  return true;
}

void net_process_broadcast(int32_t type, int32_t arg0, const uint8_t* body, int32_t body_length) {
  // Header and body must fit in these 32 bytes together; the bodies sent here are 1 and 4 bytes
  // long.
  uint8_t buffer[32];
  int32_t off = 0;
  net_message_header_write(type, arg0, 0, buffer, &off);
  std::memcpy(buffer + off, body, static_cast<size_t>(body_length));
  off += body_length;
  // Overwrites the first byte only now, when the whole length, header included, is known.
  buffer[0] = static_cast<uint8_t>(off);
  buffer[1] = 0;
  ipx_broadcast(buffer, off);
}

FILE* net_process_start_host(const char* variable, const char* filter) {
  // The difference between UDP port and socket number: socket 20000 at port 24000 gives 4000,
  // which the child applies to reach the same ports.
  const int32_t offset = static_cast<int32_t>(host_ipx_udp_base(ipx_session_socket())) - ipx_session_socket();
  // The parent's own pid is spelled out because /proc/self/exe would name the shell that popen
  // runs.
  const std::string command = std::string(variable) + "=" + std::to_string(offset) + " /proc/" +
                              std::to_string(getpid()) + "/exe --gtest_filter=" + filter + " 2>&1";
  return popen(command.c_str(), "r");
}

std::string net_process_finish(FILE* child, int* status) {
  // Reads to the end before pclose, since a child still writing to a closed pipe could die of
  // SIGPIPE and spoil its status.
  std::string out;
  char line[512];
  while (std::fgets(line, sizeof line, child)) out += line;
  *status = pclose(child);
  return out;
}

bool net_process_wait_line(FILE* child, const char* text, std::string* seen) {
  char line[512];
  // Blocks without a deadline until a line comes or the output ends.
  while (std::fgets(line, sizeof line, child)) {
    *seen += line;
    if (std::strstr(line, text)) return true;
  }
  return false;
}

::testing::AssertionResult net_process_host_lobby() {
  net_connected_mask = 1;
  player_names_reset();
  player_name_set(0, "HOST");
  net_lobby_state = kLobbyHost;
  const auto start = Clock::now();
  while (net_process_within(start, kNetProcessDeadline) && session.player_count != 2) {
    host_poll();
    net_messages_dispatch();
    net_process_pause();
  }
  if (session.player_count != 2)
    return ::testing::AssertionFailure() << "the host waited " << kNetProcessDeadline
                                         << " s for a client's join; players " << session.player_count;
  net_lobby_state = kLobbyStarting;
  uint8_t count[4] = {2, 0, 0, 0};
  net_process_broadcast(kNetGameStarting, 0, count, 4);
  for (int32_t p = 0; p < session.player_count; ++p) net_player_name_send(p);
  net_message_queue(nullptr, 0, 0);
  net_teams_assign();
  // The start handshake has no deadline of its own: a host whose client
  // has gone must not wait for it for ever.
  alarm(2 * static_cast<unsigned>(kNetProcessDeadline));
  ipx_session_start();
  // Cancels the pending SIGALRM, which would otherwise end the process 120 s after it was set.
  alarm(0);
  session.net_game = 1;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult net_process_client_lobby() {
  session.local_player = 0;
  // Eight IPX node addresses of six bytes each.
  std::memset(ipx_state.nodes, 0, 8 * 6);
  net_connected_mask = 0;
  player_names_reset();
  player_name_set(8, "GUEST");
  net_lobby_state = kLobbyJoining;
  const auto start = Clock::now();
  // Dated a second back, so the first pass finds 0.05 s already gone and asks at once.
  auto last_ask = Clock::now() - std::chrono::seconds(1);
  while (net_process_within(start, kNetProcessDeadline) && net_lobby_state == kLobbyJoining) {
    // Asks again every 50 ms, since a datagram can be lost or sent before the host listens.
    if (!net_process_within(last_ask, 0.05)) {
      uint8_t version = kNetVersion;
      net_process_broadcast(kNetJoinRequest, 2, &version, 1);
      last_ask = Clock::now();
    }
    host_poll();
    net_messages_dispatch();
    net_process_pause();
  }
  // The host's acceptance and its start can arrive in one packet: the
  // lobby then passes through joined within one dispatch.
  if (net_lobby_state != kLobbyJoined && net_lobby_state != kLobbyStarting)
    return ::testing::AssertionFailure() << "the client asked to join for "
                                         << std::chrono::duration<double>(Clock::now() - start).count()
                                         << " s; the lobby state went from " << kLobbyJoining << " to "
                                         << net_lobby_state << ", not to " << kLobbyJoined;
  // Still measured from the first start: joining and waiting share one deadline of 60 s. Skipped
  // when the state is already kLobbyStarting.
  while (net_process_within(start, kNetProcessDeadline) && net_lobby_state == kLobbyJoined) {
    host_poll();
    net_messages_dispatch();
    net_process_pause();
  }
  if (net_lobby_state != kLobbyStarting)
    return ::testing::AssertionFailure() << "the client waited for the host's start until "
                                         << kNetProcessDeadline << " s; the lobby state is " << net_lobby_state
                                         << ", not " << kLobbyStarting;
  net_connected_mask = 3;
  alarm(2 * static_cast<unsigned>(kNetProcessDeadline));  // the handshake has no deadline of its own
  ipx_session_start();
  alarm(0);
  session.net_game = 1;
  return ::testing::AssertionSuccess();
}
