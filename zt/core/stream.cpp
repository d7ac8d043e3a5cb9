// Streams over files and memory blocks, and the big-endian word calls.

#include "zt/core/stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "zt/core/error.h"

namespace {

// A memory stream's buffer starts at this size and grows by at least it.
constexpr int32_t kMemoryStep = 512;

// Reals of fewer bytes than this are turned around in a module buffer rather
// than a heap copy.
constexpr int32_t kRealBufferBytes = 1024;
uint8_t g_real_buffer[kRealBufferBytes];

// Reverses the bytes of each whole 32-bit word of the first n bytes. Works
// bytewise, so the words need no alignment.
void swap_words(void* data, int32_t n) {
  auto* p = static_cast<uint8_t*>(data);
  for (int32_t i = 0; i + 4 <= n; i += 4) {
    uint8_t b0 = p[i], b1 = p[i + 1];
    p[i] = p[i + 3];
    p[i + 1] = p[i + 2];
    p[i + 2] = b1;
    p[i + 3] = b0;
  }
}

bool is_file_kind(int32_t kind) { return kind == ZT_STREAM_FILE || kind == ZT_STREAM_NAMED; }

ZtStream* fail_open(ZtStream* s) {
  delete s;
  return nullptr;
}

}  // namespace

ZtStream* ZtStreamOpen(int32_t kind, int32_t access, const void* argument) {
  ZtStream* s = new (std::nothrow) ZtStream{};
  if (!s) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, 20);
    return nullptr;
  }
  s->kind = kind;
  s->access = access;
  switch (kind) {
    case ZT_STREAM_FILE:
      // The access of a caller's file is taken on trust.
      if (!argument) {
        ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
        return fail_open(s);
      }
      s->file = static_cast<FILE*>(const_cast<void*>(argument));
      return s;
    case ZT_STREAM_NAMED: {
      if (!argument) {
        ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
        return fail_open(s);
      }
      const char* name = static_cast<const char*>(argument);
      const char* mode = access == ZT_STREAM_READ    ? "rb"
                         : access == ZT_STREAM_WRITE ? "wb"
                         : access == ZT_STREAM_APPEND ? "ab"
                                                      : nullptr;
      if (!mode) {
        ZtErrorSet(ZT_ERR_STREAM_ACCESS);
        return fail_open(s);
      }
      s->file = host_fopen(name, mode);
      if (!s->file) {
        ZtErrorSet(ZT_ERR_OPEN, name);
        return fail_open(s);
      }
      return s;
    }
    case ZT_STREAM_MEMORY: {
      if (access == ZT_STREAM_WRITE) {
        s->position = 0;
        s->size = 0;
        s->buffer = nullptr;
        return s;
      }
      if (access != ZT_STREAM_READ && access != ZT_STREAM_APPEND) {
        ZtErrorSet(ZT_ERR_STREAM_ACCESS);
        return fail_open(s);
      }
      // A block must say where its bytes are; one with bytes and no address,
      // or a negative size, is as good as no block.
      const auto* block = static_cast<const ZtMemoryBlock*>(argument);
      if (!block || block->size < 0 || (!block->data && block->size > 0)) {
        ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
        return fail_open(s);
      }
      s->buffer = static_cast<uint8_t*>(block->data);
      s->size = block->size;
      s->position = access == ZT_STREAM_READ ? 0 : block->size;
      return s;
    }
    default:
      ZtErrorSet(ZT_ERR_STREAM_KIND);
      return fail_open(s);
  }
}

int32_t ZtStreamClose(ZtStream* stream, ZtMemoryBlock* out) {
  if (!stream) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (is_file_kind(stream->kind)) {
    int rc = std::fclose(stream->file);
    delete stream;
    if (rc != 0) {
      // Buffered bytes that could not be written are lost.
      ZtErrorSet(ZT_ERR_WRITE);
      return 0;
    }
    return 1;
  }
  if (stream->kind == ZT_STREAM_MEMORY) {
    if (stream->access == ZT_STREAM_WRITE || stream->access == ZT_STREAM_APPEND) {
      // The written bytes are handed over, never dropped: without a block to
      // receive them the stream stays open.
      if (!out) {
        ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
        return 0;
      }
      out->data = stream->buffer;
      out->size = stream->position;
    }
    delete stream;
    return 1;
  }
  delete stream;
  ZtErrorSet(ZT_ERR_STREAM_KIND);
  return 0;
}

int32_t ZtStreamRead(ZtStream* stream, void* buffer, int32_t n) {
  if (!stream || !buffer || n <= 0) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (stream->access != ZT_STREAM_READ) {
    ZtErrorSet(ZT_ERR_STREAM_ACCESS);
    return 0;
  }
  if (is_file_kind(stream->kind)) {
    size_t got = std::fread(buffer, 1, static_cast<size_t>(n), stream->file);
    if (got != static_cast<size_t>(n)) {
      ZtErrorSet(std::feof(stream->file) ? ZT_ERR_STREAM_END : ZT_ERR_READ);
      return 0;
    }
    return 1;
  }
  if (stream->kind == ZT_STREAM_MEMORY) {
    if (n > stream->size - stream->position) {
      ZtErrorSet(ZT_ERR_STREAM_END);
      return 0;
    }
    std::memcpy(buffer, stream->buffer + stream->position, static_cast<size_t>(n));
    stream->position += n;
    return 1;
  }
  ZtErrorSet(ZT_ERR_STREAM_KIND);
  return 0;
}

int32_t ZtStreamWrite(ZtStream* stream, const void* buffer, int32_t n) {
  if (!stream || !buffer || n <= 0) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (stream->access != ZT_STREAM_WRITE && stream->access != ZT_STREAM_APPEND) {
    ZtErrorSet(ZT_ERR_STREAM_ACCESS);
    return 0;
  }
  if (is_file_kind(stream->kind)) {
    if (std::fwrite(buffer, 1, static_cast<size_t>(n), stream->file) != static_cast<size_t>(n)) {
      ZtErrorSet(ZT_ERR_WRITE);
      return 0;
    }
    return 1;
  }
  if (stream->kind == ZT_STREAM_MEMORY) {
    if (!stream->buffer) {
      auto* b = static_cast<uint8_t*>(std::malloc(kMemoryStep));
      if (!b) {
        ZtErrorSet(ZT_ERR_NO_MEMORY, kMemoryStep);
        return 0;
      }
      stream->buffer = b;
      stream->size = kMemoryStep;
    }
    if (stream->size - stream->position < n) {
      int64_t grown = static_cast<int64_t>(stream->size) + (n < kMemoryStep ? kMemoryStep : n);
      void* b = grown <= INT32_MAX ? std::realloc(stream->buffer, static_cast<size_t>(grown)) : nullptr;
      if (!b) {
        ZtErrorSet(ZT_ERR_NO_MEMORY, grown);
        return 0;
      }
      stream->buffer = static_cast<uint8_t*>(b);
      stream->size = static_cast<int32_t>(grown);
    }
    std::memcpy(stream->buffer + stream->position, buffer, static_cast<size_t>(n));
    stream->position += n;
    return 1;
  }
  ZtErrorSet(ZT_ERR_STREAM_KIND);
  return 0;
}

int32_t ZtStreamSkip(ZtStream* stream, uint32_t n) {
  if (!stream) {
    ZtErrorSet(ZT_ERR_NULL_ARGUMENT);
    return 0;
  }
  if (stream->access != ZT_STREAM_READ) {
    ZtErrorSet(ZT_ERR_STREAM_ACCESS);
    return 0;
  }
  if (n == 0) return 1;
  if (is_file_kind(stream->kind)) {
    // The count is unsigned: a length read from a file never moves a stream
    // backwards.
    if (std::fseek(stream->file, static_cast<long>(n), SEEK_CUR) != 0) {
      ZtErrorSet(std::feof(stream->file) ? ZT_ERR_STREAM_END : ZT_ERR_READ);
      return 0;
    }
    return 1;
  }
  if (stream->kind == ZT_STREAM_MEMORY) {
    if (static_cast<int64_t>(stream->position) + n > stream->size) {
      stream->position = stream->size;
      ZtErrorSet(ZT_ERR_STREAM_END);
      return 0;
    }
    stream->position += static_cast<int32_t>(n);
    return 1;
  }
  ZtErrorSet(ZT_ERR_STREAM_KIND);
  return 0;
}

int32_t ZtStreamReadInt(ZtStream* stream) {
  uint8_t b[4];
  if (!ZtStreamRead(stream, b, 4)) return 0;
  return static_cast<int32_t>((static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
                              (static_cast<uint32_t>(b[2]) << 8) | b[3]);
}

int32_t ZtStreamReadInts(ZtStream* stream, int32_t* out, int32_t n) {
  int32_t ok = ZtStreamRead(stream, out, n);
  // The words are turned even after a failed read, so that a partly read
  // file leaves its whole words in host order.
  if (out) swap_words(out, n);
  return ok;
}

int32_t ZtStreamReadReals(ZtStream* stream, float* out, int32_t n) {
  int32_t ok = ZtStreamRead(stream, out, n);
  if (out) swap_words(out, n);
  return ok;
}

int32_t ZtStreamWriteInts(ZtStream* stream, int32_t* data, int32_t n) {
  if (!data) return ZtStreamWrite(stream, data, n);
  swap_words(data, n);
  int32_t ok = ZtStreamWrite(stream, data, n);
  swap_words(data, n);
  return ok;
}

int32_t ZtStreamWriteReals(ZtStream* stream, const float* data, int32_t n) {
  if (!data || n <= 0) return ZtStreamWrite(stream, data, n);
  uint8_t* copy = g_real_buffer;
  if (n >= kRealBufferBytes) {
    copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
    if (!copy) {
      ZtErrorSet(ZT_ERR_NO_MEMORY, n);
      return 0;
    }
  }
  std::memcpy(copy, data, static_cast<size_t>(n));
  swap_words(copy, n);
  int32_t ok = ZtStreamWrite(stream, copy, n);
  if (copy != g_real_buffer) std::free(copy);
  return ok;
}
