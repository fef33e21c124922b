// compute_layout and map_view_point through the module's floating-point
// guard: the same results as in the module's own environment, no trap, and
// the host's register handed back exactly, for every host environment.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <random>
#include <vector>

#include "mxcsr_modes.h"
#include "table_rows.h"

namespace {

std::vector<LayoutInput> layout_inputs() {
  std::vector<LayoutInput> inputs(std::begin(WORKED_INPUTS),
                                  std::end(WORKED_INPUTS));
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> extent(0, 4000);
  for (int i = 0; i < 3000; i++) {
    inputs.push_back({extent(random), extent(random), extent(random),
                      extent(random), extent(random), extent(random)});
  }
  return inputs;
}

bool same_layout(const ViewLayout &a, const ViewLayout &b) {
  return memcmp(&a, &b, sizeof(a)) == 0;
}

ViewLayout layout_of(const LayoutInput &in) {
  return compute_layout(in.client_width, in.client_height, in.source_width,
                        in.source_height, in.display_width, in.display_height);
}

class GuardedGeometry : public testing::TestWithParam<HostMxcsr> {};

TEST_P(GuardedGeometry, LayoutsAreThoseOfTheModulesOwnEnvironment) {
  const uint32_t host = GetParam().value;
  for (const LayoutInput &in : layout_inputs()) {
    ViewLayout expected = layout_of(in);
    ViewLayout got = {};
    uint32_t after = run_under_mxcsr(host, [&] {
      got = guarded_compute_layout(in.client_width, in.client_height,
                                   in.source_width, in.source_height,
                                   in.display_width, in.display_height);
    });
    ASSERT_EQ(host, after) << "client " << in.client_width << "x"
                           << in.client_height;
    ASSERT_TRUE(same_layout(expected, got))
        << "client " << in.client_width << "x" << in.client_height
        << ", source " << in.source_width << "x" << in.source_height
        << ", display " << in.display_width << "x" << in.display_height;
  }
}

struct PointInput {
  ViewRect area;
  int32_t display_width, display_height;
};

// Areas whose factors are not exact in binary, the rounded-quotient case,
// and images wider than the area and narrower.
const PointInput POINT_INPUTS[] = {
    {{160, 10, 160, 120}, 640, 480}, {{10, 20, 154, 22}, 640, 480},
    {{0, 0, 7, 3}, 1000, 999},       {{400, 0, 400, 299}, 320, 240},
    {{350, 0, 329, 270}, 352, 288},  {{55, 2, 55, 45}, 352, 288},
    {{0, 0, 1, 1}, 32768, 32768},    {{0, 0, 2, 2}, 70000, 4},
};

TEST_P(GuardedGeometry, PointerPositionsMapToTheSamePixels) {
  const uint32_t host = GetParam().value;
  for (const PointInput &in : POINT_INPUTS) {
    for (int32_t dy = -1; dy <= in.area.height; dy++) {
      for (int32_t dx = -1; dx <= in.area.width; dx++) {
        uint32_t position = (static_cast<uint32_t>(in.area.y + dy) << 16) |
                            static_cast<uint32_t>(in.area.x + dx);
        ImagePoint expected = {-7, -7};
        bool expected_inside = map_view_point(
            position, in.area, in.display_width, in.display_height, &expected);
        ImagePoint got = {-7, -7};
        bool inside = false;
        uint32_t after = run_under_mxcsr(host, [&] {
          inside = guarded_map_view_point(position, in.area, in.display_width,
                                          in.display_height, &got);
        });
        ASSERT_EQ(host, after);
        ASSERT_EQ(expected_inside, inside) << dx << "," << dy;
        ASSERT_EQ(expected.x, got.x) << dx << "," << dy;
        ASSERT_EQ(expected.y, got.y) << dx << "," << dy;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostEnvironments, GuardedGeometry,
                         testing::ValuesIn(HOST_MXCSR_MODES), RowName());

// Without the guard the host's environment does bite, so the tests above
// can fail: the empty layout divides 0 by 0 and traps with the invalid
// exception unmasked, and rounding toward zero moves a worked layout.
TEST(UnguardedGeometry, EmptyLayoutTrapsWithInvalidUnmasked) {
  EXPECT_EXIT(
      {
        write_mxcsr(0x1900);
        ViewLayout layout = layout_of({800, 300, 0, 0, 0, 0});
        write_mxcsr(MODULE_MXCSR);
        exit(layout.margin_count == 4 ? 0 : 1);
      },
      testing::KilledBySignal(SIGFPE), "");
}

TEST(UnguardedGeometry, RoundingTowardZeroMovesAWorkedLayout) {
  ViewLayout nearest = layout_of(WORKED_INPUTS[0]);
  ViewLayout toward_zero = {};
  run_under_mxcsr(0x7F80, [&] { toward_zero = layout_of(WORKED_INPUTS[0]); });
  EXPECT_EQ(299, nearest.display_rect.height);
  EXPECT_EQ(300, toward_zero.display_rect.height);
}

} // namespace
