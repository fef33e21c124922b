// The window-callback rows both legacy modules share, and their fixed-size
// buffer pair. The pointer rows differ by module and are tested apart.
#include "legacy_fixture.h"

namespace {

using table_rows::operator<<;

// last_frame holds 5 before every row. Whether the window shows is never
// asked: MSG_RESET and MSG_PREPARE make buffers either way. A new source
// buffer holds no frame, so MSG_PREPARE that makes one forgets the frame;
// one that finds the pair present changes nothing.
// clang-format off
const DispatchCase LEGACY_DISPATCH_CASES[] = {
    {"PaintPresent", WM_PAINT, 0, 1, true, 0, {PAINT, PAINT_ASKS_EDIT},
     "present", false},
    {"PaintAbsent", WM_PAINT, 0, 1, false, 0, {PAINT, PAINT_ASKS_EDIT}, "absent",
     false},
    {"ResetShownAbsent", MSG_RESET, 0, 1, false, 1,
     {LEGACY_ALLOCATE, LEGACY_ALLOCATE}, "present", true},
    {"ResetHiddenAbsent", MSG_RESET, 0, 0, false, 1,
     {LEGACY_ALLOCATE, LEGACY_ALLOCATE}, "present", true},
    {"ResetShownPresent", MSG_RESET, 0, 1, true, 1, {}, "present", true},
    {"ResetHiddenPresent", MSG_RESET, 0, 0, true, 1, {}, "present", true},
    {"PrepareShownAbsent", MSG_PREPARE, 0, 1, false, 0,
     {LEGACY_ALLOCATE, LEGACY_ALLOCATE}, "present", true},
    {"PrepareHiddenAbsent", MSG_PREPARE, 0, 0, false, 0,
     {LEGACY_ALLOCATE, LEGACY_ALLOCATE}, "present", true},
    {"PreparePresent", MSG_PREPARE, 0, 1, true, 0, {}, "present", false},
    {"ReleasePresent", MSG_RELEASE, 0, 1, true, 0,
     {FREE_SOURCE, FREE_DISPLAY, PAINT, PAINT_ASKS_EDIT}, "absent", false},
    {"ReleaseAbsent", MSG_RELEASE, 0, 1, false, 0, {PAINT, PAINT_ASKS_EDIT},
     "absent", false},
    {"VisibilityShownPresent", MSG_VISIBILITY, 0, 1, true, 0, {}, "present",
     false},
    {"VisibilityHiddenPresent", MSG_VISIBILITY, 0, 0, true, 0, {}, "present",
     false},
    {"VisibilityShownAbsent", MSG_VISIBILITY, 0, 1, false, 0, {}, "absent",
     false},
    {"RedrawPresent", MSG_REDRAW, 0, 1, true, 0, {}, "present", false},
    {"RedrawAbsent", MSG_REDRAW, 0, 1, false, 0, {}, "absent", false},
    {"Size", 0x0005, 0, 1, true, 0, {}, "present", false},
    {"DoubleClick", 0x0203, 0, 1, true, 0, {}, "present", false},
    {"RightButtonDown", 0x0204, 0, 1, true, 0, {}, "present", false},
    {"Zero", 0, 0, 1, true, 0, {}, "present", false},
};
// clang-format on

class LegacyDispatchRow : public LegacyTest,
                          public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(LegacyDispatchRow, ResultCallsAndState) { expect_dispatch(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Legacy, LegacyDispatchRow,
                         ::testing::ValuesIn(LEGACY_DISPATCH_CASES), RowName());

using LegacyBuffers = LegacyTest;

TEST_F(LegacyBuffers, ReleaseShowsBackgroundOnly) {
  make_buffers();
  capture_frame(3, 64, 32, 3);
  ASSERT_NE(sim_background_colour(), sim_pixel(tool_window, 500, 100));

  EXPECT_EQ(0, message(MSG_RELEASE));

  for (int32_t x = 0; x < 800; x += 7) {
    ASSERT_EQ(sim_background_colour(), sim_pixel(tool_window, x, 100)) << x;
  }
  EXPECT_EQ(0, view_state.view_area.width);
}

// A failed allocation leaves its buffer absent; MSG_RESET still answers 1
// and MSG_PREPARE 0, and the next one fills only what is missing.
TEST_F(LegacyBuffers, FailedAllocationsAreRetried) {
  sim_fail_all_allocs(true);
  EXPECT_EQ(1, message(MSG_RESET));
  sim_fail_all_allocs(false);
  EXPECT_EQ("absent", buffer_pair());

  sim_fail_alloc_at(2);
  EXPECT_EQ(0, message(MSG_PREPARE));
  EXPECT_EQ("source only", buffer_pair());
  unsigned char *source = view_state.source_buffer;

  sim_clear_calls();
  EXPECT_EQ(1, message(MSG_RESET));
  EXPECT_EQ(std::vector<std::string>{LEGACY_ALLOCATE}, sim_call_lines());
  EXPECT_EQ("present", buffer_pair());
  EXPECT_EQ(source, view_state.source_buffer);
  EXPECT_EQ(LEGACY_BUFFER_BYTES, view_state.display_capacity);
}

TEST_F(LegacyBuffers, SourceFailureLeavesDisplayOnly) {
  sim_fail_alloc_at(1);
  EXPECT_EQ(0, message(MSG_PREPARE));
  EXPECT_EQ("display only", buffer_pair());
  // While the pair is partial a frame is neither captured nor drawn.
  sim_host_set_frame(&host, 64, 32, 64, 32, 3);
  sim_clear_calls();
  EXPECT_EQ(1, process());
  EXPECT_EQ(std::vector<std::string>{"edit_is_open(1)"}, sim_call_lines());
}

TEST_F(LegacyBuffers, ExitReleasesAndAnswersOne) {
  make_buffers();
  sim_clear_calls();
  EXPECT_EQ(1, filter->on_exit(filter));
  EXPECT_EQ(std::vector<std::string>({FREE_SOURCE, FREE_DISPLAY}),
            sim_call_lines());
  sim_clear_calls();
  EXPECT_EQ(1, filter->on_exit(filter));
  EXPECT_TRUE(sim_call_lines().empty());
}

TEST_F(LegacyBuffers, CapacityIsFixed) {
  make_buffers();
  EXPECT_EQ(0x176A00u, LEGACY_BUFFER_BYTES);
  EXPECT_EQ(1534464u, sim_block_size(view_state.source_buffer));
  EXPECT_EQ(1534464u, sim_block_size(view_state.display_buffer));
  EXPECT_EQ(0, sim_count_calls("query_sys_info"));
}

} // namespace
