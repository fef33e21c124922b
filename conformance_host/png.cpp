// Writes screenshots as PNG files with no library: the zlib stream holds
// stored deflate blocks, so only CRC-32 and Adler-32 need computing.
#include "png.h"

#include <stdio.h>

#include <vector>

// raw_rows turns a screenshot into rows of a filter byte plus RGB. zlib_stored wraps those rows
// unchanged in stored blocks with an Adler-32 trailer. write_png frames the result in IHDR, IDAT
// and IEND chunks. STORED_BLOCK_MAX is the most a stored block's 16-bit length field holds.
static const size_t STORED_BLOCK_MAX = 65535;

static uint32_t crc32_of(const unsigned char *bytes, size_t count,
                         uint32_t crc = 0) {
  static uint32_t table[256];
  // The table is built on first use: table[1] is nonzero once built, so a zero there means not
  // yet. The constant is the reflected polynomial of the standard CRC-32.
  if (table[1] == 0) {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) {
        c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      }
      table[n] = c;
    }
  }
  crc = ~crc;
  for (size_t i = 0; i < count; i++) {
    crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  }
  return ~crc;
}

static uint32_t adler32_of(const std::vector<unsigned char> &bytes) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (unsigned char byte : bytes) {
    // 65521 is the largest prime below 65536; reducing after each byte keeps a and b from
    // overflowing.
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// Big-endian, as PNG stores multi-byte numbers.
static void put_u32(std::vector<unsigned char> &out, uint32_t value) {
  out.push_back(static_cast<unsigned char>(value >> 24));
  out.push_back(static_cast<unsigned char>(value >> 16));
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

static void put_chunk(std::vector<unsigned char> &out, const char *type,
                      const std::vector<unsigned char> &data) {
  put_u32(out, static_cast<uint32_t>(data.size()));
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the chunk type and data, not the length.
  put_u32(out, crc32_of(body.data(), body.size()));
}

// Each row: filter type 0, then red, green, blue per pixel.
static std::vector<unsigned char> raw_rows(const Screenshot &shot) {
  std::vector<unsigned char> raw;
  // Each row takes 1 + 3 × width bytes, so a 2-pixel row takes 7; a pixel that pixel_at cannot
  // read comes out as three 0xFF bytes.
  raw.reserve(static_cast<size_t>(shot.height) * (1 + 3 * shot.width));
  for (int y = 0; y < shot.height; y++) {
    raw.push_back(0);
    for (int x = 0; x < shot.width; x++) {
      uint32_t rgb = pixel_at(shot, x, y);
      raw.push_back(static_cast<unsigned char>(rgb >> 16));
      raw.push_back(static_cast<unsigned char>(rgb >> 8));
      raw.push_back(static_cast<unsigned char>(rgb));
    }
  }
  return raw;
}

static std::vector<unsigned char>
zlib_stored(const std::vector<unsigned char> &raw) {
  // A zlib header for deflate with a 32 KB window, whose two bytes make a multiple of 31.
  std::vector<unsigned char> out = {0x78, 0x01};
  size_t offset = 0;
  // A do-while, so empty input still gives one final empty block; 70000 bytes give a block of
  // 65535 and then a final one of 4465.
  do {
    size_t length = raw.size() - offset;
    if (length > STORED_BLOCK_MAX) {
      length = STORED_BLOCK_MAX;
    }
    bool last = offset + length == raw.size();
    // Bit 0 marks the final block and zero type bits mean stored; the length and its one's
    // complement follow, low byte first.
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<unsigned char>(length));
    out.push_back(static_cast<unsigned char>(length >> 8));
    out.push_back(static_cast<unsigned char>(~length));
    out.push_back(static_cast<unsigned char>(~length >> 8));
    out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + length);
    offset += length;
  } while (offset < raw.size());
  put_u32(out, adler32_of(raw));
  return out;
}

bool write_png(const std::string &path, const Screenshot &shot) {
  if (shot.width <= 0 || shot.height <= 0) {
    return false;
  }
  std::vector<unsigned char> file = {0x89, 'P',  'N',  'G',
                                     '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  put_u32(header, static_cast<uint32_t>(shot.width));
  put_u32(header, static_cast<uint32_t>(shot.height));
  // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace methods 0.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", zlib_stored(raw_rows(shot)));
  put_chunk(file, "IEND", {});
  FILE *out = fopen(path.c_str(), "wb");
  if (out == nullptr) {
    return false;
  }
  bool ok = fwrite(file.data(), 1, file.size(), out) == file.size();
  // A failed write or close gives false, and the file may then be partial.
  return fclose(out) == 0 && ok;
}
