// A batch of fuzz inputs made from a seed, without libFuzzer: each one a
// few mutations of a kept input, or fresh bytes. Input INDEX of SEED is the
// same bytes on every compiler and word size the hosts are built with, so
// "generated SEED:INDEX" names it wherever it fails, and it can be made
// again alone.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

// No generated input is longer, as no fuzzing run's input is.
static const uint32_t GENERATED_MAX_LENGTH = 1024;
// Fresh inputs are at most this long.
static const uint32_t GENERATED_FRESH_LENGTH = 512;

// The input INDEX of the batch SEED, made from the kept inputs in the order
// given (their files' names sorted, the corpus before the regressions).
std::vector<uint8_t>
generate_input(uint32_t seed, uint32_t index,
               const std::vector<std::vector<uint8_t>> &kept);

// How a generated input is named wherever it is reported: "generated
// SEED:INDEX".
std::string generated_input_name(uint32_t seed, uint32_t index);
