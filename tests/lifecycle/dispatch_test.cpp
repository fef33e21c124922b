// Every row of the host-98 window callback: result, calls and state after.
#include "fixture.h"

namespace {

using table_rows::operator<<;

const char *const SHOWN_ASKED = "filter_window_shown(1)";
const char *const SYS_INFO_ASKED = "query_sys_info(0)";
// 640 x 480 frame memory: 640 x 480 x 3 bytes each.
const char *const ALLOCATE = "VirtualAlloc(0, 921600, 4096, 4)";

// last_frame holds 5 before every row.
// clang-format off
const DispatchCase DISPATCH_CASES[] = {
    {"PaintPresent", WM_PAINT, 0, 1, true, 0, {PAINT, PAINT_ASKS_EDIT},
     "present", false},
    {"PaintAbsent", WM_PAINT, 0, 1, false, 0, {PAINT, PAINT_ASKS_EDIT},
     "absent", false},
    {"RedrawPresent", MSG_REDRAW, 0, 1, true, 0, {PAINT, PAINT_ASKS_EDIT},
     "present", false},
    {"RedrawHidden", MSG_REDRAW, 0, 0, true, 0, {PAINT, PAINT_ASKS_EDIT},
     "present", false},
    {"ResetShownAbsent", MSG_RESET, 0, 1, false, 1,
     {SHOWN_ASKED, SYS_INFO_ASKED, ALLOCATE, ALLOCATE}, "present", true},
    {"ResetShownPresent", MSG_RESET, 0, 1, true, 1,
     {SHOWN_ASKED, SYS_INFO_ASKED}, "present", true},
    {"ResetHiddenPresent", MSG_RESET, 0, 0, true, 0, {SHOWN_ASKED}, "present",
     true},
    {"ResetHiddenAbsent", MSG_RESET, 0, 0, false, 0, {SHOWN_ASKED}, "absent",
     true},
    {"VisibilityShownAbsent", MSG_VISIBILITY, 0, 1, false, 1,
     {SHOWN_ASKED, SYS_INFO_ASKED, ALLOCATE, ALLOCATE}, "present", true},
    {"VisibilityShownPresent", MSG_VISIBILITY, 0, 1, true, 1,
     {SHOWN_ASKED, SYS_INFO_ASKED}, "present", true},
    {"VisibilityHiddenPresent", MSG_VISIBILITY, 0, 0, true, 0,
     {SHOWN_ASKED, FREE_SOURCE, FREE_DISPLAY}, "absent", true},
    {"VisibilityHiddenAbsent", MSG_VISIBILITY, 0, 0, false, 0, {SHOWN_ASKED},
     "absent", true},
    {"ReleasePresent", MSG_RELEASE, 0, 1, true, 0,
     {FREE_SOURCE, FREE_DISPLAY, PAINT, PAINT_ASKS_EDIT}, "absent", false},
    {"ReleaseAbsent", MSG_RELEASE, 0, 1, false, 0, {PAINT, PAINT_ASKS_EDIT},
     "absent", false},
    // Without partners the pointer rows reach nobody; what matters here is
    // that they never paint, allocate or touch last_frame.
    {"MouseMoveNoButton", WM_MOUSEMOVE, 0, 1, true, 0, {}, "present", false},
    {"MouseMoveButton", WM_MOUSEMOVE, MK_LBUTTON, 1, true, 0, {}, "present",
     false},
    {"ButtonDown", WM_LBUTTONDOWN, MK_LBUTTON, 1, true, 0, {}, "present",
     false},
    {"ButtonUp", WM_LBUTTONUP, 0, 1, false, 0, {}, "absent", false},
    {"Size", 0x0005, 0, 1, true, 0, {}, "present", false},
    {"DoubleClick", 0x0203, MK_LBUTTON, 1, true, 0, {}, "present", false},
    {"RightButtonDown", 0x0204, 0, 1, true, 0, {}, "present", false},
    {"PrepareIsNotAnswered", MSG_PREPARE, 0, 1, false, 0, {}, "absent", false},
    {"PrepareWithBuffers", MSG_PREPARE, 0, 1, true, 0, {}, "present", false},
    {"Zero", 0, 0, 1, true, 0, {}, "present", false},
};
// clang-format on

class DispatchRow : public ModuleTest,
                    public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchRow, ResultCallsAndState) { expect_dispatch(GetParam()); }

INSTANTIATE_TEST_SUITE_P(HostNinetyEight, DispatchRow,
                         ::testing::ValuesIn(DISPATCH_CASES), RowName());

using Dispatch = ModuleTest;

// MSG_RELEASE repaints after the release, so the window shows the
// background alone and nothing is left in view_area.
TEST_F(Dispatch, ReleaseRepaintsBackgroundOnly) {
  ASSERT_EQ(1, message(MSG_RESET));
  sim_host_set_frame(&host, 640, 480, 640, 480, 3);
  ASSERT_EQ(1, process());
  ASSERT_NE(0, view_state.view_area.width);
  sim_clear_calls();

  EXPECT_EQ(0, message(MSG_RELEASE));

  const std::vector<std::string> expected = {
      FREE_SOURCE,        FREE_DISPLAY,
      "GetClientRect(1)", PAINT,
      PAINT_ASKS_EDIT,    "FillRect(102, 0, 0, 800, 200, 11)",
      "ReleaseDC(1, 102)"};
  EXPECT_EQ(expected, sim_call_lines());
  EXPECT_EQ(0, view_state.view_area.width);
  EXPECT_EQ(0, view_state.view_area.height);
  EXPECT_EQ(sim_background_colour(), sim_pixel(tool_window, 600, 100));
  EXPECT_EQ(sim_background_colour(), sim_pixel(tool_window, 200, 100));
}

// Hiding releases without a repaint: what was drawn stays on screen until
// the next drawing, but the pair no longer holds it, so no press over it
// counts.
TEST_F(Dispatch, HidingKeepsLastDrawingButNotItsPressArea) {
  ASSERT_EQ(1, message(MSG_RESET));
  sim_host_set_frame(&host, 640, 480, 640, 480, 3);
  ASSERT_EQ(1, process());
  ASSERT_GT(view_state.view_area.width, 0);
  const uint32_t shown_pixel = sim_pixel(tool_window, 500, 100);
  host.window_shown = 0;
  sim_clear_calls();

  EXPECT_EQ(0, message(MSG_VISIBILITY));

  EXPECT_EQ(0, sim_count_calls("GetDC"));
  EXPECT_EQ(0, view_state.view_area.width);
  EXPECT_EQ(0, view_state.view_area.height);
  EXPECT_EQ(shown_pixel, sim_pixel(tool_window, 500, 100));
}

// The window argument is never used: drawing goes to the tool window the
// host named in on_init, whatever handle the message arrives with.
TEST_F(Dispatch, PaintDrawsIntoOwnWindowWhateverHandleArrives) {
  HWND other = sim_create_window(100, 100);
  EXPECT_EQ(0, filter->on_window_message(other, WM_PAINT, 0, 0,
                                         sim_edit_handle(), filter));
  const std::vector<std::string> expected = {
      "GetClientRect(1)", PAINT, PAINT_ASKS_EDIT,
      "FillRect(101, 0, 0, 800, 200, 11)", "ReleaseDC(1, 101)"};
  EXPECT_EQ(expected, sim_call_lines());
  EXPECT_EQ(SIM_UNPAINTED, sim_pixel(other, 50, 50));
}

TEST_F(Dispatch, ExitReleasesBothAndAnswersOne) {
  ASSERT_EQ(1, message(MSG_RESET));
  sim_clear_calls();
  EXPECT_EQ(1, filter->on_exit(filter));
  const std::vector<std::string> expected = {FREE_SOURCE, FREE_DISPLAY};
  EXPECT_EQ(expected, sim_call_lines());
  EXPECT_EQ("absent", buffer_pair());

  sim_clear_calls();
  EXPECT_EQ(1, filter->on_exit(filter));
  EXPECT_TRUE(sim_call_lines().empty());
}

} // namespace
