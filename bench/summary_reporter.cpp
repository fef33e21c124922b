// The summary: the processor and the copy method chosen for it, then
// on_process, each copy method and memcpy per frame size, the ratios between
// them, render_view, the geometry and the allocations.
#include "summary_reporter.h"

#include <ostream>
#include <stdio.h>

#include "lanes.h"
#include "runtime/block_copy.h"
#include "simulated_module.h"

// Divides the nanosecond counters and times to print them in microseconds.
static const double NS_PER_US = 1000.0;

// GetTimeUnitMultiplier gives units per second, so 2.5 in milliseconds becomes 2.5 × 1e-3 s × 1e9
// = 2.5e6 ns, the real time per iteration whatever unit the benchmark chose.
static Figure figure_of(const benchmark::BenchmarkReporter::Run &run) {
  Figure figure;
  double seconds_per_unit =
      1.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
  figure.real_ns = run.GetAdjustedRealTime() * seconds_per_unit * 1e9;
  for (const auto &counter : run.counters) {
    figure.counters[counter.first] = counter.second.value;
  }
  return figure;
}

// Runs that failed are left out of both maps; with repetitions the median aggregate is kept, and
// without them each plain run is kept, keyed by the benchmark's registered name so the tables can
// find "copies/aligned/640x480" and the like. The console output is still printed in full.
void SummaryReporter::ReportRuns(const std::vector<Run> &runs) {
  for (const Run &run : runs) {
    if (run.error_occurred) {
      continue;
    }
    const std::string &name = run.run_name.function_name;
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
      medians_[name] = figure_of(run);
      // Every median aggregate carries the same repetition count, so the last one seen is the
      // count for the summary.
      repetitions_ = static_cast<int>(run.repetitions);
    } else if (run.run_type == Run::RT_Iteration) {
      single_runs_[name] = figure_of(run);
    }
  }
  benchmark::ConsoleReporter::ReportRuns(runs);
}

// Output longer than 63 characters is cut off by snprintf; the numbers printed here stay well
// below that.
static std::string format(const char *pattern, double value) {
  char text[64];
  snprintf(text, sizeof text, pattern, value);
  return text;
}

// One table row over the three frame sizes: a counter of a benchmark, or
// its real time when counter is empty. A cell stays empty when its
// benchmark did not run (a filter left it out).
struct RowSource {
  std::string label;
  // Empty in rows that are printed for more than one group.
  std::string group;
  std::string counter;
  // Null prints the counter as the name of a copy method.
  const char *pattern;
  // The value is divided by this before formatting, so NS_PER_US turns nanoseconds into
  // microseconds and 1 prints ratios as they are.
  double scale;
};

// Looks up the benchmark named group + "/" + size, then either its real time or the named counter;
// a missing benchmark or counter gives an empty cell rather than a zero.
static std::string cell(const std::map<std::string, Figure> &figures,
                        const RowSource &row, const std::string &size) {
  auto found = figures.find(row.group + "/" + size);
  if (found == figures.end()) {
    return "";
  }
  const Figure &figure = found->second;
  if (row.counter.empty()) {
    return format(row.pattern, figure.real_ns / row.scale);
  }
  auto value = figure.counters.find(row.counter);
  if (value == figure.counters.end()) {
    return "";
  }
  if (row.pattern == nullptr) {
    // The chosen_method counter holds the CopyMethod as a double, cast back here to print the
    // method's name.
    return copy_method_name(static_cast<CopyMethod>(value->second));
  }
  return format(row.pattern, value->second / row.scale);
}

// The real-time row for render_view finds "render_view/640x480" and so on, the names
// fixed_work_bench registers.
static std::vector<RowSource> frame_rows() {
  return {
      {"on_process, same frame (us)", "on_process/same_frame", "measured_ns",
       "%.1f", NS_PER_US},
      {"memcpy of the display bytes (us)", "on_process/same_frame", "memcpy_ns",
       "%.1f", NS_PER_US},
      {"ratio", "on_process/same_frame", "ratio", "%.3f", 1},
      {"on_process, new frame (us)", "on_process/new_frame", "measured_ns",
       "%.1f", NS_PER_US},
      {"memcpy of source + display bytes (us)", "on_process/new_frame",
       "memcpy_ns", "%.1f", NS_PER_US},
      {"ratio", "on_process/new_frame", "ratio", "%.3f", 1},
      {"render_view (ns)", "render_view", "", "%.0f", 1},
  };
}

// The copy rows, once per placement: their group is given when printing.
// Each method's rows come from the lanes copy_bench names after it.
static std::vector<RowSource> copy_rows() {
  // Counter names must match those copy_bench and run_interleaved produce: the lane name plus
  // "_ns", or plus "_vs_memcpy" for the ratios.
  std::vector<RowSource> rows = {
      {"block_copy chooses", "", "chosen_method", nullptr, 1},
      {"block_copy (us)", "", "block_copy_ns", "%.1f", NS_PER_US},
      {"memcpy (us)", "", "memcpy_ns", "%.1f", NS_PER_US},
  };
  for (CopyMethod method : COPY_METHODS) {
    std::string name = copy_method_name(method);
    rows.push_back({name + ", forced (us)", "",
                    counter_name(name.c_str()) + "_ns", "%.1f", NS_PER_US});
  }
  rows.push_back({std::string("block_copy / faster of memcpy and ") +
                      copy_method_name(COPY_STRING_MOVE),
                  "", "block_copy_vs_best", "%.3f", 1});
  rows.push_back(
      {"block_copy / memcpy", "", "block_copy_vs_memcpy", "%.3f", 1});
  for (CopyMethod method : COPY_METHODS) {
    std::string name = copy_method_name(method);
    rows.push_back({name + ", forced / memcpy", "",
                    counter_name(name.c_str()) + "_vs_memcpy", "%.3f", 1});
  }
  return rows;
}

// group, when given, stands for the group of every row.
static void print_frame_table(std::ostream &out,
                              const std::map<std::string, Figure> &figures,
                              const std::vector<RowSource> &rows,
                              const char *title, const char *group) {
  out << "\n"
      << title << ":\n\n| per frame | 640x480 | 1920x1080 | 3840x2160 |\n"
      << "|---|---:|---:|---:|\n";
  // Each row is copied, so filling in group leaves the shared row list unchanged for the next
  // table.
  for (RowSource row : rows) {
    if (group != nullptr) {
      row.group = group;
    }
    out << "| " << row.label;
    // Cells follow the order of FRAME_SIZES, which must match the three sizes written in the
    // header above.
    for (const FrameSize &size : FRAME_SIZES) {
      out << " | " << cell(figures, row, size_name(size));
    }
    out << " |\n";
  }
}

// Only the bare compute_layout and map_view_point are listed; their real time is already per call
// in nanoseconds.
static void print_call_table(std::ostream &out,
                             const std::map<std::string, Figure> &figures) {
  out << "\n| per call | ns |\n|---|---:|\n";
  for (const char *name : {"compute_layout", "map_view_point"}) {
    auto found = figures.find(name);
    if (found != figures.end()) {
      out << "| " << name << " | " << format("%.1f", found->second.real_ns)
          << " |\n";
    }
  }
}

// A counter missing from the run prints as -1, which stands apart from any real count.
static void print_allocations(std::ostream &out,
                              const std::map<std::string, Figure> &figures) {
  std::string size = size_name(FRAME_SIZES[0]);
  auto found = figures.find("allocations/" + size);
  if (found == figures.end()) {
    return;
  }
  const std::map<std::string, double> &c = found->second.counters;
  auto value = [&](const char *key) {
    auto entry = c.find(key);
    return entry == c.end() ? -1.0 : entry->second;
  };
  out << "\nallocations over " << format("%.0f", value("frames"))
      << " frames at " << size << ": " << format("%.0f", value("alloc_calls"))
      << " VirtualAlloc, " << format("%.0f", value("free_calls"))
      << " VirtualFree (" << format("%g", value("alloc_calls_per_frame"))
      << " per frame); committed " << format("%.0f", value("committed_bytes"))
      << " bytes in " << format("%.0f", value("committed_blocks"))
      << " blocks, the two buffers " << format("%.0f", value("expected_bytes"))
      << "\n";
}

// 33554432 bytes, for example, prints as "32.0 MiB".
static std::string mebibytes(size_t bytes) {
  return format("%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

// The processor block_copy chose for, in its own words.
static void print_processor(std::ostream &out) {
  const ProcessorFacts &p = copy_processor();
  // Reads the processor signature through CPUID when the processor has it, or through no_cpuid
  // otherwise.
  ProcessorSignature signature =
      read_signature(processor_has_cpuid() ? processor_cpuid : no_cpuid);
  char numbers[64];
  snprintf(numbers, sizeof numbers, "family %u (0x%X), model %u (0x%X)",
           signature.family, signature.family, signature.model,
           signature.model);
  out << "Processor: " << p.vendor << ", " << numbers
      << "; features used:" << (p.sse2 ? " SSE2" : "")
      << (p.erms ? " ERMS" : "") << (p.fsrm ? " FSRM" : "")
      << "; last-level cache "
      << (p.last_level_cache != 0 ? mebibytes(p.last_level_cache)
                                  : std::string("not reported"))
      << "\nblock_copy: "
      << copy_method_name(block_copy_method(nullptr, nullptr, 0)) << " up to "
      << mebibytes(streaming_threshold(p))
      << ", SSE2 streaming stores above unless the destination runs less "
         "than 256 bytes ahead of the source in a page\n";
}

void SummaryReporter::Finalize() {
  // The console's own closing output comes first, so the summary follows every benchmark line.
  benchmark::ConsoleReporter::Finalize();
  // Medians are preferred once any repetitions ran; otherwise the summary falls back to the single
  // runs.
  bool have_medians = !medians_.empty();
  const std::map<std::string, Figure> &figures =
      have_medians ? medians_ : single_runs_;
  std::ostream &out = GetOutputStream();
  out << "\nSummary, real time, "
      << (have_medians
              ? "median of " + std::to_string(repetitions_) + " repetitions"
              : std::string("single runs"))
      << ":\n\n";
  print_processor(out);
  // The same copy rows are printed twice, once for each source placement, with the group filled in
  // for every row.
  print_frame_table(out, figures, copy_rows(),
                    "Copies of the display bytes, source page aligned",
                    "copies/aligned");
  print_frame_table(out, figures, copy_rows(),
                    "Copies of the display bytes, source 16 bytes behind the "
                    "destination in the page",
                    "copies/near_source");
  print_frame_table(out, figures, frame_rows(), "The plug-in per frame",
                    nullptr);
  print_call_table(out, figures);
  // Deterministic counts: the one run of this benchmark says it all.
  print_allocations(out, single_runs_.empty() ? figures : single_runs_);
}
