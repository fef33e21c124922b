// The instructions of on_process counted per frame, against a budget.
#include "frame_work.h"

#include <cpuid.h>
#include <stdio.h>

#include "call_log.h"
#include "checks.h"
#include "host.h"
#include "step_counter.h"
#include "win32_imports.h"

// The budget of one call of on_process, in instructions stepped:
//   - per byte the module must copy, the slowest copy it may choose on this
//     processor: where the processor reports fast string moves, rep movsb,
//     one step per byte; elsewhere rep movsd, one step per 4 bytes, or the
//     SSE2 loop through the caches, 16 instructions per 64-byte line (4
//     loads, 4 stores, 4 register moves, 4 for the loop), the same rate;
//     the streaming loop takes 12.
//   - FIXED_STEPS for the rest of the call, whatever the size: the gates
//     and the host services, the image headers, the layout under its x87
//     guard, the drawing calls, and each copy's choice, lead and tail.
//     The modules took 1152 to 1584 on the processors of this stage, so a
//     call that does its fixed work twice fails.
// The bytes the module must copy are the displayed image every frame, and
// on a new frame the source image where the host hands a pointer to it
// (the older hosts); the newest host writes the source into the module's
// buffer itself. The frames counted come after the module's first copy,
// which learned the processor once.
static const uint32_t FIXED_STEPS = 2000;
static const uint32_t BYTES_PER_STEP_FAST_STRINGS = 1;
static const uint32_t BYTES_PER_STEP_OTHERWISE = 4;

// Small enough that stepping every byte of a rep movsb stays cheap, large
// enough that at the largest the copy outweighs the fixed part.
struct WorkSize {
  int32_t width;
  int32_t height;
};
static const WorkSize WORK_SIZES[] = {{32, 18}, {64, 36}, {128, 72}};
static const int32_t WORK_CLIENT_WIDTH = 320;
static const int32_t WORK_CLIENT_HEIGHT = 90;

static const uint32_t LEAF7_EBX_ERMS = 1u << 9;
static const uint32_t LEAF7_EDX_FSRM = 1u << 4;

// Whether this processor reports fast string moves (ERMS or FSRM), read
// here from CPUID and not from the module.
static bool fast_string_moves() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) {
    return false;
  }
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & LEAF7_EBX_ERMS) != 0 || (edx & LEAF7_EDX_FSRM) != 0;
}

struct FrameBudget {
  uint32_t copied_bytes;
  uint32_t bytes_per_step;
  uint32_t steps;
};

static FrameBudget frame_budget(uint32_t copied_bytes,
                                uint32_t bytes_per_step) {
  uint32_t copy_steps = (copied_bytes + bytes_per_step - 1) / bytes_per_step;
  return FrameBudget{copied_bytes, bytes_per_step, FIXED_STEPS + copy_steps};
}

struct FrameCase {
  WorkSize size;
  bool new_frame;
};

static std::string case_name(const std::string &module, const FrameCase &c) {
  return format("%s %dx%d, %s", module.c_str(), c.size.width, c.size.height,
                c.new_frame ? "new frame" : "same frame");
}

static uint32_t image_bytes(const WorkSize &size) {
  return 3u * static_cast<uint32_t>(size.width) *
         static_cast<uint32_t>(size.height);
}

static uint32_t module_copied_bytes(const FrameCase &c) {
  bool module_copies_source = host.version != HostVersion::V98;
  uint32_t bytes = image_bytes(c.size);
  return c.new_frame && module_copies_source ? 2 * bytes : bytes;
}

static uint32_t stepped_on_process(const std::string &name,
                                   const FrameCase &c) {
  uint32_t before = module_steps_counted();
  uint32_t result = c.new_frame
                        ? process_frame(name, c.size.width, c.size.height,
                                        c.size.width, c.size.height)
                        : process_same_frame(name);
  check(result == 1, name + ": on_process answers 1", format("%u", result));
  check(!last_step_in_module(),
        name + ": on_process ran stepped until it returned",
        "the trap flag was cleared inside the module and stayed clear");
  return module_steps_counted() - before;
}

// "byte" or "4 bytes".
static std::string step_rate(uint32_t bytes_per_step) {
  return bytes_per_step == 1 ? std::string("byte")
                             : format("%u bytes", bytes_per_step);
}

static void check_steps(const std::string &name, uint32_t steps,
                        const FrameBudget &budget) {
  check(steps <= budget.steps,
        format("%s: %u instructions stepped in on_process, budget %u (%u a "
               "call, and a step per %s of the %u it must copy)",
               name.c_str(), steps, budget.steps, FIXED_STEPS,
               step_rate(budget.bytes_per_step).c_str(), budget.copied_bytes),
        format("%u over", steps - budget.steps));
}

// What the module asked of the host in the call: the source fetched once
// for a new frame and never for the same frame, each image drawn once.
static void check_host_work(const std::string &name, const FrameCase &c) {
  size_t fetches = calls_named("host.source_image").size() +
                   calls_named("host.legacy_frame_image").size();
  size_t drawn = 0;
  for (const Call *call : calls_named("StretchDIBits")) {
    drawn += call->pixels.size();
  }
  size_t expected_fetches = c.new_frame ? 1 : 0;
  size_t expected_drawn = 2 * image_bytes(c.size);
  check(fetches == expected_fetches && drawn == expected_drawn,
        format("%s: the host asked for %zu source fetch and %zu bytes drawn",
               name.c_str(), expected_fetches, expected_drawn),
        format("%zu fetches, %zu bytes drawn", fetches, drawn));
}

void check_work_per_frame(const PeImage &image, const std::string &module) {
  world.client_width = WORK_CLIENT_WIDTH;
  world.client_height = WORK_CLIENT_HEIGHT;
  uint32_t bytes_per_step = fast_string_moves() ? BYTES_PER_STEP_FAST_STRINGS
                                                : BYTES_PER_STEP_OTHERWISE;
  std::string summary;
  start_counting_steps(image);
  for (const WorkSize &size : WORK_SIZES) {
    for (bool new_frame : {true, false}) {
      FrameCase c{size, new_frame};
      std::string name = case_name(module, c);
      uint32_t steps = stepped_on_process(name, c);
      FrameBudget budget = frame_budget(module_copied_bytes(c), bytes_per_step);
      check_steps(name, steps, budget);
      check_host_work(name, c);
      summary +=
          format("%s%dx%d %s %u of %u", summary.empty() ? "" : ", ", size.width,
                 size.height, new_frame ? "new" : "same", steps, budget.steps);
    }
  }
  stop_counting_steps();
  printf("instructions of on_process, counted of budget, a step per %s "
         "copied: %s\n",
         step_rate(bytes_per_step).c_str(), summary.c_str());
}
