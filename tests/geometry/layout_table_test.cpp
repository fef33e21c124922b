// compute_layout against hand-worked layouts, and the odd column beside a
// width-limited display image in an odd-width client.
#include <gtest/gtest.h>

#include <vector>

#include "layout/layout.h"

static std::ostream &operator<<(std::ostream &out, const ViewRect &rect) {
  return out << "(" << rect.x << ", " << rect.y << ", " << rect.width << ", "
             << rect.height << ")";
}

static std::ostream &operator<<(std::ostream &out, const Margin &margin) {
  return out << "{" << margin.left << ", " << margin.top << ", " << margin.right
             << ", " << margin.bottom << "}";
}

static bool operator==(const ViewRect &a, const ViewRect &b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

static bool operator==(const Margin &a, const Margin &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right &&
         a.bottom == b.bottom;
}

struct LayoutCase {
  int32_t client_width, client_height;
  int32_t source_width, source_height;
  int32_t display_width, display_height;
  ViewRect source_rect;
  ViewRect display_rect;
  std::vector<Margin> margins;
};

static std::ostream &operator<<(std::ostream &out, const LayoutCase &c) {
  return out << "client " << c.client_width << "x" << c.client_height
             << ", source " << c.source_width << "x" << c.source_height
             << ", display " << c.display_width << "x" << c.display_height;
}

// Worked by hand from the ratios; the single-precision display ratio is
// what makes equal images come out one pixel apart in several rows.
// clang-format off
static const LayoutCase WORKED_LAYOUTS[] = {
    // Equal ratios: both halves width-limited; 400 / rd32 is just below 300.
    {800, 300, 640, 480, 320, 240, {0, 0, 400, 300}, {400, 0, 400, 299},
     {{0, 0, 400, 0}, {0, 300, 400, 300}, {400, 0, 800, 0}, {400, 299, 800, 300}}},
    // Both halves height-limited; the images meet at x = 480.
    {960, 300, 640, 480, 720, 480, {80, 0, 400, 300}, {480, 0, 450, 300},
     {{0, 0, 80, 300}, {930, 0, 960, 300}}},
    // An odd remainder of 267 rows: 133 above, 134 below.
    {640, 480, 720, 480, 720, 480, {0, 133, 320, 213}, {320, 133, 320, 213},
     {{0, 0, 320, 133}, {0, 346, 320, 480}, {320, 0, 640, 133}, {320, 346, 640, 480}}},
    // Identical images, 330 wide on the left but 329 on the right.
    {700, 270, 352, 288, 352, 288, {20, 0, 330, 270}, {350, 0, 329, 270},
     {{0, 0, 20, 270}, {679, 0, 700, 270}}},
    // Odd client width: the right margins reach 801.
    {801, 400, 320, 240, 320, 240, {0, 50, 400, 300}, {400, 50, 400, 299},
     {{0, 0, 400, 50}, {0, 350, 400, 400}, {400, 0, 801, 50}, {400, 349, 801, 400}}},
    // No frame captured yet: both headers zero.
    {800, 300, 0, 0, 0, 0, {0, 150, 400, 0}, {400, 150, 400, 0},
     {{0, 0, 400, 150}, {0, 150, 400, 300}, {400, 0, 800, 150}, {400, 150, 800, 300}}},
    // Only the display header zero.
    {800, 300, 640, 480, 0, 0, {0, 0, 400, 300}, {400, 150, 400, 0},
     {{0, 0, 400, 0}, {0, 300, 400, 300}, {400, 0, 800, 150}, {400, 150, 800, 300}}},
    // Zero client height.
    {800, 0, 640, 480, 320, 240, {400, 0, 0, 0}, {400, 0, 0, 0},
     {{0, 0, 400, 0}, {400, 0, 800, 0}}},
    // Zero client width.
    {0, 300, 640, 480, 320, 240, {0, 150, 0, 0}, {0, 150, 0, 0},
     {{0, 0, 0, 150}, {0, 150, 0, 300}, {0, 0, 0, 150}, {0, 150, 0, 300}}},
    // Small client: rd32 lies below rd, so the right image is a row taller.
    {110, 50, 352, 288, 352, 288, {0, 3, 55, 44}, {55, 2, 55, 45},
     {{0, 0, 55, 3}, {0, 47, 55, 50}, {55, 0, 110, 2}, {55, 47, 110, 50}}},
};
// clang-format on

class WorkedLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(WorkedLayout, MatchesHandWorkedRectangles) {
  const LayoutCase &c = GetParam();
  ViewLayout layout =
      compute_layout(c.client_width, c.client_height, c.source_width,
                     c.source_height, c.display_width, c.display_height);
  EXPECT_EQ(c.source_rect, layout.source_rect);
  EXPECT_EQ(c.display_rect, layout.display_rect);
  ASSERT_EQ(static_cast<int32_t>(c.margins.size()), layout.margin_count);
  for (size_t i = 0; i < c.margins.size(); i++) {
    EXPECT_EQ(c.margins[i], layout.margins[i]) << "margin " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, WorkedLayout, testing::ValuesIn(WORKED_LAYOUTS));

struct OddColumnCase {
  const char *why;
  int32_t client_width, client_height;
  int32_t display_width, display_height;
  bool present;
  Margin column;
};

static std::ostream &operator<<(std::ostream &out, const OddColumnCase &c) {
  return out << c.why;
}

// clang-format off
static const OddColumnCase ODD_COLUMNS[] = {
    {"odd width, width-limited display", 801, 400, 320, 240, true, {800, 50, 801, 349}},
    {"three columns, one-pixel image", 3, 10, 1, 1, true, {2, 4, 3, 5}},
    {"even width", 800, 400, 320, 240, false, {}},
    {"odd width, height-limited display", 801, 300, 320, 480, false, {}},
    {"odd width, display header zero", 801, 400, 0, 0, false, {}},
    {"one column: the right half has no image width", 1, 10, 1, 1, false, {}},
    {"odd width, zero height", 801, 0, 320, 240, false, {}},
};
// clang-format on

class OddColumn : public testing::TestWithParam<OddColumnCase> {};

TEST_P(OddColumn, CoversTheColumnBesideTheImageOnly) {
  const OddColumnCase &c = GetParam();
  ViewLayout layout = compute_layout(c.client_width, c.client_height, 320, 240,
                                     c.display_width, c.display_height);
  if (!c.present) {
    EXPECT_TRUE(margin_is_empty(layout.odd_column)) << layout.odd_column;
    return;
  }
  EXPECT_EQ(c.column, layout.odd_column);
  // Exactly the rows of the display image, in the last column.
  const ViewRect &image = layout.display_rect;
  EXPECT_EQ(image.x + image.width, layout.odd_column.left);
  EXPECT_EQ(image.y, layout.odd_column.top);
  EXPECT_EQ(image.y + image.height, layout.odd_column.bottom);
}

INSTANTIATE_TEST_SUITE_P(Cases, OddColumn, testing::ValuesIn(ODD_COLUMNS));
