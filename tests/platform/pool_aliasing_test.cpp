// The pool hands out fresh addresses but keeps only a little memory behind
// them, the same bytes showing up again further on in its region. Two
// pieces live at the same time must still never share a byte: each live
// piece is filled with its own value and must keep it whatever the others
// write, while the pieces given back stay poisoned.
#include <gtest/gtest.h>

#include <sanitizer/asan_interface.h>
#include <string.h>
#include <vector>

#include "sim/sim_pool.h"

namespace {

const uint64_t MIB = uint64_t{1} << 20;

struct Piece {
  unsigned char *bytes;
  uint64_t size;
  unsigned char value;
};

enum class Order { OLDEST_FIRST, NEWEST_FIRST, EVERY_OTHER };

// Fills the piece with its value.
Piece take_piece(uint64_t size, unsigned char value) {
  Piece piece{sim_pool_take(size, value % 2 == 0), size, value};
  EXPECT_NE(nullptr, piece.bytes);
  memset(piece.bytes, value, size);
  return piece;
}

// Pieces start 64-byte aligned, so any shared byte range holds a byte at a
// multiple of 64 from the start of this piece, or its last byte.
void expect_intact(const Piece &piece) {
  for (uint64_t at = 0; at < piece.size; at += 64) {
    ASSERT_EQ(piece.value, piece.bytes[at]) << "offset " << at;
  }
  if (piece.size > 0) {
    ASSERT_EQ(piece.value, piece.bytes[piece.size - 1]);
  }
  EXPECT_EQ(nullptr, __asan_region_is_poisoned(piece.bytes, piece.size));
}

void expect_all_intact(const std::vector<Piece> &live) {
  for (const Piece &piece : live) {
    expect_intact(piece);
  }
}

void give_back(std::vector<Piece> &live, size_t index) {
  Piece piece = live[index];
  live.erase(live.begin() + static_cast<long>(index));
  sim_pool_give_back(piece.bytes);
  if (piece.size > 0) {
    EXPECT_TRUE(__asan_address_is_poisoned(piece.bytes));
  }
}

size_t next_to_give_back(Order order, size_t live_count, size_t step) {
  switch (order) {
  case Order::OLDEST_FIRST:
    return 0;
  case Order::NEWEST_FIRST:
    return live_count - 1;
  case Order::EVERY_OTHER:
    return step % live_count;
  }
  return 0;
}

void give_back_all(std::vector<Piece> &live) {
  while (!live.empty()) {
    give_back(live, 0);
  }
}

struct Churn {
  uint64_t size;
  size_t live_count;
  Order order;
};

// Enough pieces come and go to go round the region several times, so that
// every part of its memory is handed out again under a new address.
TEST(PoolAliasingTest, LivePiecesNeverShareMemory) {
  const Churn churns[] = {
      {200, 8, Order::OLDEST_FIRST},
      {1000, 5, Order::EVERY_OTHER},
      {MIB + 3, 6, Order::NEWEST_FIRST},
      {3 * MIB / 2, 4, Order::OLDEST_FIRST},
      {3 * MIB / 2, 7, Order::EVERY_OTHER},
      {5 * MIB + 64, 3, Order::EVERY_OTHER},
      {8 * MIB, 3, Order::OLDEST_FIRST},
      {8 * MIB, 3, Order::NEWEST_FIRST},
  };
  for (const Churn &churn : churns) {
    SCOPED_TRACE(churn.size);
    std::vector<Piece> live;
    unsigned char value = 1;
    for (size_t step = 0; step < 300; ++step) {
      if (live.size() == churn.live_count) {
        give_back(live, next_to_give_back(churn.order, live.size(), step));
      }
      // Sizes vary a little so that pieces do not fall into step.
      uint64_t size = churn.size - (step % 3) * 64;
      live.push_back(take_piece(size, value++));
      ASSERT_NO_FATAL_FAILURE(expect_all_intact(live));
    }
    give_back_all(live);
    sim_pool_rewind();
  }
}

// A piece kept while many others come and go: the others wrap round the
// region and keep reaching addresses that share its memory, which the pool
// must skip.
TEST(PoolAliasingTest, LongLivedPieceKeepsItsBytes) {
  const uint64_t kept_sizes[] = {64, 3 * MIB / 2, 4 * MIB + 192, 8 * MIB};
  for (uint64_t kept_size : kept_sizes) {
    SCOPED_TRACE(kept_size);
    std::vector<Piece> live{take_piece(kept_size, 200)};
    unsigned char value = 1;
    for (size_t step = 0; step < 600; ++step) {
      live.push_back(take_piece(3 * MIB / 2 + (step % 5) * 4096, value));
      value = static_cast<unsigned char>(value % 150 + 1);
      ASSERT_NO_FATAL_FAILURE(expect_all_intact(live));
      if (live.size() == 3) {
        give_back(live, 1);
      }
    }
    give_back_all(live);
    sim_pool_rewind();
  }
}

// A zeroed piece reads all zero even where its memory held another piece's
// bytes a moment before.
TEST(PoolAliasingTest, ZeroedPieceReadsZeroOverUsedMemory) {
  for (size_t step = 0; step < 400; ++step) {
    unsigned char *used = sim_pool_take(2 * MIB, false);
    memset(used, 0xa5, 2 * MIB);
    sim_pool_give_back(used);
    unsigned char *zeroed = sim_pool_take(2 * MIB, true);
    for (uint64_t at = 0; at < 2 * MIB; at += 512) {
      ASSERT_EQ(0, zeroed[at]) << "step " << step << " offset " << at;
    }
    sim_pool_give_back(zeroed);
  }
  sim_pool_rewind();
}

} // namespace
