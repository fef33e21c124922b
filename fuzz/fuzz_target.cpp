// The fuzz target's native port: the module's sources are linked into this
// program, so a call into it is a direct call, and the module's own state
// (its view state, its partner handles) can be read and compared with the
// model, which no platform running the real module bytes can do. The shared
// driver (replay.cpp) plays each input and judges the rest.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "core/registration.h"
#include "core/view_state.h"
#include "replay.h"
#include "sim/sim.h"
#include "variant.h"

// The harness's heap objects (call logs, strings) are allocated on every
// call, and recording thirty frames of where each came from cost about a
// tenth of the time. Detection is unchanged; a report on such an object
// names its last three callers. The plug-in's blocks come from the pool.
extern "C" const char *__asan_default_options() {
  return "malloc_context_size=3";
}

// Called by the sanitizers when they report an error, before the run ends.
extern "C" void __asan_on_error() { fuzz_name_the_failure(); }
extern "C" void __ubsan_on_report() { fuzz_name_the_failure(); }

// The module's state at load: its view state and partner handles put back.
static const FilterTable *fresh_native_module() {
  view_state = initial_view_state();
  fuzz_reset_partners();
  return GetFilterTable();
}

static int call_native_module(const Callback &call, FilterTable *record,
                              FrameProcInfo *info) {
  switch (call.kind) {
  case CALL_INIT:
    return record->on_init(record);
  case CALL_PROCESS:
    return record->on_process(record, info);
  case CALL_MESSAGE:
    return record->on_window_message(call.window, call.message, call.wparam,
                                     call.lparam, call.edit, record);
  case CALL_EXIT:
    return record->on_exit(record);
  case CALL_HOST_CHANGE:
    break;
  }
  return -1;
}

// The buffer pointers and capacities the module keeps: only the native
// build sees them; every platform sees the blocks themselves.
static void compare_buffer_fields(const char *name, const unsigned char *buffer,
                                  uint32_t capacity,
                                  const ModelBuffer &expected) {
  std::string label = name;
  if (!expected.present) {
    if (buffer != nullptr || capacity != 0) {
      replay_problem(label + " should be absent");
    }
    return;
  }
  if (buffer == nullptr || sim_id(buffer) != expected.id) {
    replay_problem(label + " should be block " + std::to_string(expected.id) +
                   ", is " + std::to_string(sim_id(buffer)));
    return;
  }
  if (capacity != expected.capacity) {
    replay_problem(label + " capacity " + std::to_string(capacity) +
                   ", expected " + std::to_string(expected.capacity));
  }
}

static void compare_header(const char *name, const BITMAPINFO &actual,
                           const ModelHeader &expected) {
  BITMAPINFO want = model_header_bytes(expected);
  if (memcmp(&actual, &want, sizeof(want)) != 0) {
    replay_problem(std::string(name) + " is " +
                   std::to_string(actual.bmiHeader.biWidth) + " x " +
                   std::to_string(actual.bmiHeader.biHeight) + " (size field " +
                   std::to_string(actual.bmiHeader.biSize) + "), expected " +
                   std::to_string(expected.width) + " x " +
                   std::to_string(expected.height) +
                   (expected.described ? "" : " undescribed"));
  }
}

// What only the native build can see: the module's view state and partner
// handles, read where the linked sources keep them.
static void compare_native_inside(const Model &model) {
  compare_buffer_fields("source_buffer", view_state.source_buffer,
                        view_state.source_capacity, model.source);
  compare_buffer_fields("display_buffer", view_state.display_buffer,
                        view_state.display_capacity, model.display);
  compare_header("source_header", view_state.source_header,
                 model.source_header);
  compare_header("display_header", view_state.display_header,
                 model.display_header);
  replay_compare_value("last_frame", view_state.last_frame, model.last_frame);
  replay_compare_value("edit_open", view_state.edit_open, model.edit_open);
  replay_compare_value("own_window", sim_id(view_state.own_window),
                       sim_id(model.own_window));
  replay_compare_value("view_area.x", view_state.view_area.x,
                       model.view_area.x);
  replay_compare_value("view_area.y", view_state.view_area.y,
                       model.view_area.y);
  replay_compare_value("view_area.width", view_state.view_area.width,
                       model.view_area.width);
  replay_compare_value("view_area.height", view_state.view_area.height,
                       model.view_area.height);
  replay_compare_value("paint_dc", sim_id(view_state.paint_dc), 0);
  HWND vantiq = nullptr;
  HWND orrelin = nullptr;
  if (fuzz_read_partners(&vantiq, &orrelin)) {
    replay_compare_value("vantiq_window", sim_id(vantiq),
                         sim_id(model.vantiq_window));
    replay_compare_value("orrelin_window", sim_id(orrelin),
                         sim_id(model.orrelin_window));
  }
}

__attribute__((noreturn)) static void stop_native() { abort(); }

static const ModulePort NATIVE_PORT = {
    &fuzz_variant,      "the native build",    fresh_native_module,
    call_native_module, compare_native_inside, stop_native};

// The name the plain replay gives the next input; libFuzzer prints its own.
static const char *next_input_name = "the input named above";

void native_name_next_input(const char *name) { next_input_name = name; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  replay_input(NATIVE_PORT, data, size, next_input_name);
  return 0;
}
