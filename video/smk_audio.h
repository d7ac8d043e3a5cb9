// Decompression of one compressed audio chunk into a ring of samples.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the scratch: four byte-tree areas.
constexpr uint32_t kSmkAudioScratchSize = 8192;

// Decodes the bit stream (`size` bytes; bits past them read as 0) into the
// ring [ring_start, ring_end) from `write` on, wrapping once at the ring end.
// Writes `count` bytes, cut to whole sample frames and to the whole frames
// the ring holds; writes nothing when the data-present bit is 0, when a
// difference tree is malformed, or when `write` lies outside the ring.
// Returns the bytes written: the caller moves its write position by them.
uint32_t smk_audio_decompress(const uint8_t* input, size_t size, uint32_t count, uint8_t* scratch, uint8_t* ring_start,
                          uint8_t* ring_end, uint8_t* write);
