// A stand-in, until the shared reader of kept inputs and the shared
// generator land: the same declarations, so that the replay program keeps
// its code when it takes theirs instead.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct KeptInput {
  std::string name; // the path it was read from
  std::vector<uint8_t> bytes;
};

// Appends the input of each file named, and of each file inside each
// folder named (its entries by their names' bytes), to inputs; false,
// saying why on stderr, when a path is missing or holds no input.
bool read_kept_inputs(const std::vector<std::string> &paths,
                      std::vector<KeptInput> *inputs);

// The input INDEX of the batch SEED, made from the kept inputs in order.
std::vector<uint8_t>
generate_input(uint32_t seed, uint32_t index,
               const std::vector<std::vector<uint8_t>> &kept);
