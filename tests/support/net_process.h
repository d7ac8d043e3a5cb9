// Two test processes on loopback IPX: the test that runs is the client; it
// starts its own binary again as the host, with the port offset named in an
// environment variable and a gtest filter naming the host's test. The
// lobby steps of both sides bring the pair to a started two-player session.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// How long a test process waits for the other one to reach a step (a join,
// the start, an expected message) before it gives up and says what it
// waited for. An idle machine needs well under a second for any of them;
// this holds on a loaded machine many times slower.
constexpr double kNetProcessDeadline = 60.0;

// True while less than `seconds` of wall-clock time have passed since start.
bool net_process_within(std::chrono::steady_clock::time_point start, double seconds);
// A short sleep that lets the other process run.
void net_process_pause();
// The end of one test frame on either side: the headless clock and the game
// clock on by one game time unit (1/12 s), then a pause for the other
// process.
void net_process_frame_end();
// True in the host child that net_process_start_host started with
// `variable`: the port offset it names is taken. False in the test process
// itself (the one that starts the child).
bool net_process_is_host_child(const char* variable);
// Broadcasts one lobby message (header and body).
void net_process_broadcast(int32_t type, int32_t arg0, const uint8_t* body, int32_t body_length);
// Starts this binary again as the host: `variable`=port offset, then
// --gtest_filter=`filter`; its output is read through the returned pipe.
FILE* net_process_start_host(const char* variable, const char* filter);
// Reads the host's whole output and its exit status.
std::string net_process_finish(FILE* child, int* status);
// Reads the child's output up to and including a line that contains `text`
// (a child says so once it listens); false when its output ended first.
// What was read is appended to *seen.
bool net_process_wait_line(FILE* child, const char* text, std::string* seen);
// The host's side, after NetTest::start(true, 1, kLobbyOpened, 0) with the
// offset of `variable`: waits for the client, announces the start and
// starts the session; a failure that says what it waited for when no
// client came within the deadline.
::testing::AssertionResult net_process_host_lobby();
// The client's side, after NetTest::start(false, 1, kLobbyOpened, 0):
// joins, waits for the start and starts the session; a failure that says
// which step it waited for, and the lobby state it saw, when the lobby did
// not reach the start within the deadline.
::testing::AssertionResult net_process_client_lobby();
