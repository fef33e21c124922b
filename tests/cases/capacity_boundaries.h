// Images whose byte counts meet a buffer's capacity at the byte, worked out
// by hand: read by the native capacity test of every module and, through
// the listing fuzz/seed_tables.cpp prints for fuzz/make_seeds.py, written
// as kept fuzz inputs. Plain C++ without the C++ library, like the other
// shared tables.
//
// A capture holds width x height x 3 packed bytes; the renderer reads the
// same buffer as a 24-bit image whose rows are padded to 4 bytes. So two
// limits meet each capacity: the packed bytes decide whether an image is
// fetched or copied at all, the padded bytes whether it is drawn.
//
// The newest host's capacity is its frame memory as padded rows, row x
// height, always a multiple of 4. Whole images come in steps of 3 bytes, so
// the capacity's remainder by 3 decides which neighbours exist: one image
// exactly as large only for remainder 0, one exactly a byte larger only for
// remainder 2. The three frame memories below give each remainder once.
// The legacy capacity is fixed at 512 x 999 x 3 = 1,534,464 bytes, a
// multiple of 3 and of 4: no whole image is one byte larger, the nearest is
// one pixel (3 bytes) over.
#pragma once

#include <stdint.h>

enum CapacityHost {
  // Buffers sized from the frame memory the host reports.
  FRAME_MEMORY_HOST,
  // Buffers of the legacy hosts' fixed capacity; frame memory is ignored.
  FIXED_CAPACITY_HOST,
};

enum CapacityOutcome {
  // Fetched or copied, and drawn: the padded rows fit too.
  SHOWN,
  // Fetched or copied, but its padded rows would reach past the buffer:
  // its half shows the background.
  COPIED_NOT_DRAWN,
  // Neither fetched nor copied: its half shows the background.
  LEFT_OUT,
};

struct CapacityBoundary {
  const char *name;
  CapacityHost host;
  int32_t frame_mem_width, frame_mem_height; // 0 for the fixed capacity
  uint32_t capacity;
  int32_t image_width, image_height;
  uint32_t packed_bytes; // width x height x 3
  uint32_t padded_bytes; // rows of width x 3 rounded up to 4, x height
  CapacityOutcome outcome;
};

// One row a line.
// clang-format off
static const CapacityBoundary CAPACITY_BOUNDARIES[] = {
    // Frame memory 642 x 481: rows of 1926 bytes padded to 1928, capacity
    // 1928 x 481 = 927,368, remainder 2 by 3.
    // Its own size: 926,406 packed, 927,368 padded, the capacity exactly.
    {"FrameMemoryFillsPaddedRows", FRAME_MEMORY_HOST, 642, 481, 927368, 642, 481, 926406, 927368, SHOWN},
    // 945 x 327 packs into 927,045, but 327 rows of 2836 make 927,372,
    // four bytes over: the smallest padded size past this capacity.
    {"PaddedRowsFourBytesOver", FRAME_MEMORY_HOST, 642, 481, 927368, 945, 327, 927045, 927372, COPIED_NOT_DRAWN},
    // 927,366 = 2 x 11 x 14051 x 3: the largest whole image that fits, two
    // bytes under; rows of 42153 padded to 42156 reach past the buffer.
    {"LargestImageTwoBytesUnder", FRAME_MEMORY_HOST, 642, 481, 927368, 14051, 22, 927366, 927432, COPIED_NOT_DRAWN},
    // 927,369 = 963 x 321 x 3: exactly one byte more than the buffer.
    {"OneByteOver", FRAME_MEMORY_HOST, 642, 481, 927368, 963, 321, 927369, 928332, LEFT_OUT},
    // Frame memory 641 x 480: rows of 1923 bytes padded to 1924, capacity
    // 1924 x 480 = 923,520, remainder 0.
    // 923,520 / 3 = 307,840 = 1924 x 160; rows of 5772 need no padding,
    // so both sizes are the capacity exactly.
    {"ExactlyTheCapacity", FRAME_MEMORY_HOST, 641, 480, 923520, 1924, 160, 923520, 923520, SHOWN},
    // The same bytes as 962 x 320, whose rows of 2886 pad to 2888.
    {"ExactlyTheCapacityPaddedRowsOver", FRAME_MEMORY_HOST, 641, 480, 923520, 962, 320, 923520, 924160, COPIED_NOT_DRAWN},
    // 923,523 = 4217 x 73 x 3: one pixel over, the nearest whole image.
    {"OnePixelOver", FRAME_MEMORY_HOST, 641, 480, 923520, 4217, 73, 923523, 923596, LEFT_OUT},
    // Frame memory 641 x 481: capacity 1924 x 481 = 925,444, remainder 1.
    // 925,443 = 321 x 961 x 3: one byte under; rows of 963 pad to 964.
    {"OneByteUnder", FRAME_MEMORY_HOST, 641, 481, 925444, 321, 961, 925443, 926404, COPIED_NOT_DRAWN},
    // 925,446 = 731 x 422 x 3: two bytes over, the nearest whole image.
    {"TwoBytesOver", FRAME_MEMORY_HOST, 641, 481, 925444, 731, 422, 925446, 926712, LEFT_OUT},
    // The fixed capacity, 1,534,464 = 2^9 x 3^3 x 37 x 3.
    // 512 x 999: rows of 1536 need no padding; the capacity exactly.
    {"FixedFilledExactly", FIXED_CAPACITY_HOST, 0, 0, 1534464, 512, 999, 1534464, 1534464, SHOWN},
    // 1536 x 333, the same bytes in rows three times as wide: the bound is
    // on bytes, not on either side.
    {"FixedFilledByWideRows", FIXED_CAPACITY_HOST, 0, 0, 1534464, 1536, 333, 1534464, 1534464, SHOWN},
    // 999 x 512, the same bytes again, but rows of 2997 pad to 3000.
    {"FixedFilledPaddedRowsOver", FIXED_CAPACITY_HOST, 0, 0, 1534464, 999, 512, 1534464, 1536000, COPIED_NOT_DRAWN},
    // 1710 x 299 packs into 1,533,870; 299 rows of 5132 make 1,534,468,
    // four bytes over.
    {"FixedPaddedRowsFourBytesOver", FIXED_CAPACITY_HOST, 0, 0, 1534464, 1710, 299, 1533870, 1534468, COPIED_NOT_DRAWN},
    // 1,534,467 = 46499 x 11 x 3: one pixel over.
    {"FixedOnePixelOver", FIXED_CAPACITY_HOST, 0, 0, 1534464, 46499, 11, 1534467, 1534500, LEFT_OUT},
};
// clang-format on
