// Generated inputs from integer arithmetic alone: a splitmix64 stream per
// input, numbers drawn from it by 32-bit remainders, and lengths and
// positions held in 32 bits, so that nothing depends on the compiler, its
// library or the width of size_t.
#include "generate.h"

namespace {

struct Stream {
  uint64_t state;
};

uint32_t next_word(Stream *stream) {
  stream->state += 0x9E3779B97F4A7C15ull;
  uint64_t z = stream->state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// A number from 0 to limit - 1; 0 for a limit of 0.
uint32_t below(Stream *stream, uint32_t limit) {
  uint32_t word = next_word(stream);
  return limit == 0 ? 0 : word % limit;
}

bool one_in(Stream *stream, uint32_t chances) {
  return below(stream, chances) == 0;
}

// Bytes that steer the decoder: each step's kind (0-7 a call, 8-14 a change
// of the world, 15 a call with calls back), call-back counts with the
// services' bit and the host change's bit, the raw-message escape, and the
// ends of the byte range.
const uint8_t TELLING_BYTES[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                 0x10, 0x3F, 0x40, 0x41, 0x7F, 0x80, 0x81, 0x83,
                                 0x8F, 0xC0, 0xC1, 0xF0, 0xFE, 0xFF};
const uint32_t TELLING_COUNT = sizeof(TELLING_BYTES);

uint8_t some_byte(Stream *stream) {
  if (one_in(stream, 2)) {
    return TELLING_BYTES[below(stream, TELLING_COUNT)];
  }
  return static_cast<uint8_t>(next_word(stream));
}

typedef std::vector<uint8_t> Bytes;
typedef std::vector<Bytes> KeptInputs;

uint32_t length_of(const Bytes &bytes) {
  return static_cast<uint32_t>(bytes.size());
}

Bytes::iterator at(Bytes *bytes, uint32_t position) {
  return bytes->begin() + static_cast<Bytes::difference_type>(position);
}

Bytes::const_iterator at(const Bytes &bytes, uint32_t position) {
  return bytes.begin() + static_cast<Bytes::difference_type>(position);
}

// A run of up to limit bytes inside bytes, which must not be empty.
struct Run {
  uint32_t start;
  uint32_t length;
};

Run some_run(Stream *stream, const Bytes &bytes, uint32_t limit) {
  Run run;
  run.start = below(stream, length_of(bytes));
  uint32_t room = length_of(bytes) - run.start;
  run.length = 1 + below(stream, room < limit ? room : limit);
  return run;
}

void insert_bytes(Stream *stream, Bytes *input) {
  uint32_t count = 1 + below(stream, 8);
  Bytes run;
  for (uint32_t i = 0; i < count; i++) {
    run.push_back(some_byte(stream));
  }
  input->insert(at(input, below(stream, length_of(*input) + 1)), run.begin(),
                run.end());
}

void erase_run(Stream *stream, Bytes *input) {
  Run run = some_run(stream, *input, 16);
  input->erase(at(input, run.start), at(input, run.start + run.length));
}

// A run of the input written over another place of it, or put in there,
// as a step of the input repeated.
void copy_run(Stream *stream, Bytes *input) {
  Run run = some_run(stream, *input, 32);
  Bytes copied(at(*input, run.start), at(*input, run.start + run.length));
  uint32_t target = below(stream, length_of(*input) + 1);
  if (one_in(stream, 2)) {
    input->insert(at(input, target), copied.begin(), copied.end());
    return;
  }
  for (uint32_t i = 0; i < run.length && target + i < length_of(*input); i++) {
    (*input)[target + i] = copied[i];
  }
}

// The input's start followed by the end of another kept input, or a run of
// another put inside it.
void splice(Stream *stream, Bytes *input, const KeptInputs &kept) {
  const Bytes &other = kept[below(stream, static_cast<uint32_t>(kept.size()))];
  if (other.empty()) {
    return;
  }
  if (one_in(stream, 2)) {
    uint32_t keep = below(stream, length_of(*input) + 1);
    uint32_t from = below(stream, length_of(other));
    input->resize(keep);
    input->insert(input->end(), at(other, from), other.end());
    return;
  }
  Run run = some_run(stream, other, 64);
  input->insert(at(input, below(stream, length_of(*input) + 1)),
                at(other, run.start), at(other, run.start + run.length));
}

void mutate_once(Stream *stream, Bytes *input, const KeptInputs &kept) {
  uint32_t kind = below(stream, 8);
  if (input->empty() && kind < 6) {
    insert_bytes(stream, input);
    return;
  }
  uint32_t position = below(stream, length_of(*input));
  switch (kind) {
  case 0:
    (*input)[position] ^= static_cast<uint8_t>(1u << below(stream, 8));
    return;
  case 1:
    (*input)[position] = TELLING_BYTES[below(stream, TELLING_COUNT)];
    return;
  case 2:
    (*input)[position] = static_cast<uint8_t>(next_word(stream));
    return;
  case 3:
    erase_run(stream, input);
    return;
  case 4:
  case 5:
    copy_run(stream, input);
    return;
  case 6:
    insert_bytes(stream, input);
    return;
  default:
    splice(stream, input, kept);
    return;
  }
}

Bytes mutated(Stream *stream, const KeptInputs &kept) {
  Bytes input = kept[below(stream, static_cast<uint32_t>(kept.size()))];
  // Mostly a few mutations, now and then many.
  uint32_t count =
      1 + (one_in(stream, 8) ? below(stream, 16) : below(stream, 4));
  for (uint32_t i = 0; i < count; i++) {
    mutate_once(stream, &input, kept);
  }
  if (length_of(input) > GENERATED_MAX_LENGTH) {
    input.resize(GENERATED_MAX_LENGTH);
  }
  return input;
}

Bytes fresh(Stream *stream) {
  uint32_t length = 1 + below(stream, GENERATED_FRESH_LENGTH);
  Bytes input;
  for (uint32_t i = 0; i < length; i++) {
    input.push_back(some_byte(stream));
  }
  return input;
}

} // namespace

std::vector<uint8_t>
generate_input(uint32_t seed, uint32_t index,
               const std::vector<std::vector<uint8_t>> &kept) {
  Stream stream = {(static_cast<uint64_t>(seed) << 32) | index};
  if (kept.empty() || one_in(&stream, 8)) {
    return fresh(&stream);
  }
  return mutated(&stream, kept);
}

std::string generated_input_name(uint32_t seed, uint32_t index) {
  return "generated " + std::to_string(seed) + ":" + std::to_string(index);
}
