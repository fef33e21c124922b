// map_view_point and pack_image_point: which client positions hit the
// display image, which image pixel they name, and how it is packed.
#include <gtest/gtest.h>

#include <random>

#include "layout/layout.h"
#include "tests/cases/worked_pointers.h"

// Both words must already fit in 16 bits, because nothing is masked and a larger x_word would
// spill into y. Example: position(5, 0x8000) is 0x80000005.
static uint32_t position(uint32_t x_word, uint32_t y_word) {
  return (y_word << 16) | x_word;
}

// A worked position; the edge cases below are written the same way.
using MapCase = WorkedPointer;

// Names each parameterized case by its description.
static std::ostream &operator<<(std::ostream &out, const MapCase &c) {
  return out << c.name;
}

// clang-format off
static const MapCase EDGE_CASES[] = {
    {"empty area at the origin", {0, 0, 0, 0}, 640, 480, 0, 0, false, 0, 0},
    {"empty area elsewhere", {0, 0, 0, 0}, 640, 480, 5, 5, false, 0, 0},
    {"zero width", {10, 10, 0, 50}, 640, 480, 10, 10, false, 0, 0},
    {"zero height", {10, 10, 50, 0}, 640, 480, 10, 10, false, 0, 0},
    {"negative width", {10, 10, -5, 50}, 640, 480, 8, 10, false, 0, 0},
    {"left of the client reads as 65535", {0, 0, 320, 240}, 640, 480, 0xFFFF, 5, false, 0, 0},
    {"above the client reads as 32768 and up", {0, 0, 320, 240}, 640, 480, 5, 0x8000, false, 0, 0},
    {"coordinate words are unsigned", {32760, 0, 100, 10}, 200, 10, 32770, 0, true, 20, 0},
    {"highest position", {65500, 65500, 100, 100}, 100, 100, 65535, 65535, true, 35, 35},
    {"area reaching left of the client", {-10, -5, 20, 10}, 40, 20, 0, 0, true, 20, 10},
    {"one-pixel image", {0, 0, 3, 3}, 1, 1, 2, 2, true, 0, 0},
    {"widest image in a one-pixel area", {0, 0, 1, 1}, 32768, 32768, 0, 0, true, 0, 0},
    {"pixel 32768 wraps to -32768", {0, 0, 2, 2}, 65536, 4, 1, 1, true, -32768, 2},
    {"pixel 35000 keeps its low 16 bits", {0, 0, 2, 2}, 70000, 4, 1, 0, true, -30536, 0},
    {"area end beyond 32 bits does not wrap", {100, 0, INT32_MAX, 10}, 640, 10, 200, 5, true, 0, 5},
};
// clang-format on

// The worked positions, then the edges of the arithmetic.
static std::vector<MapCase> map_cases() {
  // One list, so a single instantiation covers the worked and the edge cases alike.
  std::vector<MapCase> cases(std::begin(WORKED_POINTERS),
                             std::end(WORKED_POINTERS));
  cases.insert(cases.end(), std::begin(EDGE_CASES), std::end(EDGE_CASES));
  return cases;
}

class MapViewPoint : public testing::TestWithParam<MapCase> {};

TEST_P(MapViewPoint, MapsIntoDisplayPixels) {
  const MapCase &c = GetParam();
  // The point is compared only when a hit is expected, so a miss may leave it in any state.
  ImagePoint point = {-7, -7};
  bool inside = map_view_point(position(c.x, c.y), c.area, c.display_width,
                               c.display_height, &point);
  // Fatal, so a wrong hit-or-miss answer is reported alone, without coordinate mismatches on top
  // of it.
  ASSERT_EQ(c.inside, inside);
  if (c.inside) {
    EXPECT_EQ(c.image_x, point.x);
    EXPECT_EQ(c.image_y, point.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MapViewPoint, testing::ValuesIn(map_cases()));

struct PackCase {
  int16_t x, y;
  uint32_t packed;
};

static std::ostream &operator<<(std::ostream &out, const PackCase &c) {
  return out << "(" << c.x << ", " << c.y << ")";
}

// y' x 65536 + x' modulo 2^32, after sign extension: a negative x' borrows
// from the high word.
static const PackCase PACK_CASES[] = {
    {100, 50, 0x00320064u},        {0, 0, 0},
    {32767, 32767, 0x7FFF7FFFu},   {-1, 0, 0xFFFFFFFFu},
    {0, -1, 0xFFFF0000u},          {-1, -1, 0xFFFEFFFFu},
    {5, -2, 0xFFFE0005u},          {-32768, 1, 0x00008000u},
    {-32768, -32768, 0x7FFF8000u},
};

// Examples from the table: {5, -2} gives -2 x 65536 + 5 = -131067, which is 0xFFFE0005 modulo
// 2^32; {-1, -1} gives -65537, or 0xFFFEFFFF.
class PackImagePoint : public testing::TestWithParam<PackCase> {};

TEST_P(PackImagePoint, PacksWithSignExtension) {
  ImagePoint point = {GetParam().x, GetParam().y};
  EXPECT_EQ(GetParam().packed, pack_image_point(point));
}

INSTANTIATE_TEST_SUITE_P(Cases, PackImagePoint, testing::ValuesIn(PACK_CASES));

// The largest image extent the sweeps below try.
static const int32_t MAX_IMAGE = 32768;

// The first and last positions of an area, for every image width up to
// 32768 and area widths around it, stay on the image.
TEST(MapViewPointSweep, EdgesStayOnEveryImageWidth) {
  // Every image width from 1 to 32768 is paired with the listed area widths, in a one-row area and
  // a one-row image, so only x is exercised.
  for (int32_t image = 1; image <= MAX_IMAGE; image++) {
    const int32_t widths[] = {
        1, 2, 3, 7, 154, image - 1, image, image + 1, 2 * image + 1, 65535};
    for (int32_t width : widths) {
      // Drops widths no area can have: image - 1 is 0 for image 1, and 2 * image + 1 is 65537 for
      // image 32768.
      if (width < 1 || width > 65535) {
        continue;
      }
      ViewRect area = {0, 0, width, 1};
      ImagePoint first, last;
      // Column 0 and column width - 1 are the first and last positions inside the area.
      ASSERT_TRUE(map_view_point(position(0, 0), area, image, 1, &first));
      ASSERT_TRUE(map_view_point(position(static_cast<uint32_t>(width - 1), 0),
                                 area, image, 1, &last));
      // The first column must name pixel 0; the last may be any pixel in range, since rounding
      // decides which.
      ASSERT_EQ(0, first.x) << "image " << image << ", area " << width;
      ASSERT_GE(last.x, 0) << "image " << image << ", area " << width;
      ASSERT_LE(last.x, image - 1) << "image " << image << ", area " << width;
    }
  }
}

// Fixed, so the million positions repeat; the failure message prints it with the case index.
static const uint64_t SWEEP_SEED = 0x9017C0DEull;

static int32_t random_in(std::mt19937_64 &rng, int32_t low, int32_t high) {
  // An inclusive range of high - low + 1 values, drawn by modulo.
  return low +
         static_cast<int32_t>(rng() % static_cast<uint64_t>(high - low + 1));
}

TEST(MapViewPointSweep, RandomPositionsStayOnTheImage) {
  std::mt19937_64 rng(SWEEP_SEED);
  for (int i = 0; i < 1000000; i++) {
    int32_t image_width = random_in(rng, 1, MAX_IMAGE);
    int32_t image_height = random_in(rng, 1, MAX_IMAGE);
    ViewRect area;
    area.width = random_in(rng, 1, 65535);
    area.height = random_in(rng, 1, 65535);
    // The area ends at or before 65536, so every position inside it fits the 16-bit coordinate
    // words.
    area.x = random_in(rng, 0, 65536 - area.width);
    area.y = random_in(rng, 0, 65536 - area.height);
    // The position always lies inside the area, so every case must hit and must name an in-range
    // pixel.
    uint32_t x =
        static_cast<uint32_t>(random_in(rng, 0, area.width - 1) + area.x);
    uint32_t y =
        static_cast<uint32_t>(random_in(rng, 0, area.height - 1) + area.y);
    ImagePoint point;
    bool inside =
        map_view_point(position(x, y), area, image_width, image_height, &point);
    // A miss fails at once; a hit must then name a pixel within the image on both axes.
    if (!inside || point.x < 0 || point.x >= image_width || point.y < 0 ||
        point.y >= image_height) {
      FAIL() << "image " << image_width << "x" << image_height << ", area ("
             << area.x << ", " << area.y << ", " << area.width << ", "
             << area.height << "), position (" << x << ", " << y << ") gave "
             << (inside ? "" : "no point ") << point.x << ", " << point.y
             << " (seed 0x" << std::hex << SWEEP_SEED << std::dec << ", case "
             << i << ")";
    }
  }
}
