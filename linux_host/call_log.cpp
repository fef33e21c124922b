// The log behind every recording function.
#include "call_log.h"

#include "checks.h"

// Holds one process-wide list of calls in the order log_call appends them. last_call hands back
// the newest entry by reference, so its pixels and header can be filled in after it is logged. The
// readers below each scan the whole list.
static std::vector<Call> log_entries;

void log_call(const char *name, std::vector<uint32_t> args) {
  log_entries.push_back(Call{name, std::move(args), {}, {}});
}

Call &last_call() { return log_entries.back(); }

void clear_calls() { log_entries.clear(); }

const std::vector<Call> &calls() { return log_entries; }

std::vector<const Call *> calls_named(const char *name) {
  std::vector<const Call *> found;
  for (const Call &call : log_entries) {
    if (call.name == name) {
      found.push_back(&call);
    }
  }
  return found;
}

std::string describe(const Call &call) {
  std::string text = call.name + "(";
  for (size_t i = 0; i < call.args.size(); i++) {
    // Handles and addresses in hex, coordinates and sizes in decimal.
    int32_t value = static_cast<int32_t>(call.args[i]);
    // Read as signed, a word strictly between -65536 and 65536 prints in decimal: 640 stays 640
    // and 0xFFFFFFFF shows as -1, while 0x10000 prints as 0x10000.
    bool small = value > -0x10000 && value < 0x10000;
    text += (i == 0 ? "" : ", ") +
            (small ? format("%d", value) : format("0x%x", call.args[i]));
  }
  return text + ")";
}

std::string call_names() {
  std::string text;
  for (const Call &call : log_entries) {
    text += (text.empty() ? "" : ", ") + call.name;
  }
  // An empty log reads "no call".
  return text.empty() ? "no call" : text;
}
