// Shared set-up for tests that drive one module through the simulated host.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/buffers.h"
#include "core/image_header.h"
#include "core/registration.h"
#include "core/render.h"
#include "sim/sim.h"
#include "sim/sim_host.h"
#include "table_rows.h"

// A fault the simulated platform catches (a read past a block, a double
// free, GetDC(NULL)) fails the test that caused it instead of aborting the
// whole binary.
inline void fail_test_on_fault(const char *reason) {
  ADD_FAILURE() << "simulated platform: " << reason;
}

// The drawing primitives render_view uses. Leaving them out of a call log
// keeps what a callback decided: services, memory, and whether it painted
// (a GetDC line marks each drawing).
inline bool is_painting_call(const std::string &name) {
  static const std::set<std::string> painting = {"GetClientRect", "FillRect",
                                                 "SetStretchBltMode",
                                                 "StretchDIBits", "ReleaseDC"};
  return painting.count(name) != 0;
}

inline std::vector<std::string> calls_without_painting() {
  std::vector<std::string> lines = sim_call_lines();
  std::vector<std::string> kept;
  for (size_t i = 0; i < lines.size(); i++) {
    if (!is_painting_call(sim_calls()[i].name)) {
      kept.push_back(lines[i]);
    }
  }
  return kept;
}

// The recorded calls of one function, in order.
inline std::vector<SimCall> calls_named(const std::string &name) {
  std::vector<SimCall> found;
  for (const SimCall &call : sim_calls()) {
    if (call.name == name) {
      found.push_back(call);
    }
  }
  return found;
}

// Which of the two buffers exist, as a word for readable expectations.
inline std::string buffer_pair() {
  bool source = view_state.source_buffer != nullptr;
  bool display = view_state.display_buffer != nullptr;
  if (source && display) {
    return "present";
  }
  if (!source && !display) {
    return "absent";
  }
  return source ? "source only" : "display only";
}

// The colour sim_pixel reports for pixel (x, y), counted from the top, of a
// bottom-up 24-bit image whose rows are padded to 4 bytes.
inline uint32_t image_pixel(const unsigned char *image, int32_t width,
                            int32_t height, int32_t x, int32_t y) {
  size_t row = (3 * static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
  const unsigned char *pixel =
      image + (static_cast<size_t>(height) - 1 - y) * row + 3 * x;
  return (static_cast<uint32_t>(pixel[2]) << 16) |
         (static_cast<uint32_t>(pixel[1]) << 8) | pixel[0];
}

// The first `left` columns of window show only the background, and the
// display image of width x height is drawn unscaled from column `left` on:
// what a window as tall as the image shows when the left image is missing.
inline void expect_background_beside_image(HWND window, int32_t left,
                                           const unsigned char *image,
                                           int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; y++) {
    for (int32_t x = 0; x < left; x++) {
      ASSERT_EQ(sim_background_colour(), sim_pixel(window, x, y))
          << x << "," << y;
    }
    for (int32_t x = 0; x < width; x++) {
      ASSERT_EQ(image_pixel(image, width, height, x, y),
                sim_pixel(window, left + x, y))
          << x << "," << y;
    }
  }
}

// The bytes the simulated host's source_image writes for a frame.
inline std::vector<unsigned char> host_source_bytes(int32_t frame,
                                                    size_t bytes) {
  std::vector<unsigned char> image(bytes);
  for (size_t i = 0; i < bytes; i++) {
    image[i] = sim_source_byte(frame, i);
  }
  return image;
}

// The code page 932 bytes of a UTF-8 text, converted by the C library
// rather than by hand, so constants in the modules are checked against an
// independent source.
inline std::string code_page_932(const std::string &utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no code page 932 converter";
    return std::string();
  }
  std::string in = utf8;
  std::string out(4 * in.size() + 4, '\0');
  char *in_at = &in[0];
  char *out_at = &out[0];
  size_t in_left = in.size();
  size_t out_left = out.size();
  size_t result = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  EXPECT_NE(static_cast<size_t>(-1), result) << utf8;
  out.resize(out.size() - out_left);
  return out;
}

// The bytes as hexadecimal pairs, so that a mismatch shows which byte.
inline std::string hex_bytes(const std::string &bytes) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0xF];
    out += ' ';
  }
  return out;
}

inline bool header_is(const BITMAPINFO &header, int32_t width, int32_t height) {
  const BITMAPINFOHEADER &h = header.bmiHeader;
  return h.biSize == 40 && h.biWidth == width && h.biHeight == height &&
         h.biPlanes == 1 && h.biBitCount == 24 && h.biCompression == BI_RGB &&
         h.biSizeImage == 0;
}

// Two frame numbers in a row, as a user seeks. A capture must take the
// source anew for any number other than the cached one: one that did so
// only for larger numbers would show a later frame's source beside the
// current display.
struct SeekCase {
  const char *name;
  int32_t first;
  int32_t second;
};

// clang-format off
const SeekCase SEEK_CASES[] = {
    {"Forwards", 3, 5},
    {"Backwards", 5, 3},
    {"LargestToSmallest", INT32_MAX, INT32_MIN},
};
// clang-format on

// Lines of the call log that the window callback's rows expect.
const char *const PAINT = "GetDC(1)";
const char *const PAINT_ASKS_EDIT = "edit_is_open(1)";
const char *const FREE_SOURCE = "VirtualFree(1001, 0, 32768)";
const char *const FREE_DISPLAY = "VirtualFree(1002, 0, 32768)";

// One row of a module's window callback: the message, whether the window
// shows and the pair is present before, then the answer, the calls (the
// painting left out), the pair and whether the cached frame is forgotten.
struct DispatchCase {
  const char *name;
  UINT message;
  WPARAM wparam;
  int shown;
  bool present_before;
  int result;
  std::vector<std::string> calls;
  const char *pair_after;
  bool last_frame_reset;
};

// One module loaded into a simulated host: a shown tool window, on_init
// already run with an empty filter list, and an empty call log.
class ModuleTest : public ::testing::Test {
protected:
  SimHost host;
  HWND tool_window = nullptr;
  FilterTable *filter = nullptr;

  void SetUp() override { load(800, 200); }

  void load(int32_t client_width, int32_t client_height) {
    sim_reset();
    sim_set_failure_handler(fail_test_on_fault);
    view_state = initial_view_state();
    tool_window = sim_create_window(client_width, client_height);
    sim_host_install(&host, GetFilterTable(), tool_window);
    filter = &host.record;
    EXPECT_EQ(1, filter->on_init(filter));
    sim_clear_calls();
  }

  void TearDown() override {
    EXPECT_EQ(1, filter->on_exit(filter));
    sim_host_release(&host);
    EXPECT_EQ(0, sim_open_dcs());
    EXPECT_EQ(0, sim_live_blocks());
    sim_set_failure_handler(nullptr);
    sim_reset();
  }

  // The window argument is passed as null: the callback must not use it.
  int message(UINT number, WPARAM wparam = 0, LPARAM lparam = 0) {
    return filter->on_window_message(nullptr, number, wparam, lparam,
                                     sim_edit_handle(), filter);
  }

  int process() { return filter->on_process(filter, &host.info); }

  // Both buffers, made as the host's MSG_RESET makes them for a shown
  // window.
  void make_buffers() {
    ASSERT_EQ(1, message(MSG_RESET));
    ASSERT_EQ("present", buffer_pair());
  }

  // A frame whose source and displayed images have the same size.
  void capture_frame(int32_t frame, int32_t width, int32_t height,
                     uint8_t seed) {
    sim_host_set_frame(&host, width, height, width, height, seed);
    host.frame = frame;
    ASSERT_EQ(1, process());
  }

  std::vector<unsigned char> source_bytes(size_t count) {
    return std::vector<unsigned char>(view_state.source_buffer,
                                      view_state.source_buffer + count);
  }

  std::vector<unsigned char> display_bytes(size_t count) {
    return std::vector<unsigned char>(view_state.display_buffer,
                                      view_state.display_buffer + count);
  }

  // Captures the two frames of row in turn, both 64 x 32, and checks that
  // the module's source service was asked for each, the second one last.
  void seek(const SeekCase &row, const char *source_service) {
    make_buffers();
    capture_frame(row.first, 64, 32, 3);
    capture_frame(row.second, 64, 32, 4);
    std::vector<SimCall> fetched = calls_named(source_service);
    ASSERT_EQ(2u, fetched.size());
    EXPECT_EQ(row.second, fetched[1].args[1]);
    EXPECT_EQ(row.second, view_state.last_frame);
  }

  // Sends row's message with last_frame 5 and checks all that follows; a
  // message that does not paint leaves the pixels as they were.
  void expect_dispatch(const DispatchCase &row) {
    if (row.present_before) {
      make_buffers();
      capture_frame(3, 64, 32, 3);
    }
    view_state.last_frame = 5;
    host.window_shown = row.shown;
    const uint32_t pixel_before = sim_pixel(tool_window, 500, 100);
    sim_clear_calls();

    EXPECT_EQ(row.result, message(row.message, row.wparam, 0));

    EXPECT_EQ(row.calls, calls_without_painting());
    EXPECT_EQ(row.pair_after, buffer_pair());
    EXPECT_EQ(row.last_frame_reset ? -1 : 5, view_state.last_frame);
    if (sim_count_calls("GetDC") == 0) {
      EXPECT_EQ(pixel_before, sim_pixel(tool_window, 500, 100));
    }
  }

  static std::vector<unsigned char> bytes_of(const HostImage &image) {
    return std::vector<unsigned char>(image.data, image.data + image.size);
  }
};
