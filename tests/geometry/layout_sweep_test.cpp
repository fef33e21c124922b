// compute_layout over a million random clients and image sizes: every
// layout must tile the client exactly and keep each image in its half.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "layout/layout.h"

// Fixed, so every run draws the same million inputs; a failure prints this seed together with the
// case index, and the two replay it.
static const uint64_t SWEEP_SEED = 0x5EED0D0C5C0FEull;
static const int SWEEP_CASES = 1000000;
// Images may be up to twice the largest client extent, so both images smaller and larger than a
// half get scaled; the int64 products below stay far from overflow at these bounds.
static const int32_t MAX_IMAGE_EXTENT = 8192;
static const int32_t MAX_CLIENT_EXTENT = 4096;

// Fields in the order compute_layout takes its arguments.
struct LayoutInput {
  int32_t client_width, client_height;
  int32_t source_width, source_height;
  int32_t display_width, display_height;
};

// Zeros and tiny sizes come up often: that is where the ratios become
// infinite or not-a-number.
static int32_t random_extent(std::mt19937_64 &rng, int32_t max) {
  // Each rng() call draws afresh: a quarter of extents are 0, an eighth are 1 to 4, and the rest
  // are uniform over 0 to max inclusive.
  switch (rng() % 8) {
  case 0:
  case 1:
    return 0;
  case 2:
    return static_cast<int32_t>(1 + rng() % 4);
  default:
    return static_cast<int32_t>(rng() % (static_cast<uint64_t>(max) + 1));
  }
}

// Now and then an image shares the half-window's ratio exactly, or the
// display image is the source image, to reach the equal-ratio paths.
static LayoutInput random_input(std::mt19937_64 &rng) {
  LayoutInput in;
  in.client_width = random_extent(rng, MAX_CLIENT_EXTENT);
  in.client_height = random_extent(rng, MAX_CLIENT_EXTENT);
  in.source_width = random_extent(rng, MAX_IMAGE_EXTENT);
  in.source_height = random_extent(rng, MAX_IMAGE_EXTENT);
  in.display_width = random_extent(rng, MAX_IMAGE_EXTENT);
  in.display_height = random_extent(rng, MAX_IMAGE_EXTENT);
  // Cases 0 to 2 each happen one time in eight. Case 0 gives the source the half-window's ratio
  // exactly: a client of 800x300 makes the source 800x600, whose 4:3 matches the 400x300 half.
  // Case 2 makes both halves scale the same image.
  switch (rng() % 8) {
  case 0:
    in.source_width = in.client_width;
    in.source_height = 2 * in.client_height;
    break;
  case 1:
    in.display_width = in.client_width;
    in.display_height = 2 * in.client_height;
    break;
  case 2:
    in.display_width = in.source_width;
    in.display_height = in.source_height;
    break;
  default:
    break;
  }
  return in;
}

// Right and bottom exclusive, like a margin.
static Margin edges(const ViewRect &rect) {
  return Margin{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

// Widened before multiplying; an inverted margin would give a negative area, which check_tiling
// rules out before adding it.
static int64_t area(const Margin &m) {
  return static_cast<int64_t>(m.right - m.left) * (m.bottom - m.top);
}

// Strict comparisons: pieces that only share an edge, and any piece with zero width or height,
// never overlap.
static bool overlap(const Margin &a, const Margin &b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The left and top bounds are inclusive, and right and bottom are exclusive as in every Margin;
// the top bound is always row 0.
static bool within(const Margin &m, int32_t left, int32_t right,
                   int32_t height) {
  return m.left >= left && m.right <= right && m.top >= 0 && m.bottom <= height;
}

static bool has_negative_extent(const Margin &m) {
  return m.right < m.left || m.bottom < m.top;
}

// The margins come as the left half's one or two, then the right half's one
// or two.
static bool margins_in_their_halves(const ViewLayout &layout, int32_t half,
                                    int32_t width, int32_t height) {
  // A margin_count of 2 allows only a 1+1 split and 4 only 2+2, while 3 tries 1+2 and then 2+1;
  // the layout passes if either split puts every margin in its half.
  for (int32_t left_count = 1; left_count <= 2; left_count++) {
    int32_t right_count = layout.margin_count - left_count;
    if (right_count < 1 || right_count > 2) {
      continue;
    }
    bool fits = true;
    for (int32_t i = 0; i < layout.margin_count; i++) {
      fits = fits &&
             (i < left_count ? within(layout.margins[i], 0, half, height)
                             : within(layout.margins[i], half, width, height));
    }
    if (fits) {
      return true;
    }
  }
  return false;
}

// Whether the half-window ratio is above the image ratio, decided exactly
// in integers: (W / 2) / H > w / h  <=>  2 H w < W h, which also gives the
// right answer for every zero extent (infinite and not-a-number ratios).
static bool exactly_height_limited(const LayoutInput &in, int32_t w,
                                   int32_t h) {
  // Example: a 352x288 image in a 700x270 client gives 2*270*352 = 190080 < 700*288 = 201600, so
  // it is height-limited. A tie, such as 320x240 in 800x300 (192000 on both sides), counts as
  // width-limited.
  return 2 * static_cast<int64_t>(in.client_height) * w <
         static_cast<int64_t>(in.client_width) * h;
}

// The scaled side of an image keeps its aspect ratio to within two pixels.
static bool keeps_aspect(const ViewRect &rect, int32_t w, int32_t h) {
  // Any zero or negative extent leaves no ratio to keep, so the check passes.
  if (w <= 0 || h <= 0 || rect.width <= 0 || rect.height <= 0) {
    return true;
  }
  // Each pixel the width is off adds h to the drift, and each pixel of height adds w. Example:
  // 320x240 drawn 400 wide should be 300 high. At 301 the drift is -320, under the bound of 640,
  // and passes; at 302 it reaches -640 and fails.
  int64_t drift = static_cast<int64_t>(rect.width) * h -
                  static_cast<int64_t>(rect.height) * w;
  return std::llabs(drift) < 2 * static_cast<int64_t>(std::max(w, h));
}

static std::string check_image(const char *which, const ViewRect &rect,
                               int32_t half, int32_t height, int32_t w,
                               int32_t h) {
  // Checks stop at the first problem and return it as text; an empty string means the image
  // passed.
  if (rect.width < 0 || rect.height < 0) {
    return std::string(which) + " has a negative extent";
  }
  // An image that fits exactly does both; one that does neither was scaled by the wrong side.
  if (rect.height != height && rect.width != half) {
    return std::string(which) + " fills neither the height nor the half";
  }
  // Integer division puts an odd leftover row below: in a 300-row client, a 225-row image sits at
  // y 37 with 38 rows under it. Horizontal placement is checked in check_layout.
  if (rect.y != (height - rect.height) / 2) {
    return std::string(which) + " is not centred vertically";
  }
  if (!keeps_aspect(rect, w, h)) {
    return std::string(which) + " lost its aspect ratio";
  }
  return "";
}

// A height-limited image fills the height of its half; a width-limited one
// spans the whole half.
static bool shows_layout(const ViewRect &rect, bool height_limited,
                         int32_t half, int32_t height) {
  // A width-limited image may start at 0 or at half, because this check serves both the left and
  // the right image.
  return height_limited ? rect.y == 0 && rect.height == height
                        : rect.width == half && (rect.x == 0 || rect.x == half);
}

static std::string check_decisions(const LayoutInput &in,
                                   const ViewLayout &layout, int32_t half) {
  // The left half is held to the exact integer decision with no allowance.
  bool left_height =
      exactly_height_limited(in, in.source_width, in.source_height);
  if (!shows_layout(layout.source_rect, left_height, half, in.client_height)) {
    return "left half took the wrong layout";
  }
  // The right half compares single-precision ratios: trust the exact
  // answer only where the ratios lie far enough apart to survive rounding.
  int64_t lhs = 2 * static_cast<int64_t>(in.client_height) * in.display_width;
  int64_t rhs = static_cast<int64_t>(in.client_width) * in.display_height;
  // Ties and zero operands are trusted; otherwise the gap must exceed rhs / 100000. Example: lhs
  // 192001 against rhs 192000 gives a gap of 1, which is not above 1, so the right half's choice
  // goes unchecked while its other properties are still tested.
  bool clear_cut = lhs == 0 || rhs == 0 || lhs == rhs ||
                   std::llabs(lhs - rhs) > rhs / 100000;
  bool right_height =
      exactly_height_limited(in, in.display_width, in.display_height);
  if (clear_cut && !shows_layout(layout.display_rect, right_height, half,
                                 in.client_height)) {
    return "right half took the wrong layout";
  }
  return "";
}

// Runs only after check_layout has bounded margin_count to 2..4, which keeps the pieces within the
// array.
static std::string check_tiling(const LayoutInput &in,
                                const ViewLayout &layout) {
  Margin pieces[2 + MAX_MARGINS + 1];
  int count = 0;
  pieces[count++] = edges(layout.source_rect);
  pieces[count++] = edges(layout.display_rect);
  for (int32_t i = 0; i < layout.margin_count; i++) {
    pieces[count++] = layout.margins[i];
  }
  pieces[count++] = layout.odd_column;
  int64_t covered = 0;
  for (int i = 0; i < count; i++) {
    if (has_negative_extent(pieces[i])) {
      return "a piece has a negative extent";
    }
    // Empty pieces, such as an absent odd column, may lie anywhere; only pieces with area must
    // stay inside the client.
    if (area(pieces[i]) > 0 &&
        !within(pieces[i], 0, in.client_width, in.client_height)) {
      return "a piece reaches outside the client";
    }
    covered += area(pieces[i]);
    // Each piece is tested against every earlier one, so every pair is compared once.
    for (int j = 0; j < i; j++) {
      if (overlap(pieces[i], pieces[j])) {
        return "two pieces overlap";
      }
    }
  }
  // Pieces that lie inside the client and never overlap cover all of it exactly when their areas
  // add up to the client's area.
  int64_t client = static_cast<int64_t>(in.client_width) * in.client_height;
  return covered == client ? "" : "pieces do not cover the client";
}

static std::string check_odd_column(const LayoutInput &in,
                                    const ViewLayout &layout) {
  // An absent column always passes here; if one was needed, check_tiling has already reported the
  // uncovered strip.
  if (margin_is_empty(layout.odd_column)) {
    return "";
  }
  const Margin &column = layout.odd_column;
  const ViewRect &image = layout.display_rect;
  // A present column must be the last column of an odd-width client and must span exactly the
  // display image's rows.
  bool beside = in.client_width % 2 == 1 &&
                column.left == in.client_width - 1 &&
                column.right == in.client_width && column.top == image.y &&
                column.bottom == image.y + image.height;
  return beside ? "" : "odd column is not the column beside the image";
}

static std::string check_layout(const LayoutInput &in,
                                const ViewLayout &layout) {
  // Integer half: in an 801-wide client the halves meet at column 400, leaving one column over on
  // the right.
  int32_t half = in.client_width / 2;
  // Checks run in a fixed order and return the first problem found; CheckerRejectsBrokenLayouts
  // relies on which check reports each break.
  if (layout.margin_count < 2 || layout.margin_count > 4) {
    return "margin count out of range";
  }
  const ViewRect &source = layout.source_rect;
  const ViewRect &display = layout.display_rect;
  std::string problem = check_image("source", source, half, in.client_height,
                                    in.source_width, in.source_height);
  if (problem.empty()) {
    problem = check_image("display", display, half, in.client_height,
                          in.display_width, in.display_height);
  }
  if (!problem.empty()) {
    return problem;
  }
  // The source image must end exactly at the middle line, so any gap in the left half lies to its
  // left.
  if (source.x + source.width != half || source.x < 0) {
    return "source image does not end at the middle line";
  }
  if (display.x != half || display.x + display.width > in.client_width) {
    return "display image is not in the right half";
  }
  if (!margins_in_their_halves(layout, half, in.client_width,
                               in.client_height)) {
    return "a margin leaves its half";
  }
  problem = check_decisions(in, layout, half);
  if (problem.empty()) {
    problem = check_tiling(in, layout);
  }
  if (problem.empty()) {
    problem = check_odd_column(in, layout);
  }
  return problem;
}

// Writes the inputs as the call that produced the layout, so a failure can be replayed directly.
static std::string describe(const LayoutInput &in) {
  std::ostringstream out;
  out << "compute_layout(" << in.client_width << ", " << in.client_height
      << ", " << in.source_width << ", " << in.source_height << ", "
      << in.display_width << ", " << in.display_height << ")";
  return out.str();
}

TEST(LayoutSweep, EveryLayoutTilesTheClient) {
  std::mt19937_64 rng(SWEEP_SEED);
  for (int i = 0; i < SWEEP_CASES; i++) {
    LayoutInput in = random_input(rng);
    ViewLayout layout =
        compute_layout(in.client_width, in.client_height, in.source_width,
                       in.source_height, in.display_width, in.display_height);
    std::string problem = check_layout(in, layout);
    if (!problem.empty()) {
      // FAIL() returns from the test, so the sweep stops at the first bad layout instead of
      // reporting thousands.
      FAIL() << problem << ": " << describe(in) << " (seed 0x" << std::hex
             << SWEEP_SEED << std::dec << ", case " << i << ")";
    }
  }
}

// The checker itself must notice a broken layout, or the sweep proves
// nothing.
TEST(LayoutSweep, CheckerRejectsBrokenLayouts) {
  // An odd-width client with width-limited images, so the layout has an odd column to remove; it
  // must pass unbroken before the broken copies mean anything.
  LayoutInput in = {801, 400, 320, 240, 320, 240};
  ViewLayout good = compute_layout(801, 400, 320, 240, 320, 240);
  ASSERT_EQ("", check_layout(in, good));

  ViewLayout no_column = good;
  // check_odd_column accepts an empty column, so only the area shortfall in check_tiling can catch
  // this.
  no_column.odd_column = Margin{};
  EXPECT_EQ("pieces do not cover the client", check_layout(in, no_column));

  ViewLayout overlapping = good;
  // The expected message comes from check_tiling, so the grown margin must still pass the earlier
  // checks and fail only by sharing a row with a neighbouring piece.
  overlapping.margins[0].bottom += 1;
  EXPECT_EQ("two pieces overlap", check_layout(in, overlapping));

  ViewLayout off_centre = good;
  // A one-row shift breaks the centring rule in check_image before any later check runs.
  off_centre.source_rect.y += 1;
  EXPECT_EQ("source is not centred vertically", check_layout(in, off_centre));

  ViewLayout crossing = good;
  // margins[2] belongs to the right half under every split margins_in_their_halves tries, so
  // moving its left edge one column left is expected to cross the middle line.
  crossing.margins[2].left -= 1;
  EXPECT_EQ("a margin leaves its half", check_layout(in, crossing));
}
