/*
 * Builds whole bitmap and Sun raster files in memory as byte vectors. Both file builders take the
 * caller's pixel data when it is given; otherwise they make it from the pixel values, row by row
 * through pack_row or, for run-length bitmaps, through bmp_rle8_encode. The data comes first
 * because the headers hold its size; header, colour table or map, and data are then joined in file
 * order. The functions keep no state between calls. Fields the caller may override are written as
 * given, so a header can disagree with the bytes behind it.
 */
#include "image/image_writer.h"

#include <cstdlib>

namespace {

// Only the low 16 bits are kept, so a negative height of -2 goes out as FE FF.
void put_le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An index past the end reads as 0, so a pixel list shorter than width times height still gives
// full rows.
uint32_t pixel_at(const std::vector<uint32_t>& pixels, size_t i) { return i < pixels.size() ? pixels[i] : 0; }

// One row of packed pixels, `pad` the row-length multiple in bytes. Colour
// pixels are written in `order`: 0 blue-green-red(-unused), 1 unused-blue-
// green-red, 2 unused-red-green-blue (32 bits; 24 bits drop the unused byte).
std::vector<uint8_t> pack_row(const std::vector<uint32_t>& pixels, size_t first, int32_t width, int32_t bits,
                              int order, int32_t pad) {
  std::vector<uint8_t> row;
  if (bits == 1 || bits == 4) {
    int32_t per_byte = 8 / bits;
    // The leftmost pixel takes the highest bits: at 4 bits, indices 0xA and 0x3 make the byte
    // 0xA3. Slots past the width in the last byte stay 0, and index bits above the depth are
    // masked off.
    for (int32_t x = 0; x < width; x += per_byte) {
      uint8_t b = 0;
      for (int32_t k = 0; k < per_byte; ++k) {
        uint32_t v = x + k < width ? pixel_at(pixels, first + x + k) : 0;
        b = static_cast<uint8_t>(b | ((v & ((1u << bits) - 1)) << (8 - bits * (k + 1))));
      }
      row.push_back(b);
    }
  } else if (bits == 8) {
    for (int32_t x = 0; x < width; ++x) row.push_back(static_cast<uint8_t>(pixel_at(pixels, first + x)));
  } else if (bits == 24 || bits == 32) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t v = pixel_at(pixels, first + x);
      uint8_t r = static_cast<uint8_t>(v >> 16), g = static_cast<uint8_t>(v >> 8), b = static_cast<uint8_t>(v);
      if (order == 0) {
        row.insert(row.end(), {b, g, r});
        if (bits == 32) row.push_back(0);
      } else {
        if (bits == 32) row.push_back(0);
        if (order == 1)
          row.insert(row.end(), {b, g, r});
        else
          row.insert(row.end(), {r, g, b});
      }
    }
  } else {
    // Any other depth gives a zeroed row of the right length: width 5 at 16 bits is 10 bytes,
    // which a pad of 4 then brings to 12.
    row.assign((static_cast<size_t>(width) * static_cast<size_t>(bits > 0 ? bits : 0) + 7) / 8, 0);
  }
  while (pad > 1 && row.size() % static_cast<size_t>(pad) != 0) row.push_back(0);
  return row;
}

}  // namespace

std::vector<uint8_t> bmp_rle8_encode(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
  std::vector<uint8_t> out;
  // Rows go out last to first, because the input is top row first and the file is bottom-up.
  // Worked row: 7 7 7 1 2 3 becomes 3 7 (a run), 0 3 1 2 3 0 (a literal with its pad byte), then 0
  // 0 for the end of line.
  for (int32_t y = height - 1; y >= 0; --y) {
    size_t base = static_cast<size_t>(y) * static_cast<size_t>(width);
    int32_t x = 0;
    while (x < width) {
      // Runs compare the low byte alone and stop at 255, the most a count byte can hold. They
      // never cross a row, since each row has its own end mark.
      uint8_t v = static_cast<uint8_t>(pixel_at(pixels, base + x));
      int32_t run = 1;
      while (x + run < width && run < 255 && static_cast<uint8_t>(pixel_at(pixels, base + x + run)) == v) ++run;
      if (run >= 2) {
        out.push_back(static_cast<uint8_t>(run));
        out.push_back(v);
        x += run;
        continue;
      }
      // A literal stretch: up to the next pair of equal bytes.
      int32_t n = 1;
      while (x + n < width && n < 255) {
        if (x + n + 1 < width && pixel_at(pixels, base + x + n) == pixel_at(pixels, base + x + n + 1)) break;
        ++n;
      }
      // A literal of 1 or 2 bytes can't be written as such: after a zero byte, the values 0, 1 and
      // 2 mean end of line, end of bitmap and a position jump. These bytes go out as runs of one,
      // so 1 2 9 9 becomes 1 1, 1 2, 2 9.
      if (n < 3) {
        for (int32_t k = 0; k < n; ++k) {
          out.push_back(1);
          out.push_back(static_cast<uint8_t>(pixel_at(pixels, base + x + k)));
        }
      } else {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(n));
        for (int32_t k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>(pixel_at(pixels, base + x + k)));
        // Literals must fill whole 16-bit words; without this byte a reader would take the next
        // pair one byte out of step.
        if (n & 1) out.push_back(0);
      }
      x += n;
    }
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

std::vector<uint8_t> bmp_file_bytes(const BmpFile& bmp) {
  // The sign of the height reaches only the header; row count and row order use its magnitude.
  int32_t rows = bmp.height < 0 ? -bmp.height : bmp.height;
  std::vector<uint8_t> data = bmp.pixelData;
  if (data.empty()) {
    if (bmp.compression == 1) {
      data = bmp_rle8_encode(bmp.pixels, bmp.width, rows);
    } else {
      // Raw rows are written bottom-up, each padded to a multiple of 4 bytes.
      for (int32_t y = rows - 1; y >= 0; --y) {
        std::vector<uint8_t> row = pack_row(bmp.pixels, static_cast<size_t>(y) * static_cast<size_t>(bmp.width),
                                            bmp.width, bmp.bits, 0, 4);
        data.insert(data.end(), row.begin(), row.end());
      }
    }
  }

  std::vector<uint8_t> info;
  bool os2 = bmp.headerSize == 12;
  put_le32(info, static_cast<uint32_t>(bmp.headerSize));
  if (os2) {
    put_le16(info, static_cast<uint32_t>(bmp.width));
    put_le16(info, static_cast<uint32_t>(bmp.height));
    put_le16(info, 1);
    put_le16(info, static_cast<uint32_t>(bmp.bits));
  } else {
    put_le32(info, static_cast<uint32_t>(bmp.width));
    put_le32(info, static_cast<uint32_t>(bmp.height));
    put_le16(info, 1);
    put_le16(info, static_cast<uint32_t>(bmp.bits));
    put_le32(info, static_cast<uint32_t>(bmp.compression));
    // The size of the finished data, after run-length coding if there is any.
    put_le32(info, static_cast<uint32_t>(data.size()));
    put_le32(info, 2835);  // 72 dots per inch
    put_le32(info, 2835);
    put_le32(info, static_cast<uint32_t>(bmp.coloursUsed));
    put_le32(info, 0);
  }
  // Pads or cuts the fields to the stated header size, so 12 leaves the OS/2 fields as they are
  // and 108 adds 68 zero bytes. A negative size skips this step.
  if (bmp.headerSize >= 0) info.resize(static_cast<size_t>(bmp.headerSize), 0);

  std::vector<uint8_t> table;
  for (const ImageRgb& c : bmp.palette) {
    // Entries are stored blue, green, red; the Windows layout adds a fourth zero byte.
    table.insert(table.end(), {c[2], c[1], c[0]});
    if (!os2) table.push_back(0);
  }

  // 14 is the length of the file header: the two letters and three 32-bit words. With a 40-byte
  // info header and 256 colours the data starts at 14 + 40 + 1024 = 1078.
  uint32_t offset = static_cast<uint32_t>(14 + info.size() + table.size());
  std::vector<uint8_t> out = {'B', 'M'};
  put_le32(out, static_cast<uint32_t>(offset + data.size()));
  put_le32(out, 0);
  // An override changes this field alone; the file size above and the place of the data still
  // follow the real offset.
  put_le32(out, bmp.dataOffset >= 0 ? static_cast<uint32_t>(bmp.dataOffset) : offset);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> sun_rle_encode(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < raw.size()) {
    uint8_t v = raw[i];
    // The count is stored less one, so a run can reach 256 and still fit a byte: four 5s become
    // 0x80 3 5.
    size_t run = 1;
    while (i + run < raw.size() && run < 256 && raw[i + run] == v) ++run;
    // 0x80 is the escape byte, so a pair of them is already worth a run: 3 bytes against 4 for two
    // escaped singles. The plain branch therefore meets 0x80 only as a single.
    if (run >= 3 || (v == 0x80 && run >= 2)) {
      out.insert(out.end(), {0x80, static_cast<uint8_t>(run - 1), v});
    } else {
      for (size_t k = 0; k < run; ++k) {
        if (v == 0x80)
          out.insert(out.end(), {0x80, 0x00});
        else
          out.push_back(v);
      }
    }
    i += run;
  }
  return out;
}

std::vector<uint8_t> sun_map_planes(const std::vector<ImageRgb>& palette) {
  std::vector<uint8_t> map;
  // The entries (1,2,3) and (4,5,6) give 1 4 2 5 3 6.
  for (int c = 0; c < 3; ++c)
    for (const ImageRgb& e : palette) map.push_back(e[static_cast<size_t>(c)]);
  return map;
}

std::vector<uint8_t> sun_raster_bytes(const SunRasterFile& sun) {
  std::vector<uint8_t> data = sun.pixelData;
  if (data.empty()) {
    std::vector<uint8_t> raw;
    int order = sun.type == 3 ? 2 : 1;
    // Rows stay top-down here and are padded to 2 bytes. The padding is added before the byte
    // encoding, so it is encoded too and can join a run that goes on into the next row.
    for (int32_t y = 0; y < sun.height; ++y) {
      std::vector<uint8_t> row = pack_row(sun.pixels, static_cast<size_t>(y) * static_cast<size_t>(sun.width),
                                          sun.width, sun.depth, order, 2);
      raw.insert(raw.end(), row.begin(), row.end());
    }
    data = sun.type == 2 ? sun_rle_encode(raw) : raw;
  }
  std::vector<uint8_t> out(kSunRasterMagic, kSunRasterMagic + 4);
  put_be32(out, static_cast<uint32_t>(sun.width));
  put_be32(out, static_cast<uint32_t>(sun.height));
  put_be32(out, static_cast<uint32_t>(sun.depth));
  // For type 2 this is the encoded size. An override of this length or of the map length changes
  // only the header word; the map and data are still written whole.
  put_be32(out, static_cast<uint32_t>(sun.length >= 0 ? sun.length : static_cast<int64_t>(data.size())));
  put_be32(out, static_cast<uint32_t>(sun.type));
  put_be32(out, static_cast<uint32_t>(sun.mapType));
  put_be32(out, static_cast<uint32_t>(sun.mapLength >= 0 ? sun.mapLength : static_cast<int64_t>(sun.map.size())));
  out.insert(out.end(), sun.map.begin(), sun.map.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
