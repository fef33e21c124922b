// render_view call sequences: the blank path, the drawing path with its
// margins and odd column, and the cases where nothing may be painted.
#include "render_fixture.h"
#include "table_rows.h"
#include "tests/cases/worked_layouts.h"

// Room for the largest image these cases draw, 720 x 480.
static const uint32_t LARGE_CAPACITY = 720 * 480 * 3;

static std::vector<std::string> prefix(bool with_filter) {
  std::vector<std::string> lines = {"GetClientRect(1)", "GetDC(1)"};
  if (with_filter) {
    lines.push_back("edit_is_open(1)");
  }
  return lines;
}

static std::vector<std::string> joined(std::vector<std::string> first,
                                       const std::vector<std::string> &then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

static void expect_view_area(const ViewRect &expected) {
  const ViewRect &area = view_state.view_area;
  EXPECT_EQ(expected.x, area.x);
  EXPECT_EQ(expected.y, area.y);
  EXPECT_EQ(expected.width, area.width);
  EXPECT_EQ(expected.height, area.height);
}

static void expect_all_pixels(HWND window, int32_t width, int32_t height,
                              uint32_t colour) {
  for (int32_t y = 0; y < height; y++) {
    for (int32_t x = 0; x < width; x++) {
      ASSERT_EQ(colour, sim_pixel(window, x, y)) << "at " << x << ", " << y;
    }
  }
}

struct BlankCase {
  const char *why;
  bool source_buffer;
  bool display_buffer;
  bool with_filter;
  int host_answer;   // what edit_is_open answers
  int stored_open;   // edit_open before the call
  int expected_open; // edit_open after the call
};

static std::ostream &operator<<(std::ostream &out, const BlankCase &c) {
  return out << c.why;
}

static const BlankCase BLANK_CASES[] = {
    {"no buffers", false, false, true, 1, 0, 1},
    {"edit_is_open answers 0", true, true, true, 0, 1, 0},
    {"display buffer absent", true, false, true, 1, 0, 1},
    {"source buffer absent", false, true, true, 1, 0, 1},
    {"null filter, stored edit_open 0", true, true, false, 1, 0, 0},
    {"null filter without buffers", false, false, false, 1, 5, 5},
};

class BlankPath : public RenderTest,
                  public testing::WithParamInterface<BlankCase> {};

TEST_P(BlankPath, FillsTheWholeClientAndEmptiesViewArea) {
  const BlankCase &c = GetParam();
  open_window(800, 300);
  give_buffers(LARGE_CAPACITY);
  if (!c.source_buffer) {
    VirtualFree(view_state.source_buffer, 0, MEM_RELEASE);
    view_state.source_buffer = nullptr;
    view_state.source_capacity = 0;
  }
  if (!c.display_buffer) {
    VirtualFree(view_state.display_buffer, 0, MEM_RELEASE);
    view_state.display_buffer = nullptr;
    view_state.display_capacity = 0;
  }
  set_images(640, 480, 320, 240);
  host.edit_open = c.host_answer;
  view_state.edit_open = c.stored_open;
  view_state.view_area = ViewRect{1, 2, 3, 4};

  std::vector<std::string> lines = render(c.with_filter ? filter() : nullptr);

  EXPECT_EQ(joined(prefix(c.with_filter),
                   {fill_line(0, 0, 800, 300), "ReleaseDC(1, 101)"}),
            lines);
  EXPECT_EQ(c.expected_open, view_state.edit_open);
  expect_view_area(ViewRect{0, 0, 0, 0});
  expect_all_pixels(window, 800, 300, sim_background_colour());
}

INSTANTIATE_TEST_SUITE_P(Cases, BlankPath, testing::ValuesIn(BLANK_CASES));

// Between SetStretchBltMode and ReleaseDC: the margins and the odd column
// filled, then each image stretched to its rectangle.
static std::vector<std::string> painting(const WorkedLayout &c) {
  Margin fills[MAX_MARGINS + 1];
  int count = worked_fills(c, fills);
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(count) + 2);
  for (int i = 0; i < count; i++) {
    lines.push_back(fill_line(fills[i].left, fills[i].top, fills[i].right,
                              fills[i].bottom));
  }
  const ViewRect &source = c.source_rect;
  const ViewRect &display = c.display_rect;
  lines.push_back(stretch_line(source.x, source.y, source.width, source.height,
                               c.source_width, c.source_height,
                               FIRST_BLOCK_ID));
  lines.push_back(stretch_line(display.x, display.y, display.width,
                               display.height, c.display_width,
                               c.display_height, SECOND_BLOCK_ID));
  return lines;
}

class DrawingTest : public RenderTest {
protected:
  void expect_drawn(const WorkedLayout &c, bool with_filter) {
    open_window(c.client_width, c.client_height);
    give_buffers(LARGE_CAPACITY);
    set_images(c.source_width, c.source_height, c.display_width,
               c.display_height);
    view_state.edit_open = 1;

    std::vector<std::string> lines = render(with_filter ? filter() : nullptr);

    std::vector<std::string> expected = prefix(with_filter);
    expected.push_back("SetStretchBltMode(101, 3)");
    expected = joined(expected, painting(c));
    expected.push_back("ReleaseDC(1, 101)");
    EXPECT_EQ(expected, lines);
    EXPECT_EQ(1, view_state.edit_open);
    expect_view_area(c.display_rect);
  }
};

using table_rows::operator<<;

class DrawingPath : public DrawingTest,
                    public testing::WithParamInterface<WorkedLayout> {};

// Empty images and empty clients are still passed to the system; the view
// area is the display image's rectangle.
TEST_P(DrawingPath, PaintsMarginsThenBothImages) {
  expect_drawn(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Worked, DrawingPath, testing::ValuesIn(WORKED_LAYOUTS),
                         RowName());

// A null filter with edit_open left nonzero still draws.
TEST_F(DrawingTest, NullFilterWithEditOpenLeftNonzeroStillDraws) {
  expect_drawn(worked_layout_named("both_height_limited"), false);
}

struct StopCase {
  const char *name;
  bool own_window;
  bool client_rect_fails;
  std::vector<std::string> calls;
};

// Without its own window nothing is called; without the client rectangle
// the drawing stops before GetDC. Either way nothing is painted and no
// press can be forwarded.
// clang-format off
const StopCase STOP_CASES[] = {
    {"WithoutOwnWindow", false, false, {}},
    {"FailedClientRect", true, true, {"GetClientRect(1)"}},
};
// clang-format on

class StopsBeforeDrawing : public RenderTest,
                           public testing::WithParamInterface<StopCase> {};

TEST_P(StopsBeforeDrawing, NothingIsPaintedAndViewAreaEmpties) {
  const StopCase &c = GetParam();
  open_window(64, 32);
  if (!c.own_window) {
    view_state.own_window = nullptr;
  }
  give_buffers(LARGE_CAPACITY);
  set_images(64, 32, 64, 32);
  view_state.edit_open = 1;
  view_state.view_area = ViewRect{1, 2, 3, 4};
  sim_fail_client_rect(window, c.client_rect_fails);

  std::vector<std::string> lines = render(filter());

  EXPECT_EQ(c.calls, lines);
  EXPECT_EQ(1, view_state.edit_open);
  expect_view_area(ViewRect{0, 0, 0, 0});
  expect_all_pixels(window, 64, 32, SIM_UNPAINTED);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopsBeforeDrawing,
                         testing::ValuesIn(STOP_CASES), RowName());

// The context from GetDC is what paint_dc holds while the host is asked
// about the edit, and each call gets and releases its own.
TEST_F(RenderTest, PaintDcIsHeldOnlyDuringTheCall) {
  open_window(64, 32);
  give_buffers(LARGE_CAPACITY);
  set_images(64, 32, 64, 32);
  int64_t dc_during_query = 0;
  host.on_service = [&](const std::string &service) {
    if (service == "edit_is_open") {
      dc_during_query = sim_id(view_state.paint_dc);
    }
  };
  render(filter());
  EXPECT_EQ(DC_ID, dc_during_query);
  EXPECT_EQ(nullptr, view_state.paint_dc);

  std::vector<std::string> second = render(filter());
  EXPECT_EQ("GetDC(1)", second[1]);
  EXPECT_EQ("ReleaseDC(1, 102)", second.back());
  EXPECT_EQ(102, dc_during_query);
}
