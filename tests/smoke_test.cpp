#include <gtest/gtest.h>

#include "core/buffers.h"
#include "core/render.h"
#include "sim/sim.h"
#include "sim/sim_host.h"

extern "C" const FilterTable *GetFilterTable();

TEST(Smoke, CaptureDraws) {
  sim_reset();
  view_state = initial_view_state();
  HWND window = sim_create_window(800, 300);
  SimHost host;
  sim_host_install(&host, GetFilterTable(), window);
  EXPECT_EQ(1, host.record.on_init(&host.record));
  EXPECT_EQ(1, host.record.on_window_message(window, MSG_RESET, 0, 0,
                                             sim_edit_handle(), &host.record));
  sim_host_set_frame(&host, 320, 240, 640, 480, 9);
  sim_clear_calls();
  EXPECT_EQ(1, host.record.on_process(&host.record, &host.info));
  for (auto &line : sim_call_lines())
    printf("%s\n", line.c_str());
  sim_save_ppm(window, "/tmp/smoke.ppm");
  host.record.on_exit(&host.record);
  sim_host_release(&host);
  EXPECT_EQ(0, sim_live_blocks());
}
