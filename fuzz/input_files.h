// Reading kept fuzz inputs from files and folders, in an order every
// platform agrees on: the paths as given, and inside a folder its entries
// by their names' bytes.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

struct KeptInput {
  std::string name; // the path it was read from
  std::vector<uint8_t> bytes;
};

// Appends the input of each file named, and of each file inside each
// folder named (and inside the folders there), to inputs. Returns false,
// saying why on stderr, when a path is missing or cannot be read, or when
// a path holds no input at all: a corpus gone missing or emptied would
// otherwise pass as replayed.
bool read_kept_inputs(const std::vector<std::string> &paths,
                      std::vector<KeptInput> *inputs);

// The bytes of the inputs, in their order: what the generator takes.
std::vector<std::vector<uint8_t>>
kept_bytes(const std::vector<KeptInput> &inputs);
