// Byte streams over a file the caller opened, a file opened by name, or a
// block of memory. Every binary object file goes through them, and the game
// reads its data files with them and the big-endian word calls below.
//
// Every integer and real that the word calls move is a 32-bit word stored
// most significant byte first (reals as IEEE single-precision bit patterns).
//
// A failing call returns 0 (or null) and records an error code: 1 null
// argument, 3 out of memory, 10 read error, 12 write error, 14 file cannot be
// opened, 86 stream used against its access mode, 87 unknown stream kind, 88
// end of data. A failed read or skip leaves a memory stream's position where
// it was, except that a skip past the end moves it to the end.
#pragma once

#include <cstdint>
#include <cstdio>

// Stream kinds.
enum : int32_t {
  ZT_STREAM_FILE = 1,    // a FILE the caller opened; the stream owns it from its open on
  ZT_STREAM_NAMED = 2,   // a file the stream opens by name, in binary mode
  ZT_STREAM_MEMORY = 3,  // a block of memory
};

// Stream access modes.
enum : int32_t {
  ZT_STREAM_READ = 1,
  ZT_STREAM_WRITE = 2,
  ZT_STREAM_APPEND = 3,
};

// A block of bytes: the argument of a memory stream opened for reading or
// appending, and the result of closing a memory stream opened for writing or
// appending. A block handed to an appending stream, and every block a closing
// stream hands back, is heap memory (std::malloc); its new owner frees it
// with std::free.
struct ZtMemoryBlock {
  void* data;
  int32_t size;  // bytes
};

struct ZtStream {
  int32_t kind;    // ZT_STREAM_FILE, ZT_STREAM_NAMED or ZT_STREAM_MEMORY
  int32_t access;  // ZT_STREAM_READ, ZT_STREAM_WRITE or ZT_STREAM_APPEND
  FILE* file;      // file kinds
  // Memory: the offset of the next byte to read or write. For reading,
  // `size` is the number of bytes in the block; for writing and appending
  // the number of bytes `buffer` can hold, and `position` the bytes written.
  int32_t position;
  int32_t size;
  uint8_t* buffer;  // memory: the block's first byte (null until a write stream first writes)
};

// Opens a stream. `argument`: for ZT_STREAM_FILE an open FILE*; for
// ZT_STREAM_NAMED a file name (opened "rb", "wb" or "ab" by access); for
// ZT_STREAM_MEMORY a ZtMemoryBlock* when reading or appending (ignored when
// writing). Null on failure, with nothing left allocated.
ZtStream* ZtStreamOpen(int32_t kind, int32_t access, const void* argument);

// Closes the stream and frees its record; 1 or 0. A file stream closes its
// file. A memory stream that was written hands its bytes back in `out`
// ({buffer, bytes written}); without `out` such a close is error 1 and the
// stream stays open.
int32_t ZtStreamClose(ZtStream* stream, ZtMemoryBlock* out);

// 1 when exactly n bytes (n > 0) were read into buffer, else 0.
int32_t ZtStreamRead(ZtStream* stream, void* buffer, int32_t n);
// 1 when all n bytes (n > 0) were written, else 0. A memory stream's buffer
// starts at 512 bytes and grows by 512 bytes, or by n when n is 512 or more.
int32_t ZtStreamWrite(ZtStream* stream, const void* buffer, int32_t n);
// Moves a reading stream n bytes forward; 1 or 0. A memory stream skipped
// past its end stops at the end (error 88). A file may be skipped past its
// end; the next read then fails with error 88.
int32_t ZtStreamSkip(ZtStream* stream, uint32_t n);

// The next big-endian int32, or 0 when it cannot be read.
int32_t ZtStreamReadInt(ZtStream* stream);
// Read n bytes into out and turn each whole 32-bit word of them to host
// order (a remainder of n / 4 is left as read); the read's result.
int32_t ZtStreamReadInts(ZtStream* stream, int32_t* out, int32_t n);
int32_t ZtStreamReadReals(ZtStream* stream, float* out, int32_t n);
// Write n bytes of words big-endian; the write's result. WriteInts turns the
// caller's words around in place for the write and back afterwards;
// WriteReals works on a copy and leaves the caller's data untouched.
int32_t ZtStreamWriteInts(ZtStream* stream, int32_t* data, int32_t n);
int32_t ZtStreamWriteReals(ZtStream* stream, const float* data, int32_t n);
