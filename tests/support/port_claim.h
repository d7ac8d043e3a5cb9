// UDP port ranges for the loopback IPX of test processes, claimed rather
// than only checked free: a claim holds for the life of the process that
// made it and of the peer processes it starts.
#pragma once

#include <cstdint>
#include <vector>

// Moves the IPX port offset so that `socket`'s range starts on a spot where
// the ranges of every socket in `sockets` (which should include `socket`)
// are free now and locked against every other test process on the machine,
// two checkouts' test runs included. The lock stays with this process (and
// is inherited by the processes it starts) until it exits; a spot this
// process holds already serves again once its sockets are closed. False
// when no spot can be claimed.
bool test_ports_claim(uint16_t socket, const std::vector<uint16_t>& sockets);
