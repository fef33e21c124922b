// Runs the fuzz target over kept inputs, for builds without libFuzzer:
// every file named on the command line, or inside a directory named there.
// A name under which no input is found fails: a corpus gone missing or
// emptied would otherwise pass as replayed.
//   fuzz_replay_<module> PATH...
//   fuzz_replay_<module> --generated SEED COUNT [FIRST] PATH...
// The second runs the generated inputs FIRST (default 0) to FIRST + COUNT
// - 1 of SEED, made from the inputs kept under the paths, instead of them.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "generate.h"
#include "input_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Names the input of the next call, for its failure report.
void native_name_next_input(const char *name);
// Present when AddressSanitizer is linked in: called before it ends a run.
extern "C" void __sanitizer_set_death_callback(void (*callback)())
    __attribute__((weak));

// The line naming the input under way, written out if the run dies in it.
static char under_way[512];

static void name_the_input() {
  ssize_t written = write(2, under_way, strlen(under_way));
  (void)written;
}

static void name_the_input_and_abort(int) {
  name_the_input();
  signal(SIGABRT, SIG_DFL);
  abort();
}

static void run_one(const std::string &name,
                    const std::vector<uint8_t> &bytes) {
  snprintf(under_way, sizeof(under_way),
           "fuzz replay: the failing input is %s\n", name.c_str());
  native_name_next_input(name.c_str());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

static bool parse_number(const char *text, uint32_t *value) {
  char *end = nullptr;
  unsigned long long parsed = strtoull(text, &end, 10);
  if (*text == '\0' || *end != '\0' || parsed > UINT32_MAX) {
    return false;
  }
  *value = static_cast<uint32_t>(parsed);
  return true;
}

struct Generated {
  bool asked = false;
  uint32_t seed = 0;
  uint32_t count = 0;
  uint32_t first = 0;
};

// Reads --generated SEED COUNT [FIRST] at argv[*next]; moves *next past it.
static bool parse_generated(int argc, char **argv, int *next,
                            Generated *generated) {
  if (*next >= argc || strcmp(argv[*next], "--generated") != 0) {
    return true;
  }
  generated->asked = true;
  if (*next + 2 >= argc || !parse_number(argv[*next + 1], &generated->seed) ||
      !parse_number(argv[*next + 2], &generated->count)) {
    fprintf(stderr, "--generated takes a seed and a count\n");
    return false;
  }
  *next += 3;
  if (*next < argc && parse_number(argv[*next], &generated->first)) {
    *next += 1;
  }
  return true;
}

static void run_generated(const Generated &generated,
                          const std::vector<KeptInput> &inputs) {
  std::vector<std::vector<uint8_t>> kept = kept_bytes(inputs);
  printf("generated inputs of seed %u, %u from index %u, made from %zu kept "
         "inputs\n",
         generated.seed, generated.count, generated.first, kept.size());
  fflush(stdout);
  for (uint32_t i = 0; i < generated.count; i++) {
    uint32_t index = generated.first + i;
    run_one(generated_input_name(generated.seed, index),
            generate_input(generated.seed, index, kept));
  }
  printf("ran %u generated inputs\n", generated.count);
}

int main(int argc, char **argv) {
  signal(SIGABRT, name_the_input_and_abort);
  if (__sanitizer_set_death_callback != nullptr) {
    __sanitizer_set_death_callback(name_the_input);
  }
  int next = 1;
  Generated generated;
  if (!parse_generated(argc, argv, &next, &generated)) {
    return 2;
  }
  if (next >= argc) {
    fprintf(stderr, "name the kept inputs: files or folders\n");
    return 2;
  }
  std::vector<KeptInput> inputs;
  if (!read_kept_inputs(std::vector<std::string>(argv + next, argv + argc),
                        &inputs)) {
    return 1;
  }
  if (generated.asked) {
    run_generated(generated, inputs);
    return 0;
  }
  for (const KeptInput &input : inputs) {
    run_one(input.name, input.bytes);
  }
  printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
