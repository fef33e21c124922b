// The module driven through the simulated host with the host's thread in
// another floating-point state during every callback: the same calls with
// the same arguments as in the usual state, every host service and
// platform call made with the host's whole x87 state and MXCSR in place,
// and both exactly as they were when each callback returns.
#include <stdio.h>

#include "core/pointer.h"
#include "fixture.h"
#include "host_fp_states.h"

namespace {

// What every platform and host call must meet: the state the host's side
// was in when it made the callback, or the test program's own outside one.
FpSnapshot host_side_state;
std::vector<std::string> calls_in_other_state;

void check_call_state(const SimCall &call) {
  FpSnapshot now = take_fp_snapshot();
  if (!same_snapshot(now, host_side_state)) {
    char text[160];
    snprintf(text, sizeof(text),
             "%s met MXCSR 0x%04X, x87 control %04X status %04X tags %04X",
             call.name.c_str(), now.mxcsr, now.x87.words[0] & 0xFFFFu,
             now.x87.words[1] & 0xFFFFu, now.x87.words[2] & 0xFFFFu);
    calls_in_other_state.push_back(text);
  }
}

class ModuleFpEnvironment : public ModuleTest,
                            public testing::WithParamInterface<HostFpState> {
protected:
  HostFpState callback_state = USUAL_HOST_STATE;
  std::vector<std::string> unrestored;

  void TearDown() override {
    sim_set_call_observer(nullptr);
    ModuleTest::TearDown();
  }

  // One callback with the host's thread in callback_state.
  template <typename Callback> int callback(const char *name, Callback call) {
    int result = 0;
    HostStateAround around = run_under_host_state(callback_state, [&] {
      host_side_state = take_fp_snapshot();
      result = call();
    });
    host_side_state = take_fp_snapshot();
    if (!same_snapshot(around.before, around.after)) {
      unrestored.push_back(name);
    }
    return result;
  }

  int window_message(UINT number, WPARAM wparam = 0, LPARAM lparam = 0) {
    return callback("on_window_message",
                    [&] { return message(number, wparam, lparam); });
  }

  // Paint before any frame, then each worked layout captured, painted and
  // pressed on at a grid of positions over the whole client area. Returns the
  // call log without the partner's receipts, which the log already holds.
  std::vector<std::string> session() {
    HWND partner = sim_create_window(10, 10);
    partners = Partners{partner, nullptr};
    host.frame_mem_width = 1024;
    host.frame_mem_height = 768;
    sim_clear_calls();
    host_side_state = take_fp_snapshot();
    sim_set_call_observer(check_call_state);
    window_message(MSG_RESET);
    window_message(WM_PAINT);
    int32_t number = 1;
    for (const LayoutInput &frame : worked_inputs()) {
      sim_set_client_size(tool_window, frame.client_width, frame.client_height);
      sim_host_set_frame(&host, frame.display_width, frame.display_height,
                         frame.source_width, frame.source_height,
                         static_cast<uint8_t>(number));
      host.frame = number++;
      callback("on_process", [&] { return process(); });
      window_message(WM_PAINT);
      press_over(frame);
    }
    callback("on_exit", [&] { return filter->on_exit(filter); });
    sim_set_call_observer(nullptr);
    partners = Partners{nullptr, nullptr};
    return sim_call_lines();
  }

  void press_over(const LayoutInput &frame) {
    for (int32_t row = 0; row <= 8; row++) {
      for (int32_t column = 0; column <= 8; column++) {
        uint32_t x = static_cast<uint32_t>(frame.client_width * column / 8);
        uint32_t y = static_cast<uint32_t>(frame.client_height * row / 8);
        window_message(WM_LBUTTONDOWN, MK_LBUTTON,
                       static_cast<LPARAM>((y << 16) | x));
      }
    }
  }
};

TEST_P(ModuleFpEnvironment, SameCallsAndHostStateKept) {
  std::vector<std::string> usual_state = session();
  ASSERT_GT(sim_count_calls("SendMessageA"), 0);
  ASSERT_EQ(std::vector<std::string>(), calls_in_other_state);
  ASSERT_EQ(std::vector<std::string>(), unrestored);

  load(800, 200);
  callback_state = GetParam();
  std::vector<std::string> host_state = session();

  EXPECT_EQ(usual_state, host_state);
  EXPECT_EQ(std::vector<std::string>(), calls_in_other_state);
  EXPECT_EQ(std::vector<std::string>(), unrestored);
  calls_in_other_state.clear();
}

INSTANTIATE_TEST_SUITE_P(HostStates, ModuleFpEnvironment,
                         testing::ValuesIn(HOST_FP_STATES), RowName());

} // namespace
