// Raster files: finding them along the shape path, the bitmap and Sun
// rasterfile readers, row expansion, the box-filter resampler to the device's
// texture size, and the conversion of a read image into a device raster.
//
// A read makes an image raster of depth 0 with a zeroed 768-byte palette. The
// reader fills the palette, then hands each file row to the expander (which
// picks the image depth at the first row: 8 for palette indices, 24 for
// colour) and to the store (which makes the pixels at the first row). An
// image whose depth is still 0 afterwards is refused, so every failure inside
// a reader sets the depth back to 0.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "zt/core/device.h"
#include "zt/core/error.h"
#include "zt/core/library.h"
#include "zt/core/raster.h"
#include "zt/core/shape_path.h"

namespace {

constexpr int32_t kPaletteBytes = 768;
// Accumulator columns of the resampler: the widest texture it makes.
constexpr int32_t kResampleColumns = 256;
// Info header bytes kept by the bitmap reader; the rest of a longer header is skipped.
constexpr int32_t kInfoHeaderBytes = 1024;

// The resampler's state, reset by the first row of each image. Positions and
// steps are 16.16; the sums and accumulators are 64-bit so that large
// reductions cannot wrap (for every image whose values fit 32 bits the results
// are those of 32-bit arithmetic).
struct Resampler {
  int32_t xstep = 0;
  int32_t ystep = 0;
  int32_t yscale = 0;
  int64_t scale = 0;
  int32_t v = 0;        // vertical position inside the destination row being built
  int32_t emitted = 0;  // destination rows written
  int64_t sums[3][kResampleColumns] = {};  // the current source row, per destination column
  int64_t acc[3][kResampleColumns] = {};   // the destination row being built
};

Resampler rs;

bool read_bytes(FILE* file, void* buffer, size_t n) { return n == 0 || std::fread(buffer, 1, n, file) == n; }

uint32_t be32(const uint8_t* b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

// A small read-ahead over the file for the run-length decoders, which take
// the data a byte at a time. Nothing else reads the file once it is in use.
struct ByteReader {
  FILE* file;
  uint8_t buffer[4096];
  size_t pos = 0;
  size_t len = 0;

  explicit ByteReader(FILE* f) : file(f) {}
  // The next byte, or -1 at the end of the data.
  int next() {
    if (pos == len) {
      len = std::fread(buffer, 1, sizeof buffer, file);
      pos = 0;
      if (len == 0) return -1;
    }
    return buffer[pos++];
  }
};

// Bytes of a raster's pixels, or -1 when they pass what the readers hold.
int64_t image_bytes(int64_t stride, int64_t height) {
  if (stride < 0 || height < 0) return -1;
  if (stride != 0 && height > kZtImageMaxBytes / stride) return -1;
  return stride * height;
}

uint8_t* image_pixels_alloc(int64_t stride, int64_t height) {
  int64_t bytes = image_bytes(stride, height);
  void* p = bytes > 0 ? std::calloc(static_cast<size_t>(bytes), 1) : nullptr;
  if (!p) ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(bytes < 0 ? -1 : bytes));
  return static_cast<uint8_t*>(p);
}

// Pixels of `bits` in a row come first (most significant bits first).
inline uint32_t packed_index(const uint8_t* row, int32_t x, int32_t bits) {
  if (bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1u;
  return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
}

// The resampler's first row: the destination size, the steps and the pixels.
bool resample_begin(int32_t width, int32_t height, ZtRaster* image) {
  const ZtDevice& device = zt_globals->device;
  int64_t t = device.textureWidth;
  int64_t f = device.frameHeight;
  if (t < 1 || t > kResampleColumns || f < 1 || f > 32767) {
    ZtErrorSet(ZT_ERR_NOT_SUPPORTED);
    return false;
  }
  // Positions of the source are 16.16 in 32 bits.
  if (width > 32767 || height > 32767) {
    ZtErrorSet(ZT_ERR_IMAGE_FORMAT, width, height);
    return false;
  }
  int64_t w = width, h = height;
  int64_t k = (h << 16) / w;
  int64_t rows;
  if ((k & 0xFFFF) == 0 && k > 0x10000) {
    // A height that is a whole multiple of the width: keep the squares as frames.
    int64_t frames = k >> 16;
    rows = t * frames;
    rs.ystep = static_cast<int32_t>((h << 16) / (f * frames));
    rs.yscale = static_cast<int32_t>(((f * frames) << 16) / h);
  } else {
    rows = f;
    rs.ystep = static_cast<int32_t>((h << 16) / f);
    rs.yscale = static_cast<int32_t>((f << 16) / h);
  }
  rs.xstep = static_cast<int32_t>((w << 16) / t);
  int64_t xscale = (t * 65536) / w;
  int64_t stride = zt_raster_stride(static_cast<int32_t>(t), 24);
  if (rows > INT32_MAX || image_bytes(stride, rows) < 0) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, -1);
    return false;
  }
  uint8_t* pixels = image_pixels_alloc(stride, rows);
  if (!pixels) return false;
  image->pixels = pixels;
  image->width = static_cast<int32_t>(t);
  image->height = static_cast<int32_t>(rows);
  image->depth = 24;
  image->stride = static_cast<int32_t>(stride);
  rs.scale = ((xscale + 128) >> 8) * ((int64_t{rs.yscale} + 128) >> 8);
  rs.v = 0;
  rs.emitted = 0;
  std::memset(rs.acc, 0, sizeof rs.acc);
  return true;
}

// Pre-shifted product of two 16.16 quantities, as the 32-bit code formed it.
inline int64_t mul_shifted(int64_t a, int64_t b) { return ((a + 128) >> 8) * ((b + 128) >> 8); }

// One source row of 24-bit pixels into the resampler.
void resample_row(const uint8_t* row, ZtRaster* image, int32_t mode) {
  int32_t columns = image->width;
  // Horizontal: the source pixels under each destination column, weighted by
  // how much of them the column covers.
  for (int32_t c = 0; c < columns; ++c) {
    int64_t sum[3] = {0, 0, 0};
    int64_t px[3];
    int32_t s = c * rs.xstep;
    int32_t e = s + rs.xstep;
    int32_t first = s >> 16, last = e >> 16;
    auto add = [&](int32_t index, int32_t weight) {
      zt_pixel_weighted(row, index, weight, px);
      sum[0] += px[0];
      sum[1] += px[1];
      sum[2] += px[2];
    };
    if (first == last) {
      add(first, e - s);
    } else {
      int32_t p = first;
      if (s & 0xFFFF) add(p++, 0x10000 - (s & 0xFFFF));
      for (; p < last; ++p) add(p, 0x10000);
      if (e & 0xFFFF) add(last, e & 0xFFFF);
    }
    rs.sums[0][c] = sum[0];
    rs.sums[1][c] = sum[1];
    rs.sums[2][c] = sum[2];
  }

  // Vertical: a source row that stays inside the destination row adds whole;
  // one that completes it adds its covered part, emits, fills any further
  // destination rows it spans, and starts the next row with its remainder.
  if (rs.v + rs.yscale < 0x10000) {
    for (int ch = 0; ch < 3; ++ch)
      for (int32_t c = 0; c < columns; ++c) rs.acc[ch][c] += rs.sums[ch][c];
    rs.v += rs.yscale;
    return;
  }
  int64_t w = mul_shifted(rs.ystep, 0x10000 - rs.v);
  if (w != 0) {
    for (int ch = 0; ch < 3; ++ch)
      for (int32_t c = 0; c < columns; ++c) rs.acc[ch][c] += mul_shifted(rs.sums[ch][c], w);
  }
  zt_resample_row_emit(image, rs.emitted, rs.acc[0], rs.acc[1], rs.acc[2], rs.scale, mode);
  int32_t r = rs.yscale - (0x10000 - rs.v);
  while (r > 0xFFFF) {
    for (int ch = 0; ch < 3; ++ch)
      for (int32_t c = 0; c < columns; ++c) rs.acc[ch][c] = mul_shifted(rs.sums[ch][c], rs.ystep);
    zt_resample_row_emit(image, rs.emitted, rs.acc[0], rs.acc[1], rs.acc[2], rs.scale, mode);
    r -= 0x10000;
  }
  w = mul_shifted(rs.ystep, r);
  for (int ch = 0; ch < 3; ++ch)
    for (int32_t c = 0; c < columns; ++c) rs.acc[ch][c] = w != 0 ? mul_shifted(rs.sums[ch][c], w) : 0;
  rs.v = r;
}

// ---------------------------------------------------------------------------
// Bitmap files ("BM"; little-endian numbers).

// A reader's failure: the row buffer freed and the image marked unread.
bool read_fail(ZtRaster* image, uint8_t* row) {
  std::free(row);
  image->depth = 0;
  return false;
}

// Decodes one 8-bit run-length row into `row` (`limit` bytes are kept; runs
// and literals that pass them are read and dropped). Sets *end_of_image at
// the end-of-bitmap escape. Returns false with error 10 on a delta escape or
// data that ends early.
// The buffer one row is read and expanded in: the stored row, or `width`
// pixels (rounded up to 8) of `channels` bytes, whichever is longer. Null,
// with the error set, past the image size limit or when memory runs out.
uint8_t* row_buffer_alloc(int32_t width, int32_t channels, int64_t row_bytes) {
  int64_t buffer_bytes = std::max(((int64_t{width} + 7) & ~int64_t{7}) * channels, row_bytes);
  if (buffer_bytes > kZtImageMaxBytes) {
    ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(std::min<int64_t>(buffer_bytes, INT32_MAX)));
    return nullptr;
  }
  auto* row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(buffer_bytes)));
  if (!row) ZtErrorSet(ZT_ERR_NO_MEMORY, static_cast<int32_t>(buffer_bytes));
  return row;
}

// An 8-bit image already at the texture size keeps its indices: it is
// stored as is instead of resampled.
bool texture_sized_indices(int32_t bits, int32_t width, int32_t height) {
  const ZtDevice& device = zt_globals->device;
  return bits == 8 && width == device.textureWidth && device.frameHeight > 0 && height % device.frameHeight == 0;
}

bool bmp_rle8_row(ByteReader& in, uint8_t* row, int64_t limit, bool* end_of_image) {
  int64_t x = 0;
  for (;;) {
    int count = in.next();
    int value = in.next();
    if (value < 0) return ZtErrorSet(ZT_ERR_READ), false;
    if (count > 0) {
      for (int i = 0; i < count; ++i, ++x)
        if (x < limit) row[x] = static_cast<uint8_t>(value);
      continue;
    }
    if (value == 0) return true;
    if (value == 1) {
      *end_of_image = true;
      return true;
    }
    if (value == 2) return ZtErrorSet(ZT_ERR_READ), false;
    for (int i = 0; i < value; ++i, ++x) {
      int b = in.next();
      if (b < 0) return ZtErrorSet(ZT_ERR_READ), false;
      if (x < limit) row[x] = static_cast<uint8_t>(b);
    }
    if ((value & 1) && in.next() < 0) return ZtErrorSet(ZT_ERR_READ), false;
  }
}

bool bmp_read(FILE* file, ZtRaster* image, int32_t mode) {
  uint8_t head[16];
  if (!read_bytes(file, head, sizeof head)) return ZtErrorSet(ZT_ERR_READ), false;
  uint32_t data_offset = zt_read_le32(head + 8);
  uint32_t info_size = zt_read_le32(head + 12);
  // The smallest layout is 12 bytes; anything shorter holds no image size.
  if (info_size < 12) {
    ZtErrorSet(ZT_ERR_IMAGE_FORMAT, static_cast<int32_t>(info_size));
    return false;
  }
  uint8_t info[kInfoHeaderBytes] = {};
  uint32_t kept = std::min<uint32_t>(info_size, kInfoHeaderBytes);
  if (!read_bytes(file, info + 4, kept - 4)) return ZtErrorSet(ZT_ERR_READ), false;
  if (info_size > kept && std::fseek(file, static_cast<long>(info_size - kept), SEEK_CUR) != 0)
    return ZtErrorSet(ZT_ERR_READ), false;

  int32_t width, height, bits;
  uint32_t compression, colours_used;
  if (info_size == 12) {
    width = static_cast<int32_t>(zt_read_le16(info + 4));
    height = static_cast<int32_t>(zt_read_le16(info + 6));
    bits = static_cast<int32_t>(zt_read_le16(info + 10));
    compression = 0;
    colours_used = 0;
  } else {
    width = static_cast<int32_t>(zt_read_le32(info + 4));
    height = static_cast<int32_t>(zt_read_le32(info + 8));
    bits = static_cast<int32_t>(zt_read_le16(info + 14));
    compression = zt_read_le32(info + 16);
    colours_used = zt_read_le32(info + 32);
  }
  if (compression == 2) return ZtErrorSet(ZT_ERR_READ), false;

  // Colour table: 2^bits entries unless the header counts fewer. Above 8 bits
  // a table is read only when the header counts one; at most 256 entries are
  // kept and the rest are read past.
  if (bits != 24) {
    uint64_t n;
    if (bits <= 8)
      n = colours_used >= 1 && colours_used <= (1u << bits) ? colours_used : (1u << bits);
    else
      n = bits < 64 && colours_used >= 1 && uint64_t{colours_used} <= (uint64_t{1} << bits) ? colours_used : 0;
    if (n > 0) {
      size_t entry;
      if (info_size == 12)
        entry = 3;
      else if (info_size == 40)
        entry = 4;
      else
        return ZtErrorSet(ZT_ERR_IMAGE_FORMAT, static_cast<int32_t>(info_size)), false;
      uint8_t e[4];
      for (uint64_t i = 0; i < n; ++i) {
        if (!read_bytes(file, e, entry)) return ZtErrorSet(ZT_ERR_READ), false;
        if (i < 256) {
          image->palette[i * 3 + 0] = e[2];
          image->palette[i * 3 + 1] = e[1];
          image->palette[i * 3 + 2] = e[0];
        }
      }
    }
  }
  if (std::fseek(file, static_cast<long>(data_offset), SEEK_SET) != 0) return ZtErrorSet(ZT_ERR_READ), false;

  // An image without rows or columns stores nothing and is refused.
  if (height <= 0 || width <= 0 || bits <= 0) return true;
  int64_t row_bytes = ((int64_t{width} * bits + 7) / 8 + 3) & ~int64_t{3};
  uint8_t* row = row_buffer_alloc(width, 3, row_bytes);
  if (!row) return false;

  if (texture_sized_indices(bits, width, height)) mode &= ~ZT_IMAGE_RESAMPLE;

  ByteReader in(file);
  for (int32_t r = 0; r < height; ++r) {
    if (compression == 0 || bits == 24) {
      if (!read_bytes(file, row, static_cast<size_t>(row_bytes))) {
        ZtErrorSet(ZT_ERR_READ);
        return read_fail(image, row);
      }
      if (!zt_image_row_expand_store(row, width, bits, height, r, image, mode | ZT_IMAGE_SWAP_RB))
        return read_fail(image, row);
    } else if (compression == 1) {
      // Pixels that a row's runs leave out are index 0.
      std::memset(row, 0, static_cast<size_t>(row_bytes));
      bool end_of_image = false;
      if (!bmp_rle8_row(in, row, row_bytes, &end_of_image)) return read_fail(image, row);
      if (!zt_image_row_expand_store(row, width, bits, height, r, image, mode)) return read_fail(image, row);
      if (end_of_image) break;
    } else {
      return read_fail(image, row);
    }
  }
  std::free(row);
  if (mode & ZT_IMAGE_RESAMPLE) zt_image_resample_finish(image, mode);
  return true;
}

// ---------------------------------------------------------------------------
// Sun rasterfiles (after the magic; big-endian numbers).

// Reads `n` map bytes into plane `channel` of palette entries 0..255 (entry i
// gets byte i; bytes past 256 are read and dropped). `grey` fills all three
// channels.
bool sun_map_plane(FILE* file, uint8_t* palette, uint32_t n, int channel, bool grey) {
  uint8_t chunk[256];
  uint32_t done = 0;
  while (done < n) {
    uint32_t take = std::min<uint32_t>(n - done, sizeof chunk);
    if (!read_bytes(file, chunk, take)) return false;
    for (uint32_t i = 0; i < take && done + i < 256; ++i) {
      uint32_t entry = done + i;
      if (grey)
        palette[entry * 3] = palette[entry * 3 + 1] = palette[entry * 3 + 2] = chunk[i];
      else
        palette[entry * 3 + static_cast<uint32_t>(channel)] = chunk[i];
    }
    done += take;
  }
  return true;
}

// Byte-encoded rows: a byte other than 0x80 stands for itself; 0x80, 0 is a
// single 0x80; 0x80, n, v is v repeated n + 1 times. A run may continue into
// the next row, so its remainder is kept between rows.
struct SunRunState {
  int32_t left = 0;
  uint8_t value = 0;
};

bool sun_rle_row(ByteReader& in, SunRunState& run, uint8_t* row, int64_t n) {
  for (int64_t x = 0; x < n; ++x) {
    if (run.left > 0) {
      row[x] = run.value;
      --run.left;
      continue;
    }
    int b = in.next();
    if (b < 0) return false;
    if (b != 0x80) {
      row[x] = static_cast<uint8_t>(b);
      continue;
    }
    int count = in.next();
    if (count < 0) return false;
    if (count == 0) {
      row[x] = 0x80;
      continue;
    }
    int value = in.next();
    if (value < 0) return false;
    run.value = static_cast<uint8_t>(value);
    run.left = count;  // this byte, then `count` more
    row[x] = run.value;
  }
  return true;
}

bool sun_read(FILE* file, ZtRaster* image, int32_t mode) {
  uint8_t head[28];
  if (!read_bytes(file, head, sizeof head)) return ZtErrorSet(ZT_ERR_READ), false;
  auto width = static_cast<int32_t>(be32(head + 0));
  auto height = static_cast<int32_t>(be32(head + 4));
  auto depth = static_cast<int32_t>(be32(head + 8));
  auto type = static_cast<int32_t>(be32(head + 16));
  auto map_type = static_cast<int32_t>(be32(head + 20));
  uint32_t map_length = be32(head + 24);

  uint8_t* palette = image->palette;
  if (map_type == 1) {
    if (map_length % 3 != 0) return ZtErrorSet(ZT_ERR_IMAGE_FORMAT, static_cast<int32_t>(map_length)), false;
    uint32_t n = map_length / 3;
    for (int c = 0; c < 3; ++c)
      if (!sun_map_plane(file, palette, n, c, false)) return ZtErrorSet(ZT_ERR_READ), false;
  } else if (map_type == 2) {
    if (!sun_map_plane(file, palette, map_length, 0, true)) return ZtErrorSet(ZT_ERR_READ), false;
  } else if (map_type != 0 && map_length > 0) {
    // A map of a kind not read still stands between the header and the rows.
    if (std::fseek(file, static_cast<long>(map_length), SEEK_CUR) != 0) return ZtErrorSet(ZT_ERR_READ), false;
  }
  if (map_length == 0) {
    if (depth == 1) {
      std::memset(palette, 0, 3);
      std::memset(palette + 3, 255, 3);
    } else if (depth == 8) {
      for (int i = 0; i < 256; ++i) palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = static_cast<uint8_t>(i);
    }
  }

  if (width <= 0 || height <= 0 || depth <= 0) return true;
  int64_t row_bytes = ((int64_t{width} * depth + 7) / 8 + 1) & ~int64_t{1};
  uint8_t* row = row_buffer_alloc(width, 4, row_bytes);
  if (!row) return false;

  if (texture_sized_indices(depth, width, height)) mode &= ~ZT_IMAGE_RESAMPLE;
  if (type == 3) mode &= ~ZT_IMAGE_SWAP_RB;
  if (type < 0 || type > 3) {
    std::free(row);
    return true;  // no row stored: the image is refused
  }

  ByteReader in(file);
  SunRunState run;
  for (int32_t r = 0; r < height; ++r) {
    bool ok = type == 2 ? sun_rle_row(in, run, row, row_bytes) : read_bytes(file, row, static_cast<size_t>(row_bytes));
    if (!ok) return ZtErrorSet(ZT_ERR_READ), read_fail(image, row);
    if (!zt_image_row_expand_store(row, width, depth, height, r, image, mode | ZT_IMAGE_PAD_FIRST))
      return read_fail(image, row);
  }
  std::free(row);
  if (mode & ZT_IMAGE_RESAMPLE) zt_image_resample_finish(image, mode);
  return true;
}

// An empty image with a zeroed palette, or null (error 3).
ZtRaster* image_create() {
  ZtRaster* image = zt_raster_create_depth(0, 0, 0);
  if (!image) return nullptr;
  image->palette = static_cast<uint8_t*>(std::calloc(kPaletteBytes, 1));
  if (!image->palette) {
    ZtRasterDestroy(image);
    ZtErrorSet(ZT_ERR_NO_MEMORY, kPaletteBytes);
    return nullptr;
  }
  image->paletteSize = kPaletteBytes;
  return image;
}

bool load_flags_conflict(int32_t flags, int32_t limit) {
  return ((flags & ZT_LOAD_DIFFUSE_24) && (flags & ZT_LOAD_DIFFUSE_ALL)) || (flags & ~(limit - 1)) != 0;
}

int32_t convert_flags(int32_t flags, const ZtRaster* image) {
  int32_t cf = 0;
  if (flags & ZT_LOAD_GAMMA) cf |= kZtConvertGamma;
  if ((flags & ZT_LOAD_DIFFUSE_ALL) || ((flags & ZT_LOAD_DIFFUSE_24) && image->depth == 24)) cf |= kZtConvertDiffuse;
  return cf;
}

// The device's conversion of `image` into a new empty raster; the image is
// destroyed either way.
ZtRaster* device_convert(ZtRaster* image, int32_t cf) {
  ZtRaster* out = ZtRasterCreate(0, 0);
  ZtRaster* result = nullptr;
  if (out) {
    auto convert = zt_globals->device.rasterConvert;
    result = convert ? convert(image, out, cf) : nullptr;
    if (!result) ZtRasterDestroy(out);
  }
  ZtRasterDestroy(image);
  return result;
}

int32_t device_info_word(int32_t code, int32_t fallback) {
  int32_t value = fallback;
  if (!ZtDeviceGetInfo(code, &value, sizeof value)) value = fallback;
  return value;
}

ZtRaster* check_device_depth(ZtRaster* raster) {
  if (raster && raster->depth != zt_globals->device.depth) {
    int32_t depth = raster->depth;
    ZtRasterDestroy(raster);
    ZtErrorSet(ZT_ERR_DEPTH_MISMATCH, depth);
    return nullptr;
  }
  return raster;
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t zt_read_le32(const uint8_t* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

uint32_t zt_read_le16(const uint8_t* b) { return uint32_t{b[0]} | uint32_t{b[1]} << 8; }

int32_t zt_image_row_expand(uint8_t* row, int32_t width, int32_t bits, ZtRaster* image, int32_t mode) {
  bool indexed = bits == 1 || bits == 4 || bits == 8;
  if (image->depth == 0) image->depth = (!(mode & ZT_IMAGE_RESAMPLE) && indexed) ? 8 : 24;
  if (image->depth == 8) {
    if (!indexed) return 0;
    // One byte per pixel, from the end so that no packed byte is overwritten
    // before it is read.
    if (bits != 8)
      for (int32_t x = width - 1; x >= 0; --x) row[x] = static_cast<uint8_t>(packed_index(row, x, bits));
    return 1;
  }
  const uint8_t* pal = image->palette;
  switch (bits) {
    case 1:
    case 4:
    case 8:
      if (!pal) return 0;
      // Palette entries are already red, green, blue: no exchange.
      for (int32_t x = width - 1; x >= 0; --x) {
        uint32_t i = bits == 8 ? row[x] : packed_index(row, x, bits);
        row[x * 3 + 2] = pal[i * 3 + 2];
        row[x * 3 + 1] = pal[i * 3 + 1];
        row[x * 3 + 0] = pal[i * 3 + 0];
      }
      return 1;
    case 24:
      break;
    case 32: {
      int32_t skip = (mode & ZT_IMAGE_PAD_FIRST) ? 1 : 0;
      for (int32_t x = 0; x < width; ++x) {
        uint8_t a = row[x * 4 + skip], b = row[x * 4 + skip + 1], c = row[x * 4 + skip + 2];
        row[x * 3] = a;
        row[x * 3 + 1] = b;
        row[x * 3 + 2] = c;
      }
      break;
    }
    default:
      return 0;
  }
  if (mode & ZT_IMAGE_SWAP_RB)
    for (int32_t x = 0; x < width; ++x) std::swap(row[x * 3], row[x * 3 + 2]);
  return 1;
}

int32_t zt_image_row_store(const uint8_t* row, int32_t width, int32_t height, int32_t r, ZtRaster* image,
                           int32_t mode) {
  if (mode & ZT_IMAGE_RESAMPLE) {
    if (!image->pixels && !resample_begin(width, height, image)) return 0;
    resample_row(row, image, mode);
    return 1;
  }
  if (image->depth != 8 && image->depth != 24) return 0;
  int32_t bpp = image->depth / 8;
  if (!image->pixels) {
    int64_t stride = zt_raster_stride(width, image->depth);
    uint8_t* pixels = image_pixels_alloc(stride, height);
    if (!pixels) return 0;
    image->pixels = pixels;
    image->width = width;
    image->height = height;
    image->stride = static_cast<int32_t>(stride);
  }
  if (r < 0 || r >= image->height) return 0;
  int32_t dest = (mode & ZT_IMAGE_BOTTOM_UP) ? image->height - 1 - r : r;
  std::memcpy(image->pixels + static_cast<size_t>(dest) * static_cast<size_t>(image->stride), row,
              static_cast<size_t>(width) * static_cast<size_t>(bpp));
  return 1;
}

int32_t zt_image_row_expand_store(uint8_t* row, int32_t width, int32_t bits, int32_t height, int32_t r,
                                  ZtRaster* image, int32_t mode) {
  return zt_image_row_expand(row, width, bits, image, mode) && zt_image_row_store(row, width, height, r, image, mode)
             ? 1
             : 0;
}

void zt_image_resample_finish(ZtRaster* image, int32_t mode) {
  if (image->pixels && rs.emitted < image->height)
    zt_resample_row_emit(image, rs.emitted, rs.acc[0], rs.acc[1], rs.acc[2], rs.scale, mode);
}

void zt_pixel_weighted(const uint8_t* row, int32_t index, int32_t weight, int64_t out[3]) {
  const uint8_t* p = row + static_cast<ptrdiff_t>(index) * 3;
  out[0] = int64_t{p[0]} * weight;
  out[1] = int64_t{p[1]} * weight;
  out[2] = int64_t{p[2]} * weight;
}

void zt_resample_row_emit(ZtRaster* image, int32_t row, const int64_t* red, const int64_t* green,
                          const int64_t* blue, int64_t scale, int32_t mode) {
  if (row >= 0 && row < image->height) {
    int32_t dest = (mode & ZT_IMAGE_BOTTOM_UP) ? image->height - 1 - row : row;
    uint8_t* out = image->pixels + static_cast<size_t>(dest) * static_cast<size_t>(image->stride);
    int64_t s = (scale + 128) >> 8;
    // An accumulator at or above `full` gives 256 or more, which saturates;
    // the test keeps the product inside 64 bits.
    int64_t full = s > 0 ? ((int64_t{256} << 16) + s - 1) / s : INT64_MAX;
    const int64_t* channels[3] = {red, green, blue};
    for (int32_t c = 0; c < image->width; ++c)
      for (int ch = 0; ch < 3; ++ch) {
        int64_t a = (channels[ch][c] + 128) >> 8;
        out[c * 3 + ch] = a >= full ? 255 : static_cast<uint8_t>((a * s) >> 16);
      }
  }
  rs.emitted = row + 1;
}

const char* ZtRasterFindFile(const char* name) {
  static const char* const kExtensions[] = {".ras", ".tex", ".env", ".bmp", ".rle"};
  if (!name) return ZtErrorSet(ZT_ERR_NULL_ARGUMENT), nullptr;
  if (const char* found = ZtShapePathFindFile(name)) return found;
  char with_extension[1024];
  for (const char* ext : kExtensions) {
    // A name that has an extension (or that cannot take one) is tried only as given.
    if (!zt_path_add_extension(name, ext, with_extension, sizeof with_extension)) return nullptr;
    if (const char* found = ZtShapePathFindFile(with_extension)) return found;
  }
  return nullptr;
}

ZtRaster* zt_raster_read_image(FILE* file, int32_t loadFlags) {
  ZtRaster* image = image_create();
  if (!image) return nullptr;
  int32_t resample = (loadFlags & ZT_LOAD_RESAMPLE) ? ZT_IMAGE_RESAMPLE : 0;
  bool ok = false;
  uint8_t magic[4];
  if (read_bytes(file, magic, 2)) {
    if (magic[0] == 'B' && magic[1] == 'M')
      ok = bmp_read(file, image, ZT_IMAGE_BOTTOM_UP | resample);
    else if (read_bytes(file, magic + 2, 2) && magic[0] == 0x59 && magic[1] == 0xA6 && magic[2] == 0x6A &&
             magic[3] == 0x95)
      ok = sun_read(file, image, ZT_IMAGE_SWAP_RB | resample);
  }
  if (!ok || image->depth == 0) {
    ZtRasterDestroy(image);
    return nullptr;
  }
  return image;
}

ZtRaster* zt_raster_read_file(const char* name, int32_t loadFlags) {
  if (!name) return ZtErrorSet(ZT_ERR_NULL_ARGUMENT), nullptr;
  if (load_flags_conflict(loadFlags, 64)) return ZtErrorSet(ZT_ERR_LOAD_FLAGS, loadFlags), nullptr;
  const char* found = ZtRasterFindFile(name);
  if (!found) return ZtErrorSet(ZT_ERR_RASTER_NOT_FOUND, name), nullptr;
  FILE* file = host_fopen(found, "rb");
  if (!file) return ZtErrorSet(ZT_ERR_OPEN, name), nullptr;
  ZtRaster* image = zt_raster_read_image(file, loadFlags);
  std::fclose(file);
  return image;
}

ZtRaster* zt_raster_read_convert(const char* name, int32_t loadFlags, int32_t plainCopy) {
  ZtRaster* image = zt_raster_read_file(name, loadFlags);
  if (!image) return nullptr;
  if (plainCopy) return device_convert(image, kZtConvertPlainCopy);
  if ((loadFlags & ZT_LOAD_KEEP_INDICES) && !(loadFlags & ZT_LOAD_GAMMA)) {
    std::free(image->palette);
    image->palette = nullptr;
    image->paletteSize = 0;
    if (loadFlags & ZT_LOAD_PALETTE_OFFSET) {
      // Index 255 goes to the first settable entry; every other index moves
      // up past the last one, within 8 bits.
      auto first = static_cast<uint8_t>(device_info_word(kZtQueryPaletteFirst, 0));
      int32_t shift = device_info_word(kZtQueryPaletteLast, 255) + 1;
      size_t bytes = static_cast<size_t>(image->stride) * static_cast<size_t>(image->height);
      for (size_t i = 0; i < bytes; ++i) {
        uint8_t v = image->pixels[i];
        image->pixels[i] = v == 255 ? first : static_cast<uint8_t>(v + shift);
      }
    }
    return image;
  }
  return device_convert(image, convert_flags(loadFlags, image));
}

ZtRaster* ZtRasterRead(const char* name, int32_t loadFlags) {
  if ((loadFlags & ZT_LOAD_PALETTE_OFFSET) && !(loadFlags & ZT_LOAD_KEEP_INDICES)) loadFlags |= ZT_LOAD_KEEP_INDICES;
  if ((loadFlags & ZT_LOAD_KEEP_INDICES) &&
      (loadFlags & (ZT_LOAD_DIFFUSE_24 | ZT_LOAD_DIFFUSE_ALL | ZT_LOAD_RESAMPLE | ZT_LOAD_GAMMA)))
    return ZtErrorSet(ZT_ERR_LOAD_FLAGS, loadFlags), nullptr;
  if (zt_globals->device.depth != 8) loadFlags &= ~(ZT_LOAD_KEEP_INDICES | ZT_LOAD_PALETTE_OFFSET);
  return check_device_depth(zt_raster_read_convert(name, loadFlags, 0));
}

ZtRaster* zt_raster_read_plain(const char* name) {
  return check_device_depth(zt_raster_read_convert(name, ZT_LOAD_RESAMPLE | ZT_LOAD_KEEP_INDICES, 1));
}

ZtRaster* ZtRasterReadFromDevice(ZtUserData source, int32_t loadFlags) {
  if (load_flags_conflict(loadFlags, 32)) return ZtErrorSet(ZT_ERR_LOAD_FLAGS, loadFlags), nullptr;
  ZtRaster* image = image_create();
  if (!image) return nullptr;
  const ZtDevice& device = zt_globals->device;
  int32_t made = device.rasterFromDevice
                     ? device.rasterFromDevice(source, (loadFlags & ZT_LOAD_RESAMPLE) ? 1 : 0, image)
                     : 0;
  if (made == 0 || image->depth == 0) {
    ZtRasterDestroy(image);
    return nullptr;
  }
  if (image->depth == 8 && (loadFlags & ZT_LOAD_KEEP_INDICES) && !(loadFlags & ZT_LOAD_GAMMA)) {
    std::free(image->palette);
    image->palette = nullptr;
    image->paletteSize = 0;
    return image;
  }
  int32_t cf = convert_flags(loadFlags, image);
  int32_t t = device.textureWidth, f = device.frameHeight;
  if ((loadFlags & ZT_LOAD_DIFFUSE_24) && (loadFlags & ZT_LOAD_RESAMPLE) &&
      (image->width > t || (image->height > f && f > 0 && image->height % f != 0)))
    cf |= kZtConvertDiffuse;
  return device_convert(image, cf);
}
