// The benchmark program: every group in one run, with a summary table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench_suite.h"
#include "simulated_module.h"
#include "summary_reporter.h"

int main(int argc, char **argv) {
  // Placement is fixed before any benchmark allocates a frame buffer, so that every run places its
  // buffers alike.
  fix_allocator_placement();
  register_fixed_work_benchmarks();
  register_pair_benchmarks();
  register_copy_benchmarks();
  register_geometry_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // Tabular output keeps counters in columns; colour is used only when standard output is a
  // terminal.
  SummaryReporter reporter(isatty(STDOUT_FILENO)
                               ? benchmark::ConsoleReporter::OO_ColorTabular
                               : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
