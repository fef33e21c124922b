// The module driven through the simulated host with the host's thread in
// another floating-point environment during every callback: the same calls
// with the same arguments as in the module's own environment, every host
// service and platform call made in the host's environment, and the host's
// register exactly as it was when each callback returns.
#include <stdio.h>

#include "core/pointer.h"
#include "fixture.h"
#include "mxcsr_modes.h"

namespace {

// What every platform and host call must meet while a callback runs.
uint32_t host_mxcsr = MODULE_MXCSR;
std::vector<std::string> calls_in_module_environment;

void check_call_environment(const SimCall &call) {
  uint32_t now = read_mxcsr();
  if (now != host_mxcsr) {
    char text[96];
    snprintf(text, sizeof(text), "%s met MXCSR 0x%04X", call.name.c_str(), now);
    calls_in_module_environment.push_back(text);
  }
}

class ModuleFpEnvironment : public ModuleTest,
                            public testing::WithParamInterface<HostMxcsr> {
protected:
  uint32_t callback_mxcsr = MODULE_MXCSR;
  std::vector<std::string> unrestored;

  void TearDown() override {
    sim_set_call_observer(nullptr);
    ModuleTest::TearDown();
  }

  // One callback with the host's register set to callback_mxcsr.
  template <typename Callback> int callback(const char *name, Callback call) {
    int result = 0;
    host_mxcsr = callback_mxcsr;
    uint32_t after = run_under_mxcsr(callback_mxcsr, [&] { result = call(); });
    host_mxcsr = MODULE_MXCSR;
    if (after != callback_mxcsr) {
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
    sim_set_call_observer(check_call_environment);
    window_message(MSG_RESET);
    window_message(WM_PAINT);
    int32_t number = 1;
    for (const LayoutInput &frame : WORKED_INPUTS) {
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

TEST_P(ModuleFpEnvironment, SameCallsAndHostRegisterKept) {
  std::vector<std::string> own_environment = session();
  ASSERT_GT(sim_count_calls("SendMessageA"), 0);
  ASSERT_TRUE(calls_in_module_environment.empty());

  load(800, 200);
  callback_mxcsr = GetParam().value;
  std::vector<std::string> host_environment = session();

  EXPECT_EQ(own_environment, host_environment);
  EXPECT_EQ(std::vector<std::string>(), calls_in_module_environment);
  EXPECT_EQ(std::vector<std::string>(), unrestored);
  calls_in_module_environment.clear();
}

INSTANTIATE_TEST_SUITE_P(HostEnvironments, ModuleFpEnvironment,
                         testing::ValuesIn(HOST_MXCSR_MODES), RowName());

} // namespace
