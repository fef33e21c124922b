// Every call the module makes to the system or to the host, in order, with
// its arguments as the module passed them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Call {
  std::string name;
  std::vector<uint32_t> args;
  // StretchDIBits: the pixels and the 44-byte header it was handed, copied
  // at the time of the call.
  std::vector<unsigned char> pixels;
  std::vector<unsigned char> header;
};

void log_call(const char *name, std::vector<uint32_t> args);
Call &last_call();
void clear_calls();
const std::vector<Call> &calls();

// The calls named name, in order.
std::vector<const Call *> calls_named(const char *name);

// "name(a, b, ...)" for messages.
std::string describe(const Call &call);

// The names of all calls, comma-separated, for messages.
std::string call_names();
