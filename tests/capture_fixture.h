// The frame-capture cases every module answers alike: the first capture's
// exact calls, the gates, the cached frame and seeking. Each module's test
// file says which service fetches its source and where the host's images
// lie, and keeps the cases that are its own.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "fixture.h"

struct GateCase {
  const char *name;
  int edit_open;
  int failure_when_made; // 0 none, 1 source allocation, 2 display, -1 both
  int active;
  std::vector<std::string> calls;
};

const std::vector<std::string> ASKS_OPEN = {"edit_is_open(1)"};
const std::vector<std::string> ASKS_OPEN_AND_ACTIVE = {"edit_is_open(1)",
                                                       "active_query(1)"};

// Each gate ends the call at once: the services after it are never asked.
// clang-format off
const GateCase GATE_CASES[] = {
    {"NoEditOpen", 0, 0, 1, ASKS_OPEN},
    {"NoEditNoBuffers", 0, -1, 1, ASKS_OPEN},
    {"NoSourceBuffer", 1, 1, 1, ASKS_OPEN},
    {"NoDisplayBuffer", 1, 2, 1, ASKS_OPEN},
    {"NoBuffers", 1, -1, 1, ASKS_OPEN},
    {"NotActive", 1, 0, 0, ASKS_OPEN_AND_ACTIVE},
};
// clang-format on

// A source image of width x height, and whether the module fetches it:
// only an image that fits its buffer is asked for.
struct SourceBoundCase {
  const char *name;
  int32_t width;
  int32_t height;
  bool fetched;
};

// A displayed image of width x height, or none, and whether the module
// copies it: only a real image that fits its buffer.
struct DisplayBoundCase {
  const char *name;
  int32_t width;
  int32_t height;
  bool null_image;
  bool copied;
};

class CaptureTest : public ModuleTest {
protected:
  // The service that brings the source image.
  virtual const char *source_service() const = 0;
  // The services a capture of frame asks for its images, in order, between
  // current_frame and the drawing.
  virtual std::vector<std::string> image_calls(int32_t frame) const = 0;
  // The host's source image of frame, its first bytes.
  virtual std::vector<unsigned char> host_source(int32_t frame,
                                                 size_t bytes) = 0;
  // The host's displayed image of the current frame.
  virtual const HostImage &host_display() = 0;

  int fetches() { return sim_count_calls(source_service()); }

  // Every pixel of a width x height image, drawn one to one at (left, 0).
  void expect_image_at(const unsigned char *image, int32_t width,
                       int32_t height, int32_t left) {
    for (int32_t y = 0; y < height; y++) {
      for (int32_t x = 0; x < width; x++) {
        ASSERT_EQ(image_pixel(image, width, height, x, y),
                  sim_pixel(tool_window, left + x, y))
            << x << "," << y;
      }
    }
  }

  // The first full capture: gates, fetch, copy, then one drawing of both
  // images into the 800 x 200 window.
  void expect_first_capture() {
    make_buffers();
    sim_host_set_frame(&host, 640, 480, 640, 480, 3);
    host.frame = 7;
    sim_clear_calls();

    EXPECT_EQ(1, process());

    std::vector<std::string> expected = {"edit_is_open(1)", "active_query(1)",
                                         "current_frame(1)"};
    for (const std::string &line : image_calls(7)) {
      expected.push_back(line);
    }
    const std::vector<std::string> drawing = {
        "GetClientRect(1)",
        "GetDC(1)",
        "edit_is_open(1)",
        "SetStretchBltMode(101, 3)",
        "FillRect(101, 0, 0, 134, 200, 11)",
        "FillRect(101, 666, 0, 800, 200, 11)",
        "StretchDIBits(101, 134, 0, 266, 200, 0, 0, 640, 480, 1001, 640, "
        "480, 0, 13369376)",
        "StretchDIBits(101, 400, 0, 266, 200, 0, 0, 640, 480, 1002, 640, "
        "480, 0, 13369376)",
        "ReleaseDC(1, 101)"};
    expected.insert(expected.end(), drawing.begin(), drawing.end());
    EXPECT_EQ(expected, sim_call_lines());
    EXPECT_EQ(7, view_state.last_frame);
    EXPECT_TRUE(header_is(view_state.source_header, 640, 480));
    EXPECT_TRUE(header_is(view_state.display_header, 640, 480));
    EXPECT_EQ(host_source(7, 921600), source_bytes(921600));
    EXPECT_EQ(bytes_of(host_display()), display_bytes(921600));
  }

  // With each image drawn at its own size in a 300 x 32 client, every
  // pixel on screen is the captured one: source on the left of the middle
  // line, display right of it.
  void expect_both_images_shown() {
    load(300, 32);
    make_buffers();
    capture_frame(9, 64, 32, 5);
    std::vector<unsigned char> source = host_source(9, 64 * 32 * 3);
    expect_image_at(source.data(), 64, 32, 86);
    expect_image_at(host_display().data, 64, 32, 150);
  }

  // A gate that fails leaves everything as it was: no fetch, no copy, no
  // drawing, and the services after it never asked.
  void expect_stopped_at(const GateCase &row) {
    sim_fail_all_allocs(row.failure_when_made == -1);
    sim_fail_alloc_at(row.failure_when_made > 0 ? row.failure_when_made : 0);
    ASSERT_EQ(1, message(MSG_RESET));
    sim_fail_all_allocs(false);
    sim_host_set_frame(&host, 640, 480, 640, 480, 3);
    host.frame = 7;
    host.edit_open = row.edit_open;
    host.active = row.active;
    view_state.last_frame = 5;
    ViewState before;
    memcpy(&before, &view_state, sizeof(before));
    sim_clear_calls();

    EXPECT_EQ(1, process());

    EXPECT_EQ(row.calls, sim_call_lines());
    EXPECT_EQ(0, memcmp(&before, &view_state, sizeof(before)));
    EXPECT_EQ(SIM_UNPAINTED, sim_pixel(tool_window, 400, 100));
  }

  // The same frame number twice, with another displayed image the second
  // time (another filter setting): the source is fetched once, the display
  // copied and both drawn each time.
  void capture_same_frame_twice() {
    make_buffers();
    capture_frame(7, 640, 480, 3);
    std::vector<unsigned char> first_source = host_source(7, 921600);
    std::vector<unsigned char> first_display = bytes_of(host_display());
    capture_frame(7, 640, 480, 90);

    EXPECT_EQ(1, fetches());
    EXPECT_EQ(2, sim_count_calls("GetDC"));
    EXPECT_EQ(4, sim_count_calls("StretchDIBits"));
    EXPECT_NE(first_display, bytes_of(host_display()));
    EXPECT_EQ(bytes_of(host_display()), display_bytes(921600));
    EXPECT_EQ(first_source, source_bytes(921600));
  }

  // Any other frame number is fetched, whichever way the user seeks.
  void expect_each_seek_fetched(const SeekCase &row) {
    seek(row, source_service());
    const size_t image_bytes = size_t{64} * 32 * 3;
    EXPECT_EQ(host_source(row.second, image_bytes), source_bytes(image_bytes));
  }
};
