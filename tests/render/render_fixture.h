// Set-up shared by the renderer tests: a tool window, a simulated host
// answering edit_is_open, image buffers holding recognisable pixels, and
// the expected call-log lines spelled the way the platform logs them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

// Ids the platform gives out after a reset: the first device context and
// the first two blocks (the first window is 1).
static const int DC_ID = 101;
static const int FIRST_BLOCK_ID = 1001;
static const int SECOND_BLOCK_ID = 1002;

// Tags in the red channel tell the two images apart in the framebuffer.
static const uint8_t SOURCE_TAG = 0x11;
static const uint8_t DISPLAY_TAG = 0x22;

// The colour an image shows at pixel (x, y), counted from its top-left
// corner: the tag, then the row, then the column.
inline uint32_t image_colour(uint8_t tag, int32_t x, int32_t y) {
  return (static_cast<uint32_t>(tag) << 16) |
         (static_cast<uint32_t>(y & 0xFF) << 8) |
         static_cast<uint32_t>(x & 0xFF);
}

inline int64_t padded_row(int32_t width) {
  return (3 * int64_t{width} + 3) & ~int64_t{3};
}

// Writes image_colour into a bottom-up 24-bit DIB with padded rows.
inline void paint_image(unsigned char *buffer, int32_t width, int32_t height,
                        uint8_t tag) {
  for (int32_t y = 0; y < height; y++) {
    unsigned char *row = buffer + (height - 1 - y) * padded_row(width);
    for (int32_t x = 0; x < width; x++) {
      uint32_t colour = image_colour(tag, x, y);
      row[3 * x] = static_cast<unsigned char>(colour);
      row[3 * x + 1] = static_cast<unsigned char>(colour >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(colour >> 16);
    }
  }
}

inline std::string fill_line(int32_t left, int32_t top, int32_t right,
                             int32_t bottom) {
  return "FillRect(" + std::to_string(DC_ID) + ", " + std::to_string(left) +
         ", " + std::to_string(top) + ", " + std::to_string(right) + ", " +
         std::to_string(bottom) + ", 11)";
}

// The whole image (origin 0, 0 and its header size) stretched into a
// destination rectangle, with DIB_RGB_COLORS and SRCCOPY.
inline std::string stretch_line(int32_t x, int32_t y, int32_t width,
                                int32_t height, int32_t image_width,
                                int32_t image_height, int block) {
  std::string image =
      std::to_string(image_width) + ", " + std::to_string(image_height);
  return "StretchDIBits(" + std::to_string(DC_ID) + ", " + std::to_string(x) +
         ", " + std::to_string(y) + ", " + std::to_string(width) + ", " +
         std::to_string(height) + ", 0, 0, " + image + ", " +
         std::to_string(block) + ", " + image + ", 0, 13369376)";
}

class RenderTest : public testing::Test {
protected:
  HWND window = nullptr;
  SimHost host;

  void SetUp() override {
    sim_reset();
    sim_set_failure_handler(fail_test_on_fault);
    view_state = initial_view_state();
  }

  void TearDown() override {
    release_buffers();
    EXPECT_EQ(0, sim_open_dcs()) << "a device context was left open";
    sim_reset();
    sim_set_failure_handler(nullptr);
  }

  // The tool window, known to the plug-in as on_init would leave it.
  void open_window(int32_t width, int32_t height) {
    window = sim_create_window(width, height);
    view_state.own_window = window;
    sim_host_install(&host, GetFilterTable(), window);
  }

  FilterTable *filter() { return &host.record; }

  // Both buffers with the same capacity, as the window callback makes them.
  void give_buffers(uint32_t capacity) {
    allocate_missing_buffers(capacity);
    ASSERT_NE(nullptr, view_state.source_buffer);
    ASSERT_NE(nullptr, view_state.display_buffer);
  }

  // Headers of the given sizes; buffers painted where they hold the image.
  void set_images(int32_t source_width, int32_t source_height,
                  int32_t display_width, int32_t display_height) {
    fill_image_header(&view_state.source_header, source_width, source_height);
    fill_image_header(&view_state.display_header, display_width,
                      display_height);
    paint_if_it_fits(view_state.source_buffer, view_state.source_capacity,
                     source_width, source_height, SOURCE_TAG);
    paint_if_it_fits(view_state.display_buffer, view_state.display_capacity,
                     display_width, display_height, DISPLAY_TAG);
  }

  std::vector<std::string> render(FilterTable *with_filter) {
    sim_clear_calls();
    render_view(with_filter, sim_edit_handle());
    EXPECT_EQ(0, sim_open_dcs()) << "a device context was left open";
    return sim_call_lines();
  }

private:
  static void paint_if_it_fits(unsigned char *buffer, uint32_t capacity,
                               int32_t width, int32_t height, uint8_t tag) {
    int64_t needed = dib_bytes(width, height);
    if (buffer != nullptr && needed > 0 && needed <= capacity) {
      paint_image(buffer, width, height, tag);
    }
  }
};
