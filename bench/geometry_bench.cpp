// The pure geometry per call: compute_layout and map_view_point, bare
// (SSE2 here) and as the modules call them, in the x87 unit inside the
// guard of the host's whole x87 state; and the modules' guard around
// nearly nothing, beside the MXCSR guard the modules used before, kept
// here only to be timed.
#include <benchmark/benchmark.h>

#include "bench_suite.h"
#include "core/fp_env.h"
#include "layout/layout.h"
#include "tests/cases/worked_layouts.h"

// The worked layouts in turn: width- and height-limited halves, odd widths
// and empty images, so that neither branch is predicted for free.
static const WorkedLayout &next_layout(int *row) {
  const WorkedLayout &layout = WORKED_LAYOUTS[*row];
  *row = *row + 1 == WORKED_LAYOUT_COUNT ? 0 : *row + 1;
  return layout;
}

typedef ViewLayout (*LayoutFunction)(int32_t, int32_t, int32_t, int32_t,
                                     int32_t, int32_t);

// compute_layout bare or guarded, given as a template argument so that the
// call is as direct as in the module.
template <LayoutFunction layout_of>
static void layout_call(benchmark::State &state) {
  int row = 0;
  for (auto _ : state) {
    const WorkedLayout &c = next_layout(&row);
    ViewLayout layout =
        layout_of(c.client_width, c.client_height, c.source_width,
                  c.source_height, c.display_width, c.display_height);
    benchmark::DoNotOptimize(layout);
  }
}

// The guard the modules used when they computed with SSE2: save MXCSR,
// load round-to-nearest with every exception masked, put the host's back.
static void mxcsr_guard_call(benchmark::State &state) {
  const uint32_t module_mxcsr = 0x1F80;
  for (auto _ : state) {
    uint32_t host = 0;
    __asm__ __volatile__("stmxcsr %0\n\t"
                         "ldmxcsr %1"
                         : "=m"(host)
                         : "m"(module_mxcsr)
                         : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(host) : "memory");
  }
}

static uint32_t packed(int32_t x, int32_t y) {
  return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
}

// Points inside, on the edges of and outside a 400 x 299 view area.
static const uint32_t POSITIONS[8] = {
    packed(400, 0),   packed(799, 298), packed(600, 150), packed(401, 1),
    packed(399, 150), packed(600, 299), packed(0, 0),     packed(65535, 65535)};

typedef bool (*MapFunction)(uint32_t, const ViewRect &, int32_t, int32_t,
                            ImagePoint *);

template <MapFunction map> static void map_call(benchmark::State &state) {
  const ViewRect area = {400, 0, 400, 299};
  uint64_t call = 0;
  for (auto _ : state) {
    ImagePoint point = {};
    bool inside = map(POSITIONS[call++ & 7], area, 1920, 1080, &point);
    benchmark::DoNotOptimize(inside);
    benchmark::DoNotOptimize(point);
  }
}

// The modules' own x87 guard around the least work it ever wraps: a
// position outside the view area, which the mapping turns away after two
// integer comparisons, without a floating-point instruction.
static void x87_guard_call(benchmark::State &state) {
  const ViewRect area = {400, 0, 400, 299};
  for (auto _ : state) {
    ImagePoint point = {};
    bool inside =
        guarded_map_view_point(packed(0, 0), area, 1920, 1080, &point);
    benchmark::DoNotOptimize(inside);
  }
}

void register_geometry_benchmarks() {
  benchmark::RegisterBenchmark("compute_layout", layout_call<compute_layout>)
      ->UseRealTime()
      ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("map_view_point", map_call<map_view_point>)
      ->UseRealTime()
      ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("guarded compute_layout",
                               layout_call<guarded_compute_layout>)
      ->UseRealTime()
      ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("guarded map_view_point",
                               map_call<guarded_map_view_point>)
      ->UseRealTime()
      ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("x87 guard", x87_guard_call)
      ->UseRealTime()
      ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("MXCSR guard (former)", mxcsr_guard_call)
      ->UseRealTime()
      ->Unit(benchmark::kNanosecond);
}
