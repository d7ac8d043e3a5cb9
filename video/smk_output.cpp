// Memory-buffer form of the decode destination.

#include "video/smk_output.h"

#include "video/smk_decode.h"

size_t smk_output_memory_size(uint32_t width, uint32_t coded_height) {
  return sizeof(SmkOutput) + smk_output_map_size(width, coded_height);
}

void smk_output_memory_setup(SmkOutput* out, uint32_t width, uint32_t height, bool interlaced, bool doubled,
                             uint32_t left, uint32_t top, int32_t pitch, uint32_t buffer_height, uint8_t* buffer,
                             bool bottom_up) {
  const bool halved = interlaced || doubled;
  const uint32_t coded_height = halved ? height / 2 : height;
  // k: lines from a block's first output line to its last.
  const int64_t k = doubled ? 7 : 3;
  const int64_t step = interlaced ? 2 * static_cast<int64_t>(pitch) : pitch;
  const int64_t s = bottom_up ? -step : step;
  out->mode = 1;
  out->doubled = doubled ? 1 : 0;
  const int64_t line = bottom_up ? static_cast<int64_t>(buffer_height) - top - 1 : top;
  out->destination = buffer + left + static_cast<int64_t>(pitch) * line;
  out->blocks_per_row = width / 4;
  out->block_rows = coded_height / 4;
  out->block_step_back = static_cast<int32_t>(k * s - 4);
  out->span_step_back = static_cast<int32_t>(k * s);
  out->row_step = static_cast<int32_t>(s);
  out->row_end_step = static_cast<int32_t>((k + 1) * s - width);
  out->walk_width = width;
  out->walk_height = coded_height;
}
