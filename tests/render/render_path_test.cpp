// render_view call sequences: the blank path, the drawing path with its
// margins and odd column, and the cases where nothing may be painted.
#include "render_fixture.h"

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

struct DrawCase {
  const char *why;
  int32_t client_width, client_height;
  int32_t source_width, source_height;
  int32_t display_width, display_height;
  bool with_filter;
  std::vector<std::string> painting; // between SetStretchBltMode and ReleaseDC
  ViewRect view_area;
};

static std::ostream &operator<<(std::ostream &out, const DrawCase &c) {
  return out << c.why;
}

// clang-format off
static const DrawCase DRAW_CASES[] = {
    {"equal ratios, four margins", 800, 300, 640, 480, 320, 240, true,
     {fill_line(0, 0, 400, 0), fill_line(0, 300, 400, 300),
      fill_line(400, 0, 800, 0), fill_line(400, 299, 800, 300),
      stretch_line(0, 0, 400, 300, 640, 480, FIRST_BLOCK_ID),
      stretch_line(400, 0, 400, 299, 320, 240, SECOND_BLOCK_ID)},
     {400, 0, 400, 299}},
    {"both halves height-limited, two margins", 960, 300, 640, 480, 720, 480, true,
     {fill_line(0, 0, 80, 300), fill_line(930, 0, 960, 300),
      stretch_line(80, 0, 400, 300, 640, 480, FIRST_BLOCK_ID),
      stretch_line(480, 0, 450, 300, 720, 480, SECOND_BLOCK_ID)},
     {480, 0, 450, 300}},
    {"odd width paints the column beside the display image", 801, 400, 320, 240, 320, 240, true,
     {fill_line(0, 0, 400, 50), fill_line(0, 350, 400, 400),
      fill_line(400, 0, 801, 50), fill_line(400, 349, 801, 400),
      fill_line(800, 50, 801, 349),
      stretch_line(0, 50, 400, 300, 320, 240, FIRST_BLOCK_ID),
      stretch_line(400, 50, 400, 299, 320, 240, SECOND_BLOCK_ID)},
     {400, 50, 400, 299}},
    {"headers still zero: empty images are still passed", 800, 300, 0, 0, 0, 0, true,
     {fill_line(0, 0, 400, 150), fill_line(0, 150, 400, 300),
      fill_line(400, 0, 800, 150), fill_line(400, 150, 800, 300),
      stretch_line(0, 150, 400, 0, 0, 0, FIRST_BLOCK_ID),
      stretch_line(400, 150, 400, 0, 0, 0, SECOND_BLOCK_ID)},
     {400, 150, 400, 0}},
    {"zero client width: only empty margins", 0, 300, 640, 480, 320, 240, true,
     {fill_line(0, 0, 0, 150), fill_line(0, 150, 0, 300),
      fill_line(0, 0, 0, 150), fill_line(0, 150, 0, 300),
      stretch_line(0, 150, 0, 0, 640, 480, FIRST_BLOCK_ID),
      stretch_line(0, 150, 0, 0, 320, 240, SECOND_BLOCK_ID)},
     {0, 150, 0, 0}},
    {"null filter with edit_open left nonzero still draws", 960, 300, 640, 480, 720, 480, false,
     {fill_line(0, 0, 80, 300), fill_line(930, 0, 960, 300),
      stretch_line(80, 0, 400, 300, 640, 480, FIRST_BLOCK_ID),
      stretch_line(480, 0, 450, 300, 720, 480, SECOND_BLOCK_ID)},
     {480, 0, 450, 300}},
};
// clang-format on

class DrawingPath : public RenderTest,
                    public testing::WithParamInterface<DrawCase> {};

TEST_P(DrawingPath, PaintsMarginsThenBothImages) {
  const DrawCase &c = GetParam();
  open_window(c.client_width, c.client_height);
  give_buffers(LARGE_CAPACITY);
  set_images(c.source_width, c.source_height, c.display_width,
             c.display_height);
  view_state.edit_open = 1;

  std::vector<std::string> lines = render(c.with_filter ? filter() : nullptr);

  std::vector<std::string> expected = prefix(c.with_filter);
  expected.push_back("SetStretchBltMode(101, 3)");
  expected = joined(expected, c.painting);
  expected.push_back("ReleaseDC(1, 101)");
  EXPECT_EQ(expected, lines);
  EXPECT_EQ(1, view_state.edit_open);
  expect_view_area(c.view_area);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawingPath, testing::ValuesIn(DRAW_CASES));

TEST_F(RenderTest, WithoutOwnWindowNothingIsCalledOrPainted) {
  open_window(64, 32);
  view_state.own_window = nullptr;
  give_buffers(LARGE_CAPACITY);
  set_images(64, 32, 64, 32);
  view_state.edit_open = 1;
  view_state.view_area = ViewRect{1, 2, 3, 4};

  std::vector<std::string> lines = render(filter());

  EXPECT_EQ(std::vector<std::string>{}, lines);
  EXPECT_EQ(1, view_state.edit_open);
  expect_view_area(ViewRect{0, 0, 0, 0});
  expect_all_pixels(window, 64, 32, SIM_UNPAINTED);
}

TEST_F(RenderTest, FailedClientRectStopsBeforeGetDC) {
  open_window(64, 32);
  give_buffers(LARGE_CAPACITY);
  set_images(64, 32, 64, 32);
  view_state.edit_open = 1;
  view_state.view_area = ViewRect{1, 2, 3, 4};
  sim_fail_client_rect(window, true);

  std::vector<std::string> lines = render(filter());

  EXPECT_EQ(std::vector<std::string>{"GetClientRect(1)"}, lines);
  expect_view_area(ViewRect{0, 0, 0, 0});
  expect_all_pixels(window, 64, 32, SIM_UNPAINTED);
}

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
