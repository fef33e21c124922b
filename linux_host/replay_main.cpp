// Plays fuzz inputs against the real module bytes: every kept input, then a
// batch generated from a printed seed, each judged by the same model as the
// native fuzz target, on whatever processor qemu emulates.
//
//   module_replay --host 98|97|96 --processor NAME [--sse-refused MAP]
//                 [--no-cpuid [--step-bound BYTES]]
//                 [--generated SEED COUNT [--first INDEX]]
//                 [--generated-only] [--only INPUT]
//                 [--run-with PREFIX] MODULE KEPT...
//
// KEPT are the files and folders of kept inputs, replayed first. --generated
// adds COUNT inputs of the batch SEED, from INDEX on (0 unless given), so
// that a batch can be shared out among runs; --generated-only leaves the
// kept inputs to another run. --only replays one input
// alone: a kept file, or "generated SEED:INDEX". --no-cpuid steps every
// instruction on a processor without CPUID, and replays only the inputs
// whose copies the model puts at BYTES at most. --run-with is what the
// command that replays an input alone starts with (qemu and its processor),
// printed with every failure.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "address.h"
#include "checks.h"
#include "fuzz/generate.h"
#include "fuzz/input_files.h"
#include "replay_port.h"
#include "sim/sim_pool.h"

namespace {

struct Options {
  const VariantFacts *variant = nullptr;
  const char *processor = nullptr;
  const char *map = nullptr;
  bool no_cpuid = false;
  uint64_t step_bound = 0;
  bool generated = false;
  uint32_t seed = 0;
  uint32_t count = 0;
  uint32_t first = 0;
  bool generated_only = false;
  const char *only = nullptr;
  const char *run_with = "";
  const char *module = nullptr;
  std::vector<std::string> kept;
};

} // namespace

static const VariantFacts VARIANTS[] = {{"Tandemis", false, true},
                                        {"Tandemis97", true, true},
                                        {"Tandemis96", true, false}};
static const char *const HOST_VERSIONS[] = {"98", "97", "96"};

// The copies a stepped input may make: each byte costs about a trap for
// every four under the emulator. What the processor without CPUID must
// show (the ID flag tested before any CPUID, the copies chosen without it)
// shows by the first copy, so small inputs hold it as well as large ones.
static const uint64_t DEFAULT_STEP_BOUND = 4096;
// Where the simulated platform's memory goes: above 2 GB, as a host on a
// large-address system may hand out.
static const uintptr_t HIGH_MEMORY = 0xA0000000u;
static const uintptr_t TWO_GB = 0x80000000u;

static Options options;
static std::string where;
static std::string alone_command;
// The input under way, named with every failure.
static std::string input_name;

static const VariantFacts *parse_version(const char *text) {
  for (size_t i = 0; i < 3; i++) {
    if (strcmp(text, HOST_VERSIONS[i]) == 0) {
      return &VARIANTS[i];
    }
  }
  return nullptr;
}

static bool parse_number(const char *text, uint64_t *value) {
  char *end = nullptr;
  *value = strtoull(text, &end, 0);
  return end != text && *end == '\0';
}

static bool parse_generated(const char *seed, const char *count) {
  uint64_t s = 0;
  uint64_t c = 0;
  options.generated = parse_number(seed, &s) && parse_number(count, &c);
  options.seed = static_cast<uint32_t>(s);
  options.count = static_cast<uint32_t>(c);
  return options.generated;
}

// Reads one option at argv[*i], moving *i past its values.
static bool parse_option(int argc, char **argv, int *i) {
  const char *name = argv[*i];
  bool one = *i + 1 < argc;
  if (strcmp(name, "--host") == 0 && one) {
    options.variant = parse_version(argv[++*i]);
    return options.variant != nullptr;
  }
  if (strcmp(name, "--processor") == 0 && one) {
    options.processor = argv[++*i];
  } else if (strcmp(name, "--sse-refused") == 0 && one) {
    options.map = argv[++*i];
  } else if (strcmp(name, "--no-cpuid") == 0) {
    options.no_cpuid = true;
  } else if (strcmp(name, "--step-bound") == 0 && one) {
    return parse_number(argv[++*i], &options.step_bound);
  } else if (strcmp(name, "--generated") == 0 && *i + 2 < argc) {
    *i += 2;
    return parse_generated(argv[*i - 1], argv[*i]);
  } else if (strcmp(name, "--first") == 0 && one) {
    uint64_t first = 0;
    bool read = parse_number(argv[++*i], &first);
    options.first = static_cast<uint32_t>(first);
    return read;
  } else if (strcmp(name, "--generated-only") == 0) {
    options.generated_only = true;
  } else if (strcmp(name, "--only") == 0 && one) {
    options.only = argv[++*i];
  } else if (strcmp(name, "--run-with") == 0 && one) {
    options.run_with = argv[++*i];
  } else {
    return false;
  }
  return true;
}

static bool parse_options(int argc, char **argv) {
  options.step_bound = DEFAULT_STEP_BOUND;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] != '-') {
      if (options.module == nullptr) {
        options.module = argv[i];
      } else {
        options.kept.push_back(argv[i]);
      }
    } else if (!parse_option(argc, argv, &i)) {
      return false;
    }
  }
  return options.variant != nullptr && options.processor != nullptr &&
         options.module != nullptr && !options.kept.empty();
}

// text as one word of a shell's command line.
static std::string shell_quoted(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// This command with the batch options left out: --only INPUT added makes
// it replay one input alone.
static std::string command_without_batch(int argc, char **argv) {
  std::string command = options.run_with;
  for (int i = 0; i < argc; i++) {
    const char *arg = argv[i];
    if (strcmp(arg, "--generated") == 0) {
      i += 2;
    } else if (strcmp(arg, "--generated-only") == 0) {
      continue;
    } else if (strcmp(arg, "--only") == 0 || strcmp(arg, "--first") == 0 ||
               strcmp(arg, "--run-with") == 0) {
      i += 1;
    } else {
      command += (command.empty() ? "" : " ") + shell_quoted(arg);
    }
  }
  return command;
}

static void say_input() {
  printf("%s, input %s; replay it alone: %s --only %s\n", where.c_str(),
         input_name.c_str(), alone_command.c_str(),
         shell_quoted(input_name).c_str());
  fflush(stdout);
}

// A fault, or a stepped call that left the run: the driver names the
// step under way too.
static void say_step_and_input() {
  fuzz_name_the_failure();
  fflush(stderr);
  say_input();
}

static void count_the_difference() {
  check(false, format("%s: input %s differs from the model", where.c_str(),
                      input_name.c_str()));
  say_input();
}

// The copies the model expects stay within what stepping can afford.
static bool small_enough(const ModulePort &port,
                         const std::vector<uint8_t> &bytes) {
  return replay_model_copies(port, bytes.data(), bytes.size(),
                             input_name.c_str()) <= options.step_bound;
}

struct Tally {
  uint32_t replayed = 0;
  uint32_t skipped = 0;
};

static void replay_one(const ModulePort &port, const std::string &name,
                       const std::vector<uint8_t> &bytes, Tally *tally) {
  input_name = name;
  if (options.no_cpuid && !small_enough(port, bytes)) {
    tally->skipped++;
    return;
  }
  replay_input(port, bytes.data(), bytes.size(), input_name.c_str());
  tally->replayed++;
  count_passed(1);
}

static bool parse_generated_name(const char *name, uint32_t *seed,
                                 uint32_t *index) {
  unsigned s = 0;
  unsigned i = 0;
  char end = 0;
  if (sscanf(name, "generated %u:%u%c", &s, &i, &end) != 2) {
    return false;
  }
  *seed = s;
  *index = i;
  return true;
}

static void report(const char *what, const Tally &tally) {
  if (options.no_cpuid) {
    printf("%s: %u stepped, %u skipped as too large (the model has them "
           "copy more than %llu bytes)\n",
           what, tally.replayed, tally.skipped,
           static_cast<unsigned long long>(options.step_bound));
  } else {
    printf("%s: %u replayed\n", what, tally.replayed);
  }
}

static void replay_only(const ModulePort &port,
                        const std::vector<KeptInput> &kept) {
  Tally tally;
  uint32_t seed = 0;
  uint32_t index = 0;
  if (parse_generated_name(options.only, &seed, &index)) {
    replay_one(port, options.only,
               generate_input(seed, index, kept_bytes(kept)), &tally);
  } else {
    for (const KeptInput &input : kept) {
      if (input.name == options.only) {
        replay_one(port, input.name, input.bytes, &tally);
      }
    }
  }
  if (tally.replayed + tally.skipped == 0) {
    fail_and_exit(format("no input %s among the kept inputs", options.only));
  }
  report(options.only, tally);
}

static void replay_all(const ModulePort &port,
                       const std::vector<KeptInput> &kept) {
  if (!options.generated_only) {
    Tally kept_tally;
    for (const KeptInput &input : kept) {
      replay_one(port, input.name, input.bytes, &kept_tally);
    }
    report("kept inputs", kept_tally);
  }
  if (!options.generated) {
    return;
  }
  printf("generated inputs: seed %u, %u of them from index %u\n", options.seed,
         options.count, options.first);
  std::vector<std::vector<uint8_t>> bytes = kept_bytes(kept);
  Tally generated_tally;
  for (uint32_t index = options.first; index - options.first < options.count;
       index++) {
    replay_one(port, generated_input_name(options.seed, index),
               generate_input(options.seed, index, bytes), &generated_tally);
  }
  report("generated inputs", generated_tally);
}

static void place_memory_high() {
  unsigned char *region = sim_pool_reserve_at(HIGH_MEMORY);
  uint32_t address = address_of(region);
  check(region != nullptr && address >= TWO_GB,
        format("the simulated platform's memory lies above 2 GB, at 0x%08x",
               address),
        region == nullptr ? "it cannot be reserved" : "it lies below");
}

// The model computes its layouts in double arithmetic, as the native build
// does with SSE2: on the x87 that asks for the precision control at
// double (53 bits), round to nearest, every exception masked. The hostile
// thunk gives this state back after every call into the module.
static void compute_in_double_precision() {
  const uint16_t double_precision = 0x027F;
  asm volatile("fldcw %0" : : "m"(double_precision));
}

int main(int argc, char **argv) {
  compute_in_double_precision();
  if (!parse_options(argc, argv)) {
    fprintf(stderr,
            "usage: %s --host 98|97|96 --processor NAME [--sse-refused MAP] "
            "[--no-cpuid [--step-bound BYTES]] [--generated SEED COUNT] "
            "[--only INPUT] [--run-with PREFIX] MODULE KEPT...\n",
            argv[0]);
    return 2;
  }
  const char *slash = strrchr(options.module, '/');
  where = format("%s on %s", slash == nullptr ? options.module : slash + 1,
                 options.processor);
  alone_command = command_without_batch(argc, argv);
  input_name = "none yet (loading)";
  on_failure_say(say_step_and_input);
  replay_on_stop(count_the_difference);
  place_memory_high();
  std::vector<KeptInput> kept;
  if (!read_kept_inputs(options.kept, &kept)) {
    fail_and_exit("the kept inputs cannot be read");
  }
  ReplaySetup setup = {options.module, options.variant, where.c_str(),
                       options.map, options.no_cpuid};
  const ModulePort &port = start_replay_module(setup);
  if (options.only != nullptr) {
    replay_only(port, kept);
  } else {
    replay_all(port, kept);
  }
  check_replay_run();
  return print_summary();
}
