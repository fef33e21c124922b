// render_view with client rectangles whose right or bottom lies below zero:
// a window cannot have negative extents, so the layout takes them as 0 and
// neither a rectangle of negative size nor an overflowing sum comes out.
#include <gtest/gtest.h>

#include "core/image_header.h"
#include "core/render.h"
#include "sim/sim.h"

// One row per client size; view_area is what render_view must leave behind. In every row x and y
// are half the client width and height after negatives become 0, and width and height are 0. For
// example 800 x -300 gives x = 400, y = 0, and INT32_MAX gives x = 1073741823.
struct ClientExtentCase {
  int32_t client_width;
  int32_t client_height;
  ViewRect view_area;
};

// Both images 64 x 48 in every case.
static const ClientExtentCase CLIENT_EXTENT_CASES[] = {
    {-5, 7, {0, 3, 0, 0}},
    {-1, 480, {0, 240, 0, 0}},
    {800, -300, {400, 0, 0, 0}},
    {INT32_MIN, -1, {0, 0, 0, 0}},
    {INT32_MAX, INT32_MIN, {1073741823, 0, 0, 0}},
};

// The buffers come from VirtualAlloc with MEM_COMMIT, so each row gives them back with VirtualFree
// and MEM_RELEASE.
static unsigned char *committed(uint32_t bytes) {
  return static_cast<unsigned char *>(
      VirtualAlloc(nullptr, bytes, MEM_COMMIT, PAGE_READWRITE));
}

TEST(ClientExtent, NegativeExtentsAreLaidOutAsZero) {
  const uint32_t capacity = 64 * 48 * 3;
  for (const ClientExtentCase &c : CLIENT_EXTENT_CASES) {
    // Every row starts from a reset simulation and initial state, so calls, windows and DCs from
    // earlier rows never reach its checks.
    sim_reset();
    view_state = initial_view_state();
    view_state.own_window = sim_create_window(c.client_width, c.client_height);
    view_state.source_buffer = committed(capacity);
    view_state.display_buffer = committed(capacity);
    view_state.source_capacity = capacity;
    view_state.display_capacity = capacity;
    fill_image_header(&view_state.source_header, 64, 48);
    fill_image_header(&view_state.display_header, 64, 48);
    view_state.edit_open = 1;

    render_view(nullptr, nullptr);

    const ViewRect &area = view_state.view_area;
    EXPECT_EQ(c.view_area.x, area.x)
        << c.client_width << " x " << c.client_height;
    EXPECT_EQ(c.view_area.y, area.y)
        << c.client_width << " x " << c.client_height;
    EXPECT_EQ(c.view_area.width, area.width);
    EXPECT_EQ(c.view_area.height, area.height);
    // FillRect arguments 1 to 4 are left, top, right and bottom. StretchDIBits arguments 3 and 4
    // are the destination width and height.
    for (const SimCall &call : sim_calls()) {
      if (call.name == "FillRect") {
        EXPECT_LE(call.args[1], call.args[3]) << "a background rectangle of "
                                                 "negative width";
        EXPECT_LE(call.args[2], call.args[4]) << "a background rectangle of "
                                                 "negative height";
      }
      if (call.name == "StretchDIBits") {
        EXPECT_LE(0, call.args[3]) << "an image of negative width";
        EXPECT_LE(0, call.args[4]) << "an image of negative height";
      }
    }
    // Any DC taken for drawing must be released, even for negative extents.
    EXPECT_EQ(0, sim_open_dcs());
    VirtualFree(view_state.source_buffer, 0, MEM_RELEASE);
    VirtualFree(view_state.display_buffer, 0, MEM_RELEASE);
  }
  // This leaves no window or view_state behind for later tests.
  sim_reset();
  view_state = initial_view_state();
}
