// The pool hands the same memory out again and again, so two promises keep
// the sanitizer's reports as sharp as they are on its own heap: every live
// piece lies between 64 KiB of poison on each side, so that a stray access
// a row or two past it never lands in its neighbour; and a piece given back
// rests poisoned for a long while, even when the pool has just come round
// to the place where it lies.
#include <gtest/gtest.h>

#include "sim/sim.h"
#include "sim/sim_pool.h"

namespace {

// What the pool promises to keep poisoned on both sides of a piece.
const uint64_t PROMISED_GAP = uint64_t{64} << 10;
const uint64_t PIECE_BYTES = uint64_t{1} << 20;
// About the image of a large frame memory: a few dozen of them go round the
// pool.
const uint64_t FRAME_BYTES = uint64_t{4} << 20;
// Far more frames than the pool holds, so that a walk that never comes
// round ends.
const int MOST_FRAMES = 10000;

unsigned char read_byte(const unsigned char *address) {
  return *static_cast<const volatile unsigned char *>(address);
}

bool overlap(const unsigned char *a, const unsigned char *b, uint64_t bytes) {
  return a < b + bytes && b < a + bytes;
}

// The host's way with images: the next frame's is taken, then the one
// before is given back.
unsigned char *next_frame(unsigned char *previous) {
  unsigned char *image = sim_pool_take(FRAME_BYTES, false);
  sim_pool_give_back(previous);
  return image;
}

// With one piece held from the start, the frame whose image is the first to
// land below the one before: where the pool comes round to its front.
int frame_that_comes_round() {
  unsigned char *held = sim_pool_take(FRAME_BYTES, false);
  unsigned char *image = nullptr;
  int frame = 1;
  for (; frame < MOST_FRAMES; frame++) {
    unsigned char *next = next_frame(image);
    bool came_round = image != nullptr && next < image;
    image = next;
    if (came_round) {
      break;
    }
  }
  sim_pool_give_back(image);
  sim_pool_give_back(held);
  sim_reset();
  return frame;
}

class PoolReuseDeathTest : public ::testing::Test {
protected:
  void SetUp() override { sim_reset(); }
  void TearDown() override { sim_reset(); }
};

TEST_F(PoolReuseDeathTest, AccessJustInsideTheFarEndOfTheGapStops) {
  unsigned char *first = sim_pool_take(PIECE_BYTES, false);
  unsigned char *second = sim_pool_take(PIECE_BYTES, false);
  // The second lies right after the first, so that the reads below would
  // land in one of them were the gap any narrower.
  ASSERT_GT(second, first);
  ASSERT_LT(second, first + PIECE_BYTES + 2 * PROMISED_GAP);
  read_byte(first + PIECE_BYTES - 1);
  read_byte(second);
  EXPECT_DEATH(read_byte(first + PIECE_BYTES + PROMISED_GAP - 1),
               "use-after-poison");
  EXPECT_DEATH(read_byte(second - PROMISED_GAP), "use-after-poison");
  sim_pool_give_back(second);
  sim_pool_give_back(first);
}

TEST_F(PoolReuseDeathTest, PieceGivenBackAsThePoolComesRoundRestsPoisoned) {
  // The same walk again, up to the frame before the pool comes round; then
  // the piece held at the front is given back, just before the pool reaches
  // it.
  int round_frame = frame_that_comes_round();
  ASSERT_LT(round_frame, MOST_FRAMES);
  unsigned char *held = sim_pool_take(FRAME_BYTES, false);
  unsigned char *image = nullptr;
  for (int frame = 1; frame < round_frame; frame++) {
    image = next_frame(image);
  }
  sim_pool_give_back(held);
  image = next_frame(image);
  EXPECT_FALSE(overlap(image, held, FRAME_BYTES));
  EXPECT_DEATH(read_byte(held), "use-after-poison");
  EXPECT_DEATH(read_byte(held + FRAME_BYTES - 1), "use-after-poison");
  // Its memory is handed out again when the pool next comes round, not
  // left out for good.
  bool handed_out_again = false;
  for (int frame = 0; frame < round_frame && !handed_out_again; frame++) {
    image = next_frame(image);
    handed_out_again = overlap(image, held, FRAME_BYTES);
  }
  EXPECT_TRUE(handed_out_again);
  sim_pool_give_back(image);
}

} // namespace
