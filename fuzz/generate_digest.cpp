// Prints a digest of a batch of generated inputs made from the kept inputs
// named, so that the builds of the generator for each host (native, i686
// Linux, mingw) can be compared byte for byte.
//   generate_digest SEED COUNT PATH...
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include "generate.h"
#include "input_files.h"

// FNV-1a over each input's length and bytes.
static uint64_t add_to_digest(uint64_t digest,
                              const std::vector<uint8_t> &input) {
  uint32_t length = static_cast<uint32_t>(input.size());
  for (int shift = 0; shift < 32; shift += 8) {
    digest = (digest ^ ((length >> shift) & 0xFF)) * 0x100000001B3ull;
  }
  for (uint8_t byte : input) {
    digest = (digest ^ byte) * 0x100000001B3ull;
  }
  return digest;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: generate_digest SEED COUNT PATH...\n");
    return 2;
  }
  uint32_t seed = static_cast<uint32_t>(strtoul(argv[1], nullptr, 10));
  uint32_t count = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
  std::vector<KeptInput> inputs;
  if (!read_kept_inputs(std::vector<std::string>(argv + 3, argv + argc),
                        &inputs)) {
    return 1;
  }
  std::vector<std::vector<uint8_t>> kept = kept_bytes(inputs);
  uint64_t digest = 0xCBF29CE484222325ull;
  uint64_t bytes = 0;
  for (uint32_t index = 0; index < count; index++) {
    std::vector<uint8_t> input = generate_input(seed, index, kept);
    bytes += input.size();
    digest = add_to_digest(digest, input);
  }
  printf("seed %u: %u inputs from %u kept, %llu bytes, digest %016llx\n", seed,
         count, static_cast<unsigned>(kept.size()),
         static_cast<unsigned long long>(bytes),
         static_cast<unsigned long long>(digest));
  return 0;
}
