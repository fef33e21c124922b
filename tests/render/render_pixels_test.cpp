// What render_view leaves in the window's framebuffer: exact image pixels
// and background, images that do not fit their buffer, negative header
// sizes, and a random sweep checking that every pixel is painted once.
#include "render_fixture.h"

#include <random>

// A buffer of its own capacity, as the capture would find it.
static unsigned char *allocate(uint32_t capacity, uint32_t *capacity_of) {
  void *block = VirtualAlloc(nullptr, capacity, MEM_COMMIT, PAGE_READWRITE);
  *capacity_of = block == nullptr ? 0 : capacity;
  return static_cast<unsigned char *>(block);
}

// Unlike give_buffers, each buffer gets its own capacity and nothing is asserted, so a case can
// hand the renderer buffers that are too small or missing.
static void give_buffer_pair(uint32_t source_capacity,
                             uint32_t display_capacity) {
  view_state.source_buffer =
      allocate(source_capacity, &view_state.source_capacity);
  view_state.display_buffer =
      allocate(display_capacity, &view_state.display_capacity);
}

// An image's expected place in the framebuffer; a zero width or height makes it cover nothing,
// which is how an image that should not be drawn is expressed.
struct Placement {
  uint8_t tag;
  int32_t x, y;
  int32_t width, height; // of the image in the buffer
  int32_t scale;         // each image pixel covers scale x scale pixels
};

// Half-open ranges: with x = 40, width 30 and scale 1, columns 40 to 69 are covered and column 70
// is not.
static bool covers(const Placement &image, int32_t x, int32_t y) {
  return x >= image.x && x < image.x + image.width * image.scale &&
         y >= image.y && y < image.y + image.height * image.scale;
}

// Every pixel is the image pixel under it, or background.
static void expect_framebuffer(HWND window, int32_t width, int32_t height,
                               const Placement &source,
                               const Placement &display) {
  for (int32_t y = 0; y < height; y++) {
    for (int32_t x = 0; x < width; x++) {
      uint32_t expected = sim_background_colour();
      // The display image is checked after the source, so where both cover a pixel the display's
      // colour is the one expected.
      for (const Placement *image : {&source, &display}) {
        if (covers(*image, x, y)) {
          // The offset into the image is divided by scale: with scale 2 and the image at x = 4,
          // framebuffer column 9 shows image column 2.
          expected = image_colour(image->tag, (x - image->x) / image->scale,
                                  (y - image->y) / image->scale);
        }
      }
      ASSERT_EQ(expected, sim_pixel(window, x, y)) << "at " << x << ", " << y;
    }
  }
}

// source_x, source_y, display_x and display_y are where render_view is expected to put each
// image's top-left corner for this client.
struct PixelCase {
  const char *why;
  int32_t client_width, client_height;
  int32_t image_width, image_height;
  int32_t scale;
  int32_t source_x, source_y;
  int32_t display_x, display_y;
};

static std::ostream &operator<<(std::ostream &out, const PixelCase &c) {
  return out << c.why;
}

// Ratios of exactly 1.5 so that the images land at whole multiples of
// their size and every pixel can be named.
// clang-format off
static const PixelCase PIXEL_CASES[] = {
    {"one to one, rows padded from 90 to 92 bytes", 80, 20, 30, 20, 1, 10, 0, 40, 0},
    {"doubled in both directions", 200, 64, 48, 32, 2, 4, 0, 100, 0},
    {"odd width: the column beside the display image is background", 61, 40, 30, 20, 1, 0, 10, 30, 10},
};
// clang-format on

class ExactPixels : public RenderTest,
                    public testing::WithParamInterface<PixelCase> {};

TEST_P(ExactPixels, ImagesLandPixelForPixel) {
  const PixelCase &c = GetParam();
  open_window(c.client_width, c.client_height);
  // Both buffers hold exactly one padded DIB of the image size, so set_images paints both and no
  // spare byte is given.
  int64_t bytes = dib_bytes(c.image_width, c.image_height);
  give_buffer_pair(static_cast<uint32_t>(bytes), static_cast<uint32_t>(bytes));
  set_images(c.image_width, c.image_height, c.image_width, c.image_height);
  view_state.edit_open = 1;

  render(filter());

  // Both placements use the row's scale, so the two images are expected at the same size.
  expect_framebuffer(window, c.client_width, c.client_height,
                     {SOURCE_TAG, c.source_x, c.source_y, c.image_width,
                      c.image_height, c.scale},
                     {DISPLAY_TAG, c.display_x, c.display_y, c.image_width,
                      c.image_height, c.scale});
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactPixels, testing::ValuesIn(PIXEL_CASES));

// source_drawn and display_drawn say whether that image is expected to be stretched or replaced by
// a background fill over its rectangle.
struct CapacityCase {
  const char *why;
  uint32_t source_capacity, display_capacity;
  bool source_drawn, display_drawn;
};

static std::ostream &operator<<(std::ostream &out, const CapacityCase &c) {
  return out << c.why;
}

// A 30 x 20 image needs 92 x 20 = 1840 bytes as a DIB, 1800 packed.
static const CapacityCase CAPACITY_CASES[] = {
    {"both fit exactly", 1840, 1840, true, true},
    {"source sized for packed rows", 1800, 1840, false, true},
    {"display one byte short", 1840, 1839, true, false},
    {"both far too small", 16, 16, false, false},
};

// A 30 x 20 image at x, or no image at all when it was not drawn.
static Placement shown_30x20(bool drawn, uint8_t tag, int32_t x) {
  // Height 0 rather than a moved rectangle, so covers() fails everywhere and the image's area is
  // expected to be background.
  return Placement{tag, x, 0, 30, drawn ? 20 : 0, 1};
}

class BufferCapacity : public RenderTest,
                       public testing::WithParamInterface<CapacityCase> {};

TEST_P(BufferCapacity, ImageThatDoesNotFitShowsBackground) {
  const CapacityCase &c = GetParam();
  open_window(80, 20);
  give_buffer_pair(c.source_capacity, c.display_capacity);
  set_images(30, 20, 30, 20);
  view_state.edit_open = 1;

  std::vector<std::string> lines = render(filter());

  // Worked layout for an 80 x 20 client: margins 0 to 10 and 70 to 80, source at 10 and display at
  // 40, each 30 wide (10 + 30 + 30 + 10 = 80); an image that does not fit keeps its slot as a
  // FillRect, so the call count never changes.
  std::vector<std::string> expected = {
      "GetClientRect(1)",
      "GetDC(1)",
      "edit_is_open(1)",
      "SetStretchBltMode(101, 3)",
      fill_line(0, 0, 10, 20),
      fill_line(70, 0, 80, 20),
      c.source_drawn ? stretch_line(10, 0, 30, 20, 30, 20, FIRST_BLOCK_ID)
                     : fill_line(10, 0, 40, 20),
      c.display_drawn ? stretch_line(40, 0, 30, 20, 30, 20, SECOND_BLOCK_ID)
                      : fill_line(40, 0, 70, 20),
      "ReleaseDC(1, 101)"};
  EXPECT_EQ(expected, lines);
  expect_framebuffer(window, 80, 20,
                     shown_30x20(c.source_drawn, SOURCE_TAG, 10),
                     shown_30x20(c.display_drawn, DISPLAY_TAG, 40));
  // Presses count only over a display image that is on screen.
  const ViewRect expected_area =
      c.display_drawn ? ViewRect{40, 0, 30, 20} : ViewRect{0, 0, 0, 0};
  const ViewRect &area = view_state.view_area;
  EXPECT_EQ(expected_area.x, area.x);
  EXPECT_EQ(expected_area.y, area.y);
  EXPECT_EQ(expected_area.width, area.width);
  EXPECT_EQ(expected_area.height, area.height);
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferCapacity,
                         testing::ValuesIn(CAPACITY_CASES));

// Checks a drawing from its call log: every FillRect and StretchDIBits
// destination has no negative extent, lies in the client, overlaps no
// other, and together they cover the client. Returns the first problem.
static std::string check_painted_pieces(int32_t width, int32_t height) {
  // FillRect arguments are the DC and then left, top, right and bottom, as fill_line writes them;
  // StretchDIBits gives x, y, width and height, which are turned into right and bottom edges
  // below.
  std::vector<Margin> pieces;
  for (const SimCall &call : sim_calls()) {
    if (call.name == "FillRect") {
      pieces.push_back(Margin{static_cast<int32_t>(call.args[1]),
                              static_cast<int32_t>(call.args[2]),
                              static_cast<int32_t>(call.args[3]),
                              static_cast<int32_t>(call.args[4])});
    } else if (call.name == "StretchDIBits") {
      // Checked here so that a negative destination gets its own message before it becomes a
      // reversed rectangle.
      if (call.args[3] < 0 || call.args[4] < 0) {
        return "StretchDIBits with a negative destination";
      }
      int32_t x = static_cast<int32_t>(call.args[1]);
      int32_t y = static_cast<int32_t>(call.args[2]);
      pieces.push_back(Margin{x, y, x + static_cast<int32_t>(call.args[3]),
                              y + static_cast<int32_t>(call.args[4])});
    }
  }
  // Once the pieces are known to be disjoint and inside the client, their areas summing to the
  // client's area proves they cover it; a 0 x 0 client passes with 0 == 0.
  int64_t covered = 0;
  for (size_t i = 0; i < pieces.size(); i++) {
    const Margin &a = pieces[i];
    if (a.right < a.left || a.bottom < a.top) {
      return "a negative extent";
    }
    // Pieces that margin_is_empty reports are skipped entirely: they are neither bounded by the
    // client nor counted nor compared.
    if (margin_is_empty(a)) {
      continue;
    }
    if (a.left < 0 || a.top < 0 || a.right > width || a.bottom > height) {
      return "a piece outside the client";
    }
    // Widened to 64 bits before multiplying, so a large piece cannot overflow the sum.
    covered += int64_t{a.right - a.left} * (a.bottom - a.top);
    // Each piece is compared only with earlier ones, so every pair is checked once; strict
    // comparisons let pieces share an edge without counting as overlap.
    for (size_t j = 0; j < i; j++) {
      const Margin &b = pieces[j];
      if (!margin_is_empty(b) &&
          std::max(a.left, b.left) < std::min(a.right, b.right) &&
          std::max(a.top, b.top) < std::min(a.bottom, b.bottom)) {
        return "two pieces overlap";
      }
    }
  }
  return covered == int64_t{width} * height ? "" : "client not covered";
}

// Checks the framebuffer itself rather than the log: any pixel still SIM_UNPAINTED names the first
// gap, scanning row by row.
static std::string check_framebuffer_painted(HWND window, int32_t width,
                                             int32_t height) {
  for (int32_t y = 0; y < height; y++) {
    for (int32_t x = 0; x < width; x++) {
      if (sim_pixel(window, x, y) == SIM_UNPAINTED) {
        return "pixel " + std::to_string(x) + ", " + std::to_string(y) +
               " left unpainted";
      }
    }
  }
  return "";
}

struct NegativeCase {
  int32_t source_width, source_height;
  int32_t display_width, display_height;
};

static std::ostream &operator<<(std::ostream &out, const NegativeCase &c) {
  return out << "source " << c.source_width << "x" << c.source_height
             << ", display " << c.display_width << "x" << c.display_height;
}

// Each size negative alone and in combination, plus INT32_MIN, whose negation does not fit in
// int32_t.
static const NegativeCase NEGATIVE_CASES[] = {
    {-30, 20, 30, 20},      {30, -20, 30, 20},      {-30, -20, 30, 20},
    {30, 20, -30, 20},      {30, 20, 30, -20},      {-30, -20, -30, -20},
    {INT32_MIN, 5, 30, 20}, {30, 20, 7, INT32_MIN},
};

class NegativeHeaders : public RenderTest,
                        public testing::WithParamInterface<NegativeCase> {};

TEST_P(NegativeHeaders, ShowAsEmptyImagesWithoutNegativeExtents) {
  const NegativeCase &c = GetParam();
  open_window(80, 20);
  // 1840 bytes is one 30 x 20 DIB, so the buffers do not decide these cases; paint_if_it_fits
  // paints nothing for a size whose dib_bytes is not positive.
  give_buffer_pair(1840, 1840);
  set_images(c.source_width, c.source_height, c.display_width,
             c.display_height);
  view_state.edit_open = 1;

  render(filter());

  EXPECT_EQ("", check_painted_pieces(80, 20));
  EXPECT_EQ("", check_framebuffer_painted(window, 80, 20));
  EXPECT_GE(view_state.view_area.width, 0);
  EXPECT_GE(view_state.view_area.height, 0);
  // A negative image is never handed to the system.
  for (const SimCall &call : sim_calls()) {
    if (call.name == "StretchDIBits") {
      // Arguments 7 and 8 are the source rectangle's width and height, which stretch_line fills
      // from the image header.
      EXPECT_GE(call.args[7], 0);
      EXPECT_GE(call.args[8], 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NegativeHeaders,
                         testing::ValuesIn(NEGATIVE_CASES));

// Fixed seed: a failure names its case index and seed, so the same sequence of layouts can be
// replayed.
static const uint64_t SWEEP_SEED = 0x0DDC0FFEEull;
static const int SWEEP_CASES = 3000;

static int32_t random_size(std::mt19937_64 &rng) {
  // One draw in eight gives 0, one gives 0, -1 or -2, and the rest give 0 to 40.
  switch (rng() % 8) {
  case 0:
    return 0;
  case 1:
    return -static_cast<int32_t>(rng() % 3);
  default:
    return static_cast<int32_t>(rng() % 41);
  }
}

// Exactly the DIB size, one byte short, or ample.
static uint32_t random_capacity(std::mt19937_64 &rng, int32_t width,
                                int32_t height) {
  // Negative sizes are clamped to 0 before dib_bytes, so the capacity is based on an empty image.
  int64_t needed = dib_bytes(width < 0 ? 0 : width, height < 0 ? 0 : height);
  switch (rng() % 4) {
  case 0:
    // One byte short, but never below 1; when the image needs 0 or 1 bytes this is 1.
    return needed > 1 ? static_cast<uint32_t>(needed - 1) : 1;
  case 1:
    // Far more than the largest image here needs: a 40 x 40 DIB is 120 x 40 = 4800 bytes.
    return 64 * 1024;
  default:
    // The usual draw, taken half of the time: exactly the DIB size, or 1 for an empty image.
    return needed > 0 ? static_cast<uint32_t>(needed) : 1;
  }
}

// view_area is where the display image was stretched to, or all zero when
// it was left out: a press must never map onto an image not on screen.
static std::string check_view_area_follows_display() {
  const ViewRect &area = view_state.view_area;
  ViewRect expected = {0, 0, 0, 0};
  // The last StretchDIBits drawn from the display buffer's block gives the expected area; with
  // none, it stays all zero.
  for (const SimCall &call : sim_calls()) {
    if (call.name == "StretchDIBits" &&
        call.args[9] == sim_id(view_state.display_buffer)) {
      expected = ViewRect{static_cast<int32_t>(call.args[1]),
                          static_cast<int32_t>(call.args[2]),
                          static_cast<int32_t>(call.args[3]),
                          static_cast<int32_t>(call.args[4])};
    }
  }
  bool same = area.x == expected.x && area.y == expected.y &&
              area.width == expected.width && area.height == expected.height;
  return same ? std::string() : "view_area is not the drawn display image";
}

TEST_F(RenderTest, RandomDrawingsPaintEveryPixelOnce) {
  std::mt19937_64 rng(SWEEP_SEED);
  for (int i = 0; i < SWEEP_CASES; i++) {
    // Each case starts over like a fresh test: buffers released, the simulation reset so ids start
    // again at 101 and 1001, and the view state reinitialised.
    release_buffers();
    sim_reset();
    view_state = initial_view_state();
    // Client sides from 0 to 48, so empty clients are part of the sweep.
    int32_t width = static_cast<int32_t>(rng() % 49);
    int32_t height = static_cast<int32_t>(rng() % 49);
    int32_t sizes[4];
    for (int32_t &size : sizes) {
      size = random_size(rng);
    }
    open_window(width, height);
    give_buffer_pair(random_capacity(rng, sizes[0], sizes[1]),
                     random_capacity(rng, sizes[2], sizes[3]));
    set_images(sizes[0], sizes[1], sizes[2], sizes[3]);
    view_state.edit_open = 1;

    render(filter());

    std::string problem = check_painted_pieces(width, height);
    // The framebuffer is only read when the log already passed and the client has pixels.
    if (problem.empty() && width > 0 && height > 0) {
      problem = check_framebuffer_painted(window, width, height);
    }
    const ViewRect &area = view_state.view_area;
    if (problem.empty() && (area.width < 0 || area.height < 0)) {
      problem = "view_area with a negative extent";
    }
    if (problem.empty()) {
      problem = check_view_area_follows_display();
    }
    // HasFailure also stops the sweep on an EXPECT failed inside render, such as a DC left open;
    // FAIL returns from the test, so only the first bad case is reported.
    if (!problem.empty() || HasFailure()) {
      FAIL() << problem << ": client " << width << "x" << height << ", source "
             << sizes[0] << "x" << sizes[1] << ", display " << sizes[2] << "x"
             << sizes[3] << " (seed 0x" << std::hex << SWEEP_SEED << std::dec
             << ", case " << i << ")";
    }
  }
}
