// block_copy, each of its methods forced, and block_fill: exact bytes and
// nothing written outside the range, for every short length and alignment,
// neighbouring placements, and whole frames; and a copy one byte too long
// failing under the sanitizer whichever method runs it.
#include <gtest/gtest.h>
#include <stdint.h>
#include <vector>

#include "runtime/block_copy.h"

namespace {

const size_t PAGE = 4096;
const size_t GUARD = 64;
const unsigned char GUARD_BYTE = 0xA5;
const size_t SHORT_LENGTHS = 300;
const size_t ALIGNMENTS = 16;

// A copy routine under test: block_copy itself or one method forced.
struct Copier {
  const char *name;
  CopyRoutine copy;
};

const Copier COPIERS[] = {
    {"block_copy", block_copy},
    {"rep movsb", forced_copy(COPY_STRING_MOVE)},
    {"SSE2 cached", forced_copy(COPY_SSE2_CACHED)},
    {"SSE2 streaming", forced_copy(COPY_SSE2_STREAMING)},
    {"rep movsd", forced_copy(COPY_DWORD_MOVE)},
};

unsigned char pattern_byte(size_t i) {
  return static_cast<unsigned char>(i * 31 + (i >> 8) * 7 + 1);
}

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
  region.start = region.storage.data() + (aligned - base) + offset;
  return region;
}

void fill_pattern(unsigned char *data, size_t count) {
  for (size_t i = 0; i < count; i++) {
    data[i] = pattern_byte(i);
  }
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

// Every length up to a few hundred bytes, from and to every offset within
// 16 bytes, so that each method's lead, body and tail meet every split.
TEST(BlockCopy, EveryShortLengthAndAlignment) {
  std::vector<unsigned char> source(SHORT_LENGTHS + ALIGNMENTS);
  fill_pattern(source.data(), source.size());
  std::vector<unsigned char> target(SHORT_LENGTHS + ALIGNMENTS + 2 * GUARD);
  for (const Copier &copier : COPIERS) {
    SCOPED_TRACE(copier.name);
    for (size_t count = 0; count <= SHORT_LENGTHS; count++) {
      for (size_t from = 0; from < ALIGNMENTS; from++) {
        for (size_t to = 0; to < ALIGNMENTS; to++) {
          std::fill(target.begin(), target.end(), GUARD_BYTE);
          unsigned char *destination = target.data() + GUARD + to;
          copier.copy(destination, source.data() + from, count);
          for (size_t i = 0; i < target.size(); i++) {
            size_t at = i - GUARD - to;
            bool inside = i >= GUARD + to && at < count;
            unsigned char expected =
                inside ? pattern_byte(at + from) : GUARD_BYTE;
            ASSERT_EQ(expected, target[i])
                << "length " << count << " from offset " << from
                << " to offset " << to << " byte " << i;
          }
        }
      }
    }
  }
}

struct NeighbourCase {
  const char *name;
  size_t count;
  bool destination_first; // the destination ends where the source starts
};

// Source and destination side by side in one block, in either order: a
// method that reads or writes one byte too many touches its neighbour.
const NeighbourCase NEIGHBOUR_CASES[] = {
    {"short, destination after", 37, false},
    {"short, destination before", 37, true},
    {"two lines and a tail, destination after", 141, false},
    {"two lines and a tail, destination before", 141, true},
    {"odd large, destination after", 200003, false},
    {"odd large, destination before", 200003, true},
};

TEST(BlockCopy, NeighbouringBlocks) {
  for (const Copier &copier : COPIERS) {
    for (const NeighbourCase &c : NEIGHBOUR_CASES) {
      SCOPED_TRACE(std::string(copier.name) + ", " + c.name);
      std::vector<unsigned char> block(2 * c.count + 2 * GUARD + 3, GUARD_BYTE);
      unsigned char *first = block.data() + GUARD + 3;
      unsigned char *second = first + c.count;
      unsigned char *destination = c.destination_first ? first : second;
      unsigned char *source = c.destination_first ? second : first;
      fill_pattern(source, c.count);
      copier.copy(destination, source, c.count);
      for (size_t i = 0; i < block.size(); i++) {
        unsigned char *at = block.data() + i;
        unsigned char expected = GUARD_BYTE;
        if (at >= first && at < second + c.count) {
          expected = pattern_byte(
              static_cast<size_t>(at < second ? at - first : at - second));
        }
        ASSERT_EQ(expected, block[i]) << "byte " << i;
      }
    }
  }
}

struct LargeCase {
  const char *name;
  size_t count;
  // Byte offsets of destination and source within their own pages.
  size_t destination_offset;
  size_t source_offset;
};

// Whole frames and odd lengths, aligned and not; a destination just ahead
// of the source within the page, where streaming stores would stall.
const LargeCase LARGE_CASES[] = {
    {"640x480 frame", size_t{640} * 480 * 3, 16, 16},
    {"odd length, both unaligned", size_t{3} * 1024 * 1024 + 77, 3, 9},
    {"1280x720 frame, unaligned destination", size_t{1280} * 720 * 3, 5, 16},
    {"1280x720 frame, destination 16 ahead", size_t{1280} * 720 * 3, 32, 16},
    {"1280x720 frame plus one, destination 255 ahead",
     size_t{1280} * 720 * 3 + 1, 271, 16},
    {"1280x720 frame less one, destination behind", size_t{1280} * 720 * 3 - 1,
     0, 48},
};

TEST(BlockCopy, LargeBlocks) {
  for (const Copier &copier : COPIERS) {
    for (const LargeCase &c : LARGE_CASES) {
      SCOPED_TRACE(std::string(copier.name) + ", " + c.name);
      Region source = make_region(c.count, c.source_offset);
      fill_pattern(source.start, c.count);
      Region destination = make_region(c.count, c.destination_offset);
      copier.copy(destination.start, source.start, c.count);
      EXPECT_EQ(-1, first_wrong_byte(destination, c.count));
    }
  }
}

// A block large enough to stream on any processor, copied over an earlier
// copy: the streaming stores must not leave old bytes behind.
TEST(BlockCopy, SecondCopyOverwritesTheFirst) {
  const size_t count = streaming_threshold(copy_processor()) + 4097;
  Region source = make_region(count, 0);
  Region destination = make_region(count, 0);
  for (size_t i = 0; i < count; i++) {
    source.start[i] = static_cast<unsigned char>(~pattern_byte(i));
  }
  block_copy(destination.start, source.start, count);
  fill_pattern(source.start, count);
  block_copy(destination.start, source.start, count);
  EXPECT_EQ(-1, first_wrong_byte(destination, count));
}

// block_copy itself at this processor's streaming threshold and a byte
// above it, page-aligned so that nothing stalls: it changes to streaming
// stores exactly there (the simulated Windows lets SSE run), and copies
// every byte on either side.
TEST(BlockCopy, EitherSideOfTheStreamingThreshold) {
  const size_t threshold = streaming_threshold(copy_processor());
  struct Side {
    size_t count;
    bool streams;
  };
  const Side sides[] = {{threshold, false}, {threshold + 1, true}};
  for (const Side &side : sides) {
    SCOPED_TRACE(side.count);
    Region source = make_region(side.count, 0);
    Region destination = make_region(side.count, 0);
    fill_pattern(source.start, side.count);
    CopyMethod method =
        block_copy_method(destination.start, source.start, side.count);
    EXPECT_EQ(side.streams, method == COPY_SSE2_STREAMING)
        << copy_method_name(method);
    block_copy(destination.start, source.start, side.count);
    EXPECT_EQ(-1, first_wrong_byte(destination, side.count));
  }
}

struct OverlongCase {
  CopyMethod method;
  bool source_short; // else the destination is one byte short
  const char *report;
};

// The string moves are single instructions the sanitizer cannot see into,
// so the copy checks its ranges first: one byte too many must fail, and
// the report must name the access, whichever method is forced.
const OverlongCase OVERLONG_CASES[] = {
    {COPY_STRING_MOVE, true, "READ of size 101"},
    {COPY_STRING_MOVE, false, "WRITE of size 101"},
    {COPY_DWORD_MOVE, true, "READ of size 101"},
    {COPY_DWORD_MOVE, false, "WRITE of size 101"},
    {COPY_SSE2_CACHED, true, "READ of size 101"},
    {COPY_SSE2_CACHED, false, "WRITE of size 101"},
    {COPY_SSE2_STREAMING, true, "READ of size 101"},
    {COPY_SSE2_STREAMING, false, "WRITE of size 101"},
};

void copy_one_byte_too_many(CopyMethod method, bool source_short) {
  const size_t count = 100;
  std::vector<unsigned char> source(source_short ? count : count + 1, 1);
  std::vector<unsigned char> target(source_short ? count + 1 : count, 0);
  copy_with_method(method, target.data(), source.data(), count + 1);
}

TEST(BlockCopyDeathTest, CopyOneByteTooLongFails) {
  for (const OverlongCase &c : OVERLONG_CASES) {
    SCOPED_TRACE(std::string(copy_method_name(c.method)) +
                 (c.source_short ? ", source short" : ", destination short"));
    EXPECT_DEATH(copy_one_byte_too_many(c.method, c.source_short),
                 std::string("heap-buffer-overflow.*") + c.report);
  }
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
