// A host less tidy than the others: the thread's x87 and SSE state unusual
// during callbacks, the returned table kept as the plug-in's record, host
// services that call back into the plug-in, and unloading without on_exit.
#include <stdio.h>

#include "checked_call.h"
#include "checks.h"
#include "emulation.h"
#include "platform_hooks.h"
#include "report.h"

static const int UNLOAD_CYCLES = 100;

// A short session that reaches every callback and every service the module
// uses: partner lookup, buffers, frames, paints, presses, release.
static void run_session(Module &module) {
  call_on_init(module);
  make_buffers_present(module);
  deliver(module, MSG_VISIBILITY);
  deliver(module, MSG_PREPARE);
  for (int32_t frame = 1; frame <= 3; frame++) {
    scenario.frame = frame;
    process_frame(module);
    deliver(module, WM_PAINT);
    deliver(module, MSG_REDRAW);
    deliver(module, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(600, 50));
    deliver(module, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(610, 60));
    deliver(module, WM_LBUTTONUP, 0, MAKELPARAM(620, 70));
  }
  deliver(module, MSG_RELEASE);
}

static bool start_for(Module *module, const std::string &path) {
  if (!expect(start_module(module, path), "the module could not be loaded")) {
    end_check();
    return false;
  }
  set_client_size(*module, 800, 200);
  set_images(320, 240, 320, 240);
  return true;
}

// The thunk compares the whole MXCSR and the whole x87 state after every
// callback with what the host's side left, and every hook and service
// compares them on entry: this session only has to give them host states
// unlike the module's own. Nothing here depends on how the processor
// computes, so it runs under an emulator too, except with MMX registers
// left, whose tags an emulator does not keep as the processor does.
void check_fp_state_kept(const std::string &path) {
  static const FpuMode STATES[] = {
      {{USUAL_CONTROL_WORD, 0, 0, false, 0x1900},
       "exceptions unmasked",
       nullptr},
      {{USUAL_CONTROL_WORD, 0, 0, false, 0x7FBF},
       "toward zero, every flag raised",
       nullptr},
      {{0x007F, 0, 0, false, 0x9FC0},
       "x87 24-bit, flush-to-zero, denormals-are-zero",
       nullptr},
      {{0x087F, 0x473F, 3, false, USUAL_MXCSR},
       "x87 24-bit rounding up, every flag raised, three values on the stack",
       nullptr},
      {{USUAL_CONTROL_WORD, 0, 0, true, USUAL_MXCSR},
       "MMX mm0-mm7 left without EMMS",
       "MMX tags"},
  };
  for (const FpuMode &state : STATES) {
    std::string name = "MXCSR and the whole x87 state kept across every "
                       "callback of " +
                       file_name_of(path) + " [" + state.name + "]";
    if (state.needs_processor != nullptr && under_emulation()) {
      not_run_under_emulation(name + " (" + state.needs_processor + ")");
      continue;
    }
    Module module;
    begin_check(name);
    if (!start_for(&module, path)) {
      continue;
    }
    uint32_t calls_before = checked_call_count;
    use_callback_fp_mode(state);
    run_session(module);
    use_usual_callback_fp_mode();
    expect(checked_call_count - calls_before > 20, "only %u callbacks ran",
           checked_call_count - calls_before);
    expect(stop_module(&module), "the module still holds memory");
    end_check();
  }
}

void check_table_in_place(const std::string &path) {
  Module module;
  begin_check("the returned table kept as the record of " + file_name_of(path) +
              " for a whole session");
  if (!start_for(&module, path)) {
    return;
  }
  use_table_as_record(&module);
  scenario.filters = full_filter_list(module);
  size_t mark = platform_log.size();
  run_session(module);
  expect(count_calls(CALL_STRETCH_DIBITS, mark) >= 6,
         "%u images drawn, expected two per frame and paint",
         static_cast<unsigned>(count_calls(CALL_STRETCH_DIBITS, mark)));
  bool forwards = module.version != 96;
  expect(forwarded_since(0).empty() != forwards, "pointer forwarding %s",
         forwards ? "sent nothing" : "sent messages");
  expect(stop_module(&module), "the module still holds memory");
  end_check();
}

struct ServiceUse {
  int slot;
  const char *name;
  bool newest_host_only;
  bool legacy_only;
};

static const ServiceUse SERVICES[] = {
    {SLOT_LEGACY_FRAME_IMAGE, "legacy_frame_image", false, true},
    {SLOT_EDIT_IS_OPEN, "edit_is_open", false, false},
    {SLOT_CURRENT_FRAME, "current_frame", false, false},
    {SLOT_FILTER_WINDOW_SHOWN, "filter_window_shown", true, false},
    {SLOT_ACTIVE_QUERY, "active_query", false, false},
    {SLOT_QUERY_SYS_INFO, "query_sys_info", true, false},
    {SLOT_FILTER_AT, "filter_at", false, false},
    {SLOT_DISPLAY_IMAGE, "display_image", true, false},
    {SLOT_SOURCE_IMAGE, "source_image", true, false},
};

static bool uses(const Module &module, const ServiceUse &service) {
  if (service.slot == SLOT_FILTER_AT && module.version == 96) {
    return false;
  }
  return module.version == 98 ? !service.legacy_only
                              : !service.newest_host_only;
}

// After the disturbed session: MSG_RESET, then a new frame draws both
// images again.
static void expect_drawing_resumes(Module &module) {
  deliver(module, MSG_RESET);
  size_t mark = platform_log.size();
  scenario.frame = 77;
  process_frame(module);
  expect(count_calls(CALL_STRETCH_DIBITS, mark) == 2,
         "the frame after MSG_RESET drew %u images, expected 2",
         static_cast<unsigned>(count_calls(CALL_STRETCH_DIBITS, mark)));
}

static void check_one_reentry(const std::string &path,
                              const ServiceUse &service, UINT message,
                              const char *message_name) {
  Module module;
  begin_check(std::string("re-entry with ") + message_name + " from " +
              service.name + " in " + file_name_of(path));
  if (!start_for(&module, path)) {
    return;
  }
  uint32_t allocs_before = total_allocs;
  uint32_t frees_before = total_frees;
  size_t failed_allocs = 0;
  service_reentry = {service.slot, message, 0};
  run_session(module);
  int reentries = service_reentry.count;
  service_reentry = {-1, 0, 0};
  expect(reentries > 0, "%s was never called", service.name);
  expect_drawing_resumes(module);
  for (const PlatformEvent &event : platform_log) {
    failed_allocs += event.call == CALL_VIRTUAL_ALLOC && event.word[1] == 0;
  }
  call_on_exit(module);
  uint32_t allocs = total_allocs - allocs_before;
  uint32_t frees = total_frees - frees_before;
  expect(live_allocations.empty() && allocs - failed_allocs == frees,
         "%u allocations, %u releases, %u blocks held", allocs, frees,
         static_cast<unsigned>(live_allocations.size()));
  expect(open_dcs == 0, "%d device contexts held", open_dcs);
  stop_module(&module);
  end_check();
}

void check_service_reentry(const std::string &path) {
  Module probe;
  probe.version = version_of_file(path);
  for (const ServiceUse &service : SERVICES) {
    if (!uses(probe, service)) {
      continue;
    }
    check_one_reentry(path, service, MSG_RELEASE, "MSG_RELEASE");
    check_one_reentry(path, service, MSG_RESET, "MSG_RESET");
  }
}

static bool block_released(uintptr_t address) {
  MEMORY_BASIC_INFORMATION info = {};
  VirtualQuery(reinterpret_cast<void *>(address), &info, sizeof(info));
  return info.State == MEM_FREE;
}

// The host unloads the module with both buffers held and never calls
// on_exit: the module must give them back as it goes.
void check_unload_without_exit(const std::string &path) {
  begin_check("load, allocate, FreeLibrary without on_exit, " +
              std::to_string(UNLOAD_CYCLES) + " times: " + file_name_of(path));
  uint32_t allocs_before = total_allocs;
  uint32_t frees_before = total_frees;
  for (int cycle = 0; cycle < UNLOAD_CYCLES; cycle++) {
    Module module;
    if (!expect(start_module(&module, path), "cycle %d: not loaded", cycle)) {
      break;
    }
    set_images(64, 48, 64, 48);
    make_buffers_present(module);
    process_frame(module);
    std::vector<Allocation> held = live_allocations;
    expect(held.size() == 2, "cycle %d: %u blocks held before unloading", cycle,
           static_cast<unsigned>(held.size()));
    unload_module(&module);
    free_scenario_images();
    expect(live_allocations.empty(), "cycle %d: %u blocks left after unload",
           cycle, static_cast<unsigned>(live_allocations.size()));
    for (const Allocation &block : held) {
      expect(block_released(block.address),
             "cycle %d: block 0x%08X still reserved", cycle,
             static_cast<unsigned>(block.address));
    }
    live_allocations.clear();
    clear_logs();
  }
  uint32_t allocs = total_allocs - allocs_before;
  uint32_t frees = total_frees - frees_before;
  expect(allocs == 2 * UNLOAD_CYCLES && frees == allocs,
         "%u VirtualAlloc and %u VirtualFree, expected %d each", allocs, frees,
         2 * UNLOAD_CYCLES);
  end_check();
  printf("    %u VirtualAlloc, %u VirtualFree over %d unloads\n", allocs, frees,
         UNLOAD_CYCLES);
}
