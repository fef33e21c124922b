// Each image of tests/cases/capacity_boundaries.h offered to one module as
// its source and, apart, as its displayed image: one that fits is copied
// whole and drawn where its padded rows fit too; one even a byte over is
// neither fetched nor copied, and its half shows the background. A fetch or
// copy past either buffer fails the test through the simulated host and the
// address sanitizer.
#include <string>
#include <vector>

#include "fixture.h"
#include "tests/cases/capacity_boundaries.h"

namespace {

const int HOST_VERSION = EXPECTED_HOST_VERSION;

// The newest host reports its frame memory; the older ones do not.
const CapacityHost MODULE_HOST =
    HOST_VERSION == 98 ? FRAME_MEMORY_HOST : FIXED_CAPACITY_HOST;

enum Half { SOURCE, DISPLAY };

struct BoundaryCase {
  std::string name;
  const CapacityBoundary *row;
  Half half;
};

std::ostream &operator<<(std::ostream &out, const BoundaryCase &row) {
  return out << row.name;
}

std::vector<BoundaryCase> module_cases() {
  std::vector<BoundaryCase> cases;
  for (const CapacityBoundary &row : CAPACITY_BOUNDARIES) {
    if (row.host != MODULE_HOST) {
      continue;
    }
    std::string name =
        "Host" + std::to_string(HOST_VERSION) + "_" + row.name + "_";
    cases.push_back({name + "Source", &row, SOURCE});
    cases.push_back({name + "Display", &row, DISPLAY});
  }
  return cases;
}

// The small image the other half gets, and the earlier frame both had.
const int32_t SMALL_WIDTH = 64;
const int32_t SMALL_HEIGHT = 32;

class CapacityBoundaryTest
    : public ModuleTest,
      public ::testing::WithParamInterface<BoundaryCase> {
protected:
  // The image the host hands out for the half under test: the newest host
  // writes the source from its own store, the older ones hand over both.
  std::vector<unsigned char> host_image(Half half, int32_t frame,
                                        size_t bytes) {
    if (HOST_VERSION == 98) {
      return half == SOURCE ? host_source_bytes(frame, bytes)
                            : bytes_of(host.display);
    }
    return bytes_of(half == SOURCE ? host.legacy_source : host.pixels);
  }

  std::vector<unsigned char> buffer_bytes(Half half, size_t count) {
    return half == SOURCE ? source_bytes(count) : display_bytes(count);
  }

  static const BITMAPINFO &header_of(Half half) {
    return half == SOURCE ? view_state.source_header
                          : view_state.display_header;
  }

  static int64_t buffer_id(Half half) {
    return sim_id(half == SOURCE ? view_state.source_buffer
                                 : view_state.display_buffer);
  }

  // Where the renderer lays out the half, from the headers it drew with.
  ViewRect half_rect(Half half) {
    const BITMAPINFOHEADER &source = view_state.source_header.bmiHeader;
    const BITMAPINFOHEADER &display = view_state.display_header.bmiHeader;
    ViewLayout layout =
        compute_layout(800, 200, source.biWidth, source.biHeight,
                       display.biWidth, display.biHeight);
    return half == SOURCE ? layout.source_rect : layout.display_rect;
  }

  // Drawings of the half's buffer as a width x height image in the call
  // log. An image left out is handed over as an empty one, which draws
  // nothing.
  static int draws_of(Half half, int32_t width, int32_t height) {
    int count = 0;
    for (const SimCall &call : calls_named("StretchDIBits")) {
      bool drawn = call.args[9] == buffer_id(half) && call.args[7] == width &&
                   call.args[8] == height;
      count += drawn ? 1 : 0;
    }
    return count;
  }
};

TEST_P(CapacityBoundaryTest, FitsAtTheByte) {
  const CapacityBoundary &row = *GetParam().row;
  const Half half = GetParam().half;
  const Half other = half == SOURCE ? DISPLAY : SOURCE;
  // The hand-worked sizes agree with the module's own arithmetic.
  ASSERT_EQ(row.packed_bytes,
            packed_image_bytes(row.image_width, row.image_height));
  ASSERT_EQ(row.padded_bytes, dib_bytes(row.image_width, row.image_height));
  if (row.host == FRAME_MEMORY_HOST) {
    host.frame_mem_width = row.frame_mem_width;
    host.frame_mem_height = row.frame_mem_height;
  }
  make_buffers();
  ASSERT_EQ(row.capacity, view_state.source_capacity);
  ASSERT_EQ(row.capacity, view_state.display_capacity);
  capture_frame(4, SMALL_WIDTH, SMALL_HEIGHT, 3);
  const std::vector<unsigned char> before = buffer_bytes(half, row.capacity);
  if (half == SOURCE) {
    sim_host_set_frame(&host, SMALL_WIDTH, SMALL_HEIGHT, row.image_width,
                       row.image_height, 20);
  } else {
    sim_host_set_frame(&host, row.image_width, row.image_height, SMALL_WIDTH,
                       SMALL_HEIGHT, 20);
  }
  host.frame = 8;
  sim_clear_calls();

  EXPECT_EQ(1, process());

  // The other half is captured and drawn whatever happens to this one.
  EXPECT_TRUE(header_is(header_of(other), SMALL_WIDTH, SMALL_HEIGHT));
  EXPECT_EQ(1, draws_of(other, SMALL_WIDTH, SMALL_HEIGHT));
  const uint32_t middle_of_half = half == SOURCE ? 200 : 600;
  if (row.outcome == LEFT_OUT) {
    EXPECT_TRUE(header_is(header_of(half), 0, 0));
    EXPECT_EQ(before, buffer_bytes(half, row.capacity));
    EXPECT_EQ(0, draws_of(half, row.image_width, row.image_height));
    EXPECT_EQ(sim_background_colour(),
              sim_pixel(tool_window, middle_of_half, 100));
    return;
  }
  EXPECT_TRUE(header_is(header_of(half), row.image_width, row.image_height));
  const std::vector<unsigned char> image =
      host_image(half, 8, row.packed_bytes);
  ASSERT_EQ(row.packed_bytes, image.size());
  EXPECT_EQ(image, buffer_bytes(half, row.packed_bytes));
  if (row.outcome == COPIED_NOT_DRAWN) {
    EXPECT_EQ(0, draws_of(half, row.image_width, row.image_height));
    EXPECT_EQ(sim_background_colour(),
              sim_pixel(tool_window, middle_of_half, 100));
    return;
  }
  EXPECT_EQ(1, draws_of(half, row.image_width, row.image_height));
  // The image's top rows are the last ones in the buffer: what the top
  // left of the half's rectangle shows was read from near the buffer's end.
  // Each screen pixel shows the image pixel under its centre.
  const ViewRect rect = half_rect(half);
  ASSERT_GT(rect.width, 0);
  ASSERT_GT(rect.height, 0);
  const int32_t x = row.image_width / (2 * rect.width);
  const int32_t y = row.image_height / (2 * rect.height);
  EXPECT_EQ(image_pixel(image.data(), row.image_width, row.image_height, x, y),
            sim_pixel(tool_window, rect.x, rect.y));
}

INSTANTIATE_TEST_SUITE_P(
    Capacities, CapacityBoundaryTest, ::testing::ValuesIn(module_cases()),
    [](const ::testing::TestParamInfo<BoundaryCase> &info) {
      return info.param.name;
    });

} // namespace
