// One whole session through the host-98 module's filter table: start,
// buffers, a frame, exit, with nothing left allocated or held.
#include <gtest/gtest.h>

#include "core/registration.h"
#include "core/view_state.h"
#include "sim/sim.h"
#include "sim/sim_host.h"

TEST(Smoke, SessionThroughTheFilterTable) {
  sim_reset();
  view_state = initial_view_state();
  HWND window = sim_create_window(800, 300);
  SimHost host;
  sim_host_install(&host, GetFilterTable(), window);
  FilterTable *record = &host.record;
  EXPECT_EQ(1, record->on_init(record));
  EXPECT_EQ(1, record->on_window_message(window, MSG_RESET, 0, 0,
                                         sim_edit_handle(), record));
  sim_host_set_frame(&host, 320, 240, 640, 480, 9);
  EXPECT_EQ(1, record->on_process(record, &host.info));
  EXPECT_EQ(2, sim_count_calls("StretchDIBits"));
  EXPECT_EQ(sim_background_colour(), sim_pixel(window, 500, 299));
  EXPECT_NE(sim_background_colour(), sim_pixel(window, 500, 298));
  EXPECT_EQ(1, record->on_exit(record));
  sim_host_release(&host);
  EXPECT_EQ(0, sim_live_blocks());
  EXPECT_EQ(0, sim_open_dcs());
}
