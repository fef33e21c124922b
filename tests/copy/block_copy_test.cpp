// block_copy and block_fill: exact bytes, nothing written outside the range,
// for small blocks, whole frames and the alignments that choose the path.
#include <gtest/gtest.h>
#include <stdint.h>
#include <vector>

#include "core/block_copy.h"

namespace {

const size_t PAGE = 4096;
const size_t GUARD = 64;
const unsigned char GUARD_BYTE = 0xA5;

struct CopyCase {
  const char *name;
  size_t count;
  // Byte offsets of destination and source within their own pages.
  size_t destination_offset;
  size_t source_offset;
};

// Small blocks and their tails; frames below and above the size where the
// copy starts streaming; a destination just ahead of the source within the
// page, where streaming stores would stall; unaligned starts on both sides.
const CopyCase COPY_CASES[] = {
    {"empty", 0, 0, 0},
    {"one byte", 1, 3, 5},
    {"below one vector", 15, 1, 0},
    {"one vector", 16, 0, 0},
    {"one line less one", 63, 7, 9},
    {"one line plus one", 65, 0, 1},
    {"two lines less one", 127, 2, 0},
    {"two lines", 128, 0, 0},
    {"three lines and a vector", 208, 16, 48},
    {"a 24-bit row of 333 pixels", 999, 4, 12},
    {"640x480 frame", 640 * 480 * 3, 16, 16},
    {"just under streaming", 2 * 1024 * 1024, 0, 0},
    {"just over streaming", 2 * 1024 * 1024 + 1, 0, 0},
    {"1280x720 frame, unaligned destination", 1280 * 720 * 3, 5, 16},
    {"1280x720 frame, destination 16 ahead", 1280 * 720 * 3, 32, 16},
    {"1280x720 frame, destination 255 ahead", 1280 * 720 * 3, 271, 16},
    {"1280x720 frame, destination 256 ahead", 1280 * 720 * 3, 272, 16},
    {"1280x720 frame, destination behind", 1280 * 720 * 3, 0, 48},
    {"odd length streaming", 3 * 1024 * 1024 + 77, 3, 0},
};

// A page-aligned allocation with room for the offset and guards.
struct Region {
  std::vector<unsigned char> storage;
  unsigned char *start;
};

Region make_region(size_t count, size_t offset) {
  Region region;
  region.storage.assign(count + offset + 2 * PAGE + GUARD, GUARD_BYTE);
  uintptr_t base = reinterpret_cast<uintptr_t>(region.storage.data());
  uintptr_t aligned = (base + GUARD + PAGE - 1) & ~(PAGE - 1);
  region.start = reinterpret_cast<unsigned char *>(aligned + offset);
  return region;
}

unsigned char pattern_byte(size_t i) {
  return static_cast<unsigned char>(i * 31 + (i >> 8) * 7 + 1);
}

// Index of the first byte that differs from what it should hold, or -1.
int64_t first_wrong_byte(const Region &region, size_t count) {
  const unsigned char *data = region.storage.data();
  size_t begin = static_cast<size_t>(region.start - data);
  for (size_t i = 0; i < region.storage.size(); i++) {
    bool inside = i >= begin && i < begin + count;
    unsigned char expected = inside ? pattern_byte(i - begin) : GUARD_BYTE;
    if (data[i] != expected) {
      return static_cast<int64_t>(i) - static_cast<int64_t>(begin);
    }
  }
  return -1;
}

TEST(BlockCopy, CopiesExactlyTheBlock) {
  for (const CopyCase &c : COPY_CASES) {
    SCOPED_TRACE(c.name);
    Region source = make_region(c.count, c.source_offset);
    for (size_t i = 0; i < c.count; i++) {
      source.start[i] = pattern_byte(i);
    }
    Region destination = make_region(c.count, c.destination_offset);
    block_copy(destination.start, source.start, c.count);
    EXPECT_EQ(-1, first_wrong_byte(destination, c.count));
  }
}

TEST(BlockCopy, SecondCopyOverwritesTheFirst) {
  const size_t count = 3 * 1024 * 1024;
  Region source = make_region(count, 0);
  Region destination = make_region(count, 0);
  for (size_t i = 0; i < count; i++) {
    source.start[i] = static_cast<unsigned char>(~pattern_byte(i));
  }
  block_copy(destination.start, source.start, count);
  for (size_t i = 0; i < count; i++) {
    source.start[i] = pattern_byte(i);
  }
  block_copy(destination.start, source.start, count);
  EXPECT_EQ(-1, first_wrong_byte(destination, count));
}

TEST(BlockFill, FillsExactlyTheBlock) {
  const size_t counts[] = {0, 1, 44, 4099};
  for (size_t count : counts) {
    SCOPED_TRACE(count);
    std::vector<unsigned char> data(count + 2 * GUARD, GUARD_BYTE);
    block_fill(data.data() + GUARD, 0x1C3, count);
    for (size_t i = 0; i < data.size(); i++) {
      bool inside = i >= GUARD && i < GUARD + count;
      ASSERT_EQ(inside ? 0xC3 : GUARD_BYTE, data[i]) << "byte " << i;
    }
  }
}

} // namespace
