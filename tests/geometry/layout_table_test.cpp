// compute_layout against hand-worked layouts, and the odd column beside a
// width-limited display image in an odd-width client.
#include <gtest/gtest.h>

#include "layout/layout.h"
#include "table_rows.h"
#include "tests/cases/worked_layouts.h"

// These printers and the field-by-field equality operators below let EXPECT_EQ compare rectangles
// and margins and show them on failure.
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

using table_rows::operator<<;

// One test per row of WORKED_LAYOUTS, each named by RowName.
class WorkedRows : public testing::TestWithParam<WorkedLayout> {};

TEST_P(WorkedRows, MatchesHandWorkedRectangles) {
  const WorkedLayout &c = GetParam();
  ViewLayout layout =
      compute_layout(c.client_width, c.client_height, c.source_width,
                     c.source_height, c.display_width, c.display_height);
  EXPECT_EQ(c.source_rect, layout.source_rect);
  EXPECT_EQ(c.display_rect, layout.display_rect);
  // Fatal, so the loop below runs only when both layouts have the same number of margins to
  // compare.
  ASSERT_EQ(c.margin_count, layout.margin_count);
  for (int32_t i = 0; i < c.margin_count; i++) {
    EXPECT_EQ(c.margins[i], layout.margins[i]) << "margin " << i;
  }
  EXPECT_EQ(c.odd_column, layout.odd_column);
}

INSTANTIATE_TEST_SUITE_P(Rows, WorkedRows, testing::ValuesIn(WORKED_LAYOUTS),
                         RowName());

// why names the case in the test output; column is compared only when present is true.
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
  // The source image is fixed at 320x240, since only the client and the display image decide the
  // odd column.
  ViewLayout layout = compute_layout(c.client_width, c.client_height, 320, 240,
                                     c.display_width, c.display_height);
  if (!c.present) {
    // Any empty margin passes, whatever its coordinates.
    EXPECT_TRUE(margin_is_empty(layout.odd_column)) << layout.odd_column;
    return;
  }
  EXPECT_EQ(c.column, layout.odd_column);
  // Exactly the rows of the display image, in the last column.
  const ViewRect &image = layout.display_rect;
  // Ties the column to the image: for the 801x400 row, the expected column {800, 50, 801, 349}
  // must start where the display image ends.
  EXPECT_EQ(image.x + image.width, layout.odd_column.left);
  EXPECT_EQ(image.y, layout.odd_column.top);
  EXPECT_EQ(image.y + image.height, layout.odd_column.bottom);
}

INSTANTIATE_TEST_SUITE_P(Cases, OddColumn, testing::ValuesIn(ODD_COLUMNS));
