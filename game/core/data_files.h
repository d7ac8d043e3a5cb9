// The data files a level load reads, opened with their chunks checked, and
// the one line that names a data file the game cannot use.
//
// A data file is a run of chunks to its last byte: each a 4-byte tag, a
// big-endian 32-bit payload length, then the payload. A file whose chunks do
// not end exactly at its end (cut short, or bytes that are no chunk header)
// is not read at all: a level drawn from half its data shows garbage.
//
// The first fault of a run is written as one line on standard error,
//   thalwick: NAME: PROBLEM
// and ends the program: the quit flag is set, the level load that met it
// leaves the level unstarted, and the program exits with
// kDataFaultExitStatus once the main loop has ended. Later faults are not
// reported (the first one is their cause).
#pragma once

#include <cstdint>

struct ZtStream;

constexpr int32_t kDataFaultExitStatus = 1;

// Opens a data file for reading as the loaders' current data stream. Null,
// with the fault reported, when the file cannot be opened or read or its
// chunks do not fill it.
ZtStream* data_file_open(const char* name);
// Closes a stream data_file_open gave (null does nothing).
void data_file_close(ZtStream* stream);

// Reports a data file the game cannot use; problem is a printf format.
void data_file_fault(const char* name, const char* problem, ...) __attribute__((format(printf, 2, 3)));
// The first fault since start-up as "NAME: PROBLEM", or null.
const char* data_file_fault_text();
// Forgets the fault (start-up; tests).
void data_file_fault_clear();

// Start-up: the data set a level load reads at 8 bits per pixel (the depth
// the program starts in) is in the working directory with its chunks whole.
// False after one line on standard error: the first file that cannot be
// used, or, when none of them is there at all, where the data set belongs
// and how to write it.
bool data_files_check_start();
