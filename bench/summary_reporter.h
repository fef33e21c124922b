// A console reporter that, after the usual lines, prints the per-frame
// figures side by side with their ratios to memcpy.
#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>

struct Figure {
  double real_ns = 0;
  std::map<std::string, double> counters;
};

class SummaryReporter : public benchmark::ConsoleReporter {
public:
  explicit SummaryReporter(OutputOptions options)
      : benchmark::ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run> &runs) override;
  void Finalize() override;

private:
  // Medians over repetitions when there are repetitions, else the one run.
  std::map<std::string, Figure> medians_;
  std::map<std::string, Figure> single_runs_;
  int repetitions_ = 1;
};
