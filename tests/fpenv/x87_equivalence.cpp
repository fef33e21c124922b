// The long equivalence run: the x87-guarded layout and pointer mapping
// against the plain calls, computed with SSE2 double arithmetic, over N
// random inputs each, with fixed seeds. Prints every difference it finds
// (up to a limit) and the counts; exits non-zero on any difference.
//
//   x87_equivalence [count] [seed]
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>

#include "core/fp_env.h"
#include "layout/layout.h"

namespace {

const int PRINTED_DIFFERENCES = 20;

using Random = std::mt19937_64;

int32_t uniform(Random &random, int32_t low, int32_t high) {
  return std::uniform_int_distribution<int32_t>(low, high)(random);
}

// Spread over every order of magnitude up to the 32-bit limit, so that
// huge extents are as common as ordinary ones.
int32_t log_uniform(Random &random) {
  int bits = uniform(random, 0, 31);
  int64_t top = (int64_t{1} << bits) - 1;
  return static_cast<int32_t>(
      std::uniform_int_distribution<int64_t>(0, top)(random));
}

// An extent from one of the mixes that matter, zero now and then.
int32_t extent(Random &random, int mix) {
  if (uniform(random, 0, 15) == 0) {
    return 0;
  }
  switch (mix) {
  case 0:
    return uniform(random, 1, 16);
  case 1:
    return uniform(random, 1, 4096);
  case 2:
    return uniform(random, 1, 32768);
  case 3:
    return uniform(random, 32768, 1 << 20);
  default:
    return log_uniform(random);
  }
}

struct LayoutInput {
  int32_t client_width, client_height;
  int32_t source_width, source_height;
  int32_t display_width, display_height;
};

// Independent extents, or images whose ratio is within a few pixels of the
// client half's, where the comparisons of the two ratios decide.
LayoutInput random_layout(Random &random) {
  int mix = uniform(random, 0, 4);
  LayoutInput in = {extent(random, mix), extent(random, mix),
                    extent(random, mix), extent(random, mix),
                    extent(random, mix), extent(random, mix)};
  if (uniform(random, 0, 2) == 0) {
    int32_t half = in.client_width / 2;
    int32_t k = uniform(random, 1, 8);
    int32_t near = uniform(random, -3, 3);
    in.source_width = half * k + near;
    in.source_height = in.client_height * k + uniform(random, -3, 3);
    in.display_width = half * k + uniform(random, -3, 3);
    in.display_height = in.client_height * k + near;
  }
  return in;
}

struct PointInput {
  ViewRect area;
  int32_t display_width, display_height;
  uint32_t position;
};

// View areas anywhere in the 16-bit client space, images smaller and far
// larger than them, positions on, inside and just outside the area.
PointInput random_point(Random &random) {
  int mix = uniform(random, 0, 4);
  PointInput in = {};
  in.area.x = uniform(random, 0, 0xFFFF) >> uniform(random, 0, 16);
  in.area.y = uniform(random, 0, 0xFFFF) >> uniform(random, 0, 16);
  in.area.width = mix == 4 ? extent(random, 2) : extent(random, mix);
  in.area.height = mix == 4 ? extent(random, 2) : extent(random, mix);
  in.display_width = extent(random, uniform(random, 0, 4));
  in.display_height = extent(random, uniform(random, 0, 4));
  int64_t x = uniform(random, -1, in.area.width) + int64_t{in.area.x};
  int64_t y = uniform(random, -1, in.area.height) + int64_t{in.area.y};
  in.position = (static_cast<uint32_t>(y & 0xFFFF) << 16) |
                static_cast<uint32_t>(x & 0xFFFF);
  return in;
}

uint64_t compare_layouts(uint64_t count, uint64_t seed) {
  Random random(seed);
  uint64_t differences = 0;
  for (uint64_t i = 0; i < count; i++) {
    LayoutInput in = random_layout(random);
    ViewLayout sse2 =
        compute_layout(in.client_width, in.client_height, in.source_width,
                       in.source_height, in.display_width, in.display_height);
    ViewLayout x87 = guarded_compute_layout(
        in.client_width, in.client_height, in.source_width, in.source_height,
        in.display_width, in.display_height);
    if (memcmp(&sse2, &x87, sizeof(sse2)) != 0) {
      if (differences++ < PRINTED_DIFFERENCES) {
        printf("layout differs: %d %d %d %d %d %d\n", in.client_width,
               in.client_height, in.source_width, in.source_height,
               in.display_width, in.display_height);
      }
    }
  }
  return differences;
}

uint64_t compare_points(uint64_t count, uint64_t seed) {
  Random random(seed);
  uint64_t differences = 0;
  for (uint64_t i = 0; i < count; i++) {
    PointInput in = random_point(random);
    ImagePoint sse2 = {-7, -7};
    ImagePoint x87 = {-7, -7};
    bool sse2_inside = map_view_point(in.position, in.area, in.display_width,
                                      in.display_height, &sse2);
    bool x87_inside = guarded_map_view_point(
        in.position, in.area, in.display_width, in.display_height, &x87);
    if (sse2_inside != x87_inside || sse2.x != x87.x || sse2.y != x87.y) {
      if (differences++ < PRINTED_DIFFERENCES) {
        printf("mapping differs: area %d %d %d %d image %d %d position "
               "0x%08" PRIx32 "\n",
               in.area.x, in.area.y, in.area.width, in.area.height,
               in.display_width, in.display_height, in.position);
      }
    }
  }
  return differences;
}

} // namespace

int main(int argc, char **argv) {
  uint64_t count = argc > 1 ? strtoull(argv[1], nullptr, 10) : 1000000;
  uint64_t seed = argc > 2 ? strtoull(argv[2], nullptr, 10) : 1;
  uint64_t layout_differences = compare_layouts(count, seed);
  uint64_t point_differences = compare_points(count, seed + 1);
  printf("layouts: %" PRIu64 " compared, %" PRIu64 " differ\n", count,
         layout_differences);
  printf("pointer mappings: %" PRIu64 " compared, %" PRIu64 " differ\n", count,
         point_differences);
  return layout_differences == 0 && point_differences == 0 ? 0 : 1;
}
