// Playing one decoded input against a module on any platform: the host side
// (the world, its services and its changes) and the judge (the model) are
// the same everywhere; a platform supplies only what is its own, through a
// ModulePort: how the module is put back to its state at load, how a call
// goes into it, what else it can see of the module, and how a run ends.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "callback.h"
#include "model.h"

struct ModulePort {
  // The module's facts as far as the contract goes (name, legacy, partners).
  const VariantFacts *variant;
  // Where the module runs, printed in every failure: "Tandemis.auf on the
  // Pentium II", "the native build".
  const char *where;
  // Puts the module back to its state just after it was loaded and returns
  // the filter table its GetFilterTable gave.
  const FilterTable *(*fresh_module)();
  // One call of a callback of the module, through the platform's own way
  // in; record and info are the host's. A platform checks here what it
  // checks on every call (the processor state given back, say) and reports
  // through replay_problem.
  int (*call_module)(const Callback &call, FilterTable *record,
                     FrameProcInfo *info);
  // Compares what only this platform can see of the module (its own state)
  // with the model, through replay_problem; null where nothing more shows.
  void (*compare_inside)(const Model &model);
  // Ends the run after a failure has been reported; it never returns.
  void (*stop)() __attribute__((noreturn));
};

// The callback's name, "on_process" say, for the reports.
const char *callback_kind_name(CallbackKind kind);

// Adds one difference to the report of the step under way.
void replay_problem(const std::string &what);
// Adds "name is actual, expected expected" when the two differ.
void replay_compare_value(const char *name, int64_t actual, int64_t expected);

// Plays one input: its steps, each judged after it returns, then on_exit.
// The first difference is reported, naming the port's module and place,
// the input and the step, and the port's stop ends the run.
void replay_input(const ModulePort &port, const uint8_t *data, size_t size,
                  const char *input_name);

// Plays one input against the model alone, the module never called (the
// port's fresh_module still gives the table): the bytes the model has the
// module copy into its buffers, summed over the input's calls, the last
// copy of each buffer in each call counted. Lets a platform where every
// instruction costs a trap choose its inputs before it runs them.
uint64_t replay_model_copies(const ModulePort &port, const uint8_t *data,
                             size_t size, const char *input_name);
