// The blocks of the simulated platform and the images of the simulated
// host come from one pool whose pages are kept and handed out again. What
// is not handed out stays poisoned: an access past a live block or image,
// into a released block or into the image of an earlier frame must stop
// the run exactly as it would on the sanitizer's own heap.
#include <gtest/gtest.h>

#include "core/registration.h"
#include "sim/sim.h"
#include "sim/sim_host.h"

namespace {

const uint32_t BLOCK_BYTES = 100;
const int32_t WIDTH = 64;
const int32_t HEIGHT = 48;

unsigned char read_byte(const unsigned char *address) {
  return *static_cast<const volatile unsigned char *>(address);
}

unsigned char *allocate_block() {
  return static_cast<unsigned char *>(
      VirtualAlloc(nullptr, BLOCK_BYTES, MEM_COMMIT, PAGE_READWRITE));
}

class PoolPoisoningDeathTest : public ::testing::Test {
protected:
  SimHost host;

  void SetUp() override {
    sim_reset();
    sim_host_install(&host, GetFilterTable(), sim_create_window(320, 106));
    host.write_when_handed = true;
  }

  void TearDown() override {
    sim_host_release(&host);
    sim_reset();
  }

  // The displayed image of a fresh frame, as display_image hands it over.
  const unsigned char *displayed_image(uint8_t seed) {
    sim_host_set_frame(&host, WIDTH, HEIGHT, WIDTH, HEIGHT, seed);
    return static_cast<const unsigned char *>(
        host.services.display_image(sim_edit_handle(), 0));
  }
};

TEST_F(PoolPoisoningDeathTest, ReadPastALiveBlockOrImageStops) {
  unsigned char *block = allocate_block();
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0, read_byte(block + BLOCK_BYTES - 1));
  EXPECT_DEATH(read_byte(block + BLOCK_BYTES), "use-after-poison");
  EXPECT_DEATH(read_byte(block - 1), "use-after-poison");

  const unsigned char *image = displayed_image(5);
  const size_t image_bytes = size_t{3} * WIDTH * HEIGHT;
  read_byte(image + image_bytes - 1);
  EXPECT_DEATH(read_byte(image + image_bytes), "use-after-poison");
}

TEST_F(PoolPoisoningDeathTest, UseOfAReleasedBlockStops) {
  unsigned char *block = allocate_block();
  ASSERT_NE(nullptr, block);
  block[0] = 1;
  ASSERT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  // A block allocated since must not land where the released one was.
  ASSERT_NE(block, allocate_block());
  EXPECT_DEATH(read_byte(block), "use-after-poison");
  EXPECT_DEATH(block[BLOCK_BYTES / 2] = 2, "use-after-poison");
}

TEST_F(PoolPoisoningDeathTest, UseOfAnEarlierFramesImageStops) {
  const unsigned char *earlier = displayed_image(5);
  const unsigned char *current = displayed_image(6);
  ASSERT_NE(earlier, current);
  read_byte(current);
  EXPECT_DEATH(read_byte(earlier), "use-after-poison");
  EXPECT_DEATH(read_byte(earlier + WIDTH), "use-after-poison");
}

} // namespace
