// compute_layout and map_view_point through the module's x87 guard: bit for
// bit the results of the plain calls, which compute with SSE2 double
// arithmetic; no trap; and the host's whole x87 state and its MXCSR handed
// back exactly, for every host state.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <random>
#include <vector>

#include "host_fp_states.h"
#include "table_rows.h"
#include "unguarded_x87.h"

namespace {

// The worked rows, then random sizes up to a few thousand pixels and some
// whose display ratio sits right at the right half's ratio, where the
// single-precision comparison decides.
std::vector<LayoutInput> layout_inputs() {
  std::vector<LayoutInput> inputs = worked_inputs();
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> extent(0, 4000);
  for (int i = 0; i < 2000; i++) {
    inputs.push_back({extent(random), extent(random), extent(random),
                      extent(random), extent(random), extent(random)});
  }
  std::uniform_int_distribution<int32_t> near(-2, 2);
  for (int i = 0; i < 1000; i++) {
    int32_t width = extent(random);
    int32_t height = extent(random);
    inputs.push_back({2 * width + near(random), height + near(random), width,
                      height, width + near(random), height});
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

ViewLayout guarded_layout_of(const LayoutInput &in) {
  return guarded_compute_layout(in.client_width, in.client_height,
                                in.source_width, in.source_height,
                                in.display_width, in.display_height);
}

ViewLayout unguarded_x87_layout_of(const LayoutInput &in) {
  return unguarded_x87_layout(in.client_width, in.client_height,
                              in.source_width, in.source_height,
                              in.display_width, in.display_height);
}

void expect_host_state_kept(const HostStateAround &around) {
  EXPECT_EQ(around.before.mxcsr, around.after.mxcsr);
  EXPECT_TRUE(same_x87_state(around.before.x87, around.after.x87))
      << "before: " << around.before.x87 << ", after: " << around.after.x87;
}

class GuardedGeometry : public testing::TestWithParam<HostFpState> {};

TEST_P(GuardedGeometry, LayoutsAreThoseOfDoubleArithmetic) {
  const std::vector<LayoutInput> inputs = layout_inputs();
  std::vector<ViewLayout> got(inputs.size());
  HostStateAround around = run_under_host_state(GetParam(), [&] {
    for (size_t i = 0; i < inputs.size(); i++) {
      got[i] = guarded_layout_of(inputs[i]);
    }
  });
  expect_host_state_kept(around);
  for (size_t i = 0; i < inputs.size(); i++) {
    ASSERT_TRUE(same_layout(layout_of(inputs[i]), got[i])) << inputs[i];
  }
}

// One guarded call alone between the two snapshots, so that a state the
// guard fails to restore cannot be hidden by a later call.
TEST_P(GuardedGeometry, EachCallHandsBackTheHostsState) {
  for (const LayoutInput &in : worked_inputs()) {
    ViewLayout got = {};
    HostStateAround around =
        run_under_host_state(GetParam(), [&] { got = guarded_layout_of(in); });
    expect_host_state_kept(around);
    EXPECT_TRUE(same_layout(layout_of(in), got)) << in;
  }
}

struct PointInput {
  ViewRect area;
  int32_t display_width, display_height;
};

// Areas whose factors are not exact in binary, the rounded-quotient case,
// images wider than the area and narrower, and empty areas.
// A wide, shallow area over a larger image: the one the single pointer call
// below lands inside.
const PointInput SHALLOW_AREA = {{10, 20, 154, 22}, 640, 480};
const PointInput POINT_INPUTS[] = {
    {{160, 10, 160, 120}, 640, 480}, SHALLOW_AREA,
    {{0, 0, 7, 3}, 1000, 999},       {{400, 0, 400, 299}, 320, 240},
    {{350, 0, 329, 270}, 352, 288},  {{55, 2, 55, 45}, 352, 288},
    {{0, 0, 1, 1}, 32768, 32768},    {{0, 0, 2, 2}, 70000, 4},
    {{5, 5, 0, 3}, 640, 480},
};

struct MappedPosition {
  bool inside;
  ImagePoint point;
};

bool same_mapping(const MappedPosition &a, const MappedPosition &b) {
  return a.inside == b.inside && a.point.x == b.point.x &&
         a.point.y == b.point.y;
}

uint32_t packed(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF);
}

// Every position over and around each area, then random areas, images and
// positions with fixed seeds.
struct PointCase {
  PointInput input;
  uint32_t position;
};

std::vector<PointCase> point_cases() {
  std::vector<PointCase> cases;
  for (const PointInput &in : POINT_INPUTS) {
    for (int32_t dy = -1; dy <= in.area.height; dy++) {
      for (int32_t dx = -1; dx <= in.area.width; dx++) {
        cases.push_back({in, packed(in.area.x + dx, in.area.y + dy)});
      }
    }
  }
  std::mt19937 random(12);
  std::uniform_int_distribution<int32_t> extent(0, 40000);
  std::uniform_int_distribution<int32_t> word(0, 0xFFFF);
  for (int i = 0; i < 20000; i++) {
    PointInput in = {
        {word(random) / 2, word(random) / 2, extent(random), extent(random)},
        extent(random),
        extent(random)};
    std::uniform_int_distribution<int32_t> x(in.area.x - 1,
                                             in.area.x + in.area.width);
    std::uniform_int_distribution<int32_t> y(in.area.y - 1,
                                             in.area.y + in.area.height);
    cases.push_back({in, packed(x(random), y(random))});
  }
  return cases;
}

MappedPosition map_plain(const PointCase &c) {
  MappedPosition mapped = {false, {-7, -7}};
  mapped.inside =
      map_view_point(c.position, c.input.area, c.input.display_width,
                     c.input.display_height, &mapped.point);
  return mapped;
}

MappedPosition map_guarded(const PointCase &c) {
  MappedPosition mapped = {false, {-7, -7}};
  mapped.inside =
      guarded_map_view_point(c.position, c.input.area, c.input.display_width,
                             c.input.display_height, &mapped.point);
  return mapped;
}

TEST_P(GuardedGeometry, PointerPositionsMapToTheSamePixels) {
  const std::vector<PointCase> cases = point_cases();
  std::vector<MappedPosition> got(cases.size());
  HostStateAround around = run_under_host_state(GetParam(), [&] {
    for (size_t i = 0; i < cases.size(); i++) {
      got[i] = map_guarded(cases[i]);
    }
  });
  expect_host_state_kept(around);
  for (size_t i = 0; i < cases.size(); i++) {
    const PointCase &c = cases[i];
    ASSERT_TRUE(same_mapping(map_plain(c), got[i]))
        << "area " << c.input.area.x << "," << c.input.area.y << " "
        << c.input.area.width << "x" << c.input.area.height << ", image "
        << c.input.display_width << "x" << c.input.display_height
        << ", position " << (c.position & 0xFFFF) << "," << (c.position >> 16);
  }
}

TEST_P(GuardedGeometry, EachPointerCallHandsBackTheHostsState) {
  const PointCase c = {SHALLOW_AREA, packed(87, 31)};
  MappedPosition got = {};
  HostStateAround around =
      run_under_host_state(GetParam(), [&] { got = map_guarded(c); });
  expect_host_state_kept(around);
  EXPECT_TRUE(same_mapping(map_plain(c), got));
  EXPECT_TRUE(got.inside);
}

INSTANTIATE_TEST_SUITE_P(HostStates, GuardedGeometry,
                         testing::ValuesIn(HOST_FP_STATES), RowName());

// The host states are real: they reach the x87 unit as set, so a guard
// that let them through would be caught above.
TEST(HostStates, ReachTheX87UnitAsSet) {
  for (const HostFpState &state : HOST_FP_STATES) {
    HostStateAround around = run_under_host_state(state, [] {});
    const X87State &x87 = around.before.x87;
    EXPECT_EQ(state.control_word, x87.words[0] & 0xFFFF) << state;
    EXPECT_EQ(state.raised_flags, x87.words[1] & state.raised_flags) << state;
    EXPECT_EQ(state.mxcsr, around.before.mxcsr) << state;
    // A free register has tag 11; MMX writes mark all eight in use.
    uint32_t free_tags = 0;
    for (int reg = 0; reg < 8; reg++) {
      free_tags += ((x87.words[2] >> (2 * reg)) & 3) == 3 ? 1 : 0;
    }
    int in_use = state.mmx_left ? 8 : state.values_on_stack;
    EXPECT_EQ(static_cast<uint32_t>(8 - in_use), free_tags) << state;
  }
}

// Without the guard the host's x87 state does bite, so the tests above can
// fail: the same arithmetic in the x87 unit moves a worked layout under
// each of these control words, 64-bit precision (the state fnsave leaves
// the unit in) among them, where a quotient rounded twice moves row 9; and
// with the zero-divide exception unmasked the zero-height client traps.
struct BitingState {
  const char *name;
  uint16_t control_word;
  size_t moved_row;
};

const BitingState BITING_STATES[] = {
    {"precision_24_bit", 0x007F, 0},  {"precision_64_bit", 0x037F, 9},
    {"round_down", 0x077F, 1},        {"round_up", 0x0B7F, 3},
    {"round_toward_zero", 0x0F7F, 1},
};

TEST(UnguardedGeometry, HostControlWordMovesAWorkedLayout) {
  for (const BitingState &biting : BITING_STATES) {
    HostFpState state = USUAL_HOST_STATE;
    state.control_word = biting.control_word;
    const LayoutInput in = worked_inputs()[biting.moved_row];
    ViewLayout unguarded = {};
    run_under_host_state(state,
                         [&] { unguarded = unguarded_x87_layout_of(in); });
    EXPECT_FALSE(same_layout(layout_of(in), unguarded))
        << biting.name << ": " << in;
  }
}

TEST(UnguardedGeometry, ModuleControlWordGivesTheWorkedLayouts) {
  HostFpState state = USUAL_HOST_STATE;
  state.control_word = MODULE_X87_CONTROL_WORD;
  for (const LayoutInput &in : worked_inputs()) {
    ViewLayout unguarded = {};
    run_under_host_state(state,
                         [&] { unguarded = unguarded_x87_layout_of(in); });
    EXPECT_TRUE(same_layout(layout_of(in), unguarded)) << in;
  }
}

TEST(UnguardedGeometry, ZeroHeightClientTrapsWithZeroDivideUnmasked) {
  HostFpState state = USUAL_HOST_STATE;
  state.control_word = 0x037B;
  EXPECT_EXIT(
      {
        ViewLayout layout = {};
        run_under_host_state(state, [&] {
          layout = unguarded_x87_layout_of({800, 0, 640, 480, 320, 240});
        });
        exit(layout.margin_count > 0 ? 0 : 1);
      },
      testing::KilledBySignal(SIGFPE), "");
}

} // namespace
