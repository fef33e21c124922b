// One hundred host sessions in a row: nothing may stay allocated, every
// device context goes back, and the filter table never changes.
#include <stdio.h>
#include <string.h>

#include "checks.h"
#include "platform_hooks.h"
#include "report.h"

// 100 cycles of 3 frames number the frames 0 to 299, each used once.
static const int CYCLES = 100;
static const int FRAMES_PER_CYCLE = 3;
// Legacy modules must ask for this fixed size whatever the images are.
static const uint32_t LEGACY_BUFFER_BYTES = 0x176A00;

// VirtualQuery fills info for the page at address; info starts zeroed, so if the query fails,
// State is 0 and the block does not count as released.
static bool released(uint32_t address) {
  MEMORY_BASIC_INFORMATION info = {};
  VirtualQuery(reinterpret_cast<void *>(address), &info, sizeof(info));
  return info.State == MEM_FREE;
}

// Each cycle allocates exactly two buffers of the expected size and gives
// both back on MSG_RELEASE.
static void check_cycle_memory(const Module &module, size_t mark, int cycle) {
  // A 98 module asks for width * height * 3 bytes of frame memory; 320 x 240 would be 230400.
  uint32_t want_size = module.version == 98
                           ? static_cast<uint32_t>(scenario.frame_mem_width) *
                                 scenario.frame_mem_height * 3
                           : LEGACY_BUFFER_BYTES;
  int allocs = 0;
  // Only events logged since mark count. For an allocation, word[0] is the size and word[1] the
  // returned address; for a free, word[0] is the address.
  for (size_t i = mark; i < platform_log.size(); i++) {
    const PlatformEvent &event = platform_log[i];
    if (event.call == CALL_VIRTUAL_ALLOC) {
      allocs++;
      expect(event.word[0] == want_size && event.word[1] != 0,
             "cycle %d: VirtualAlloc of %u bytes gave 0x%08X", cycle,
             event.word[0], event.word[1]);
    }
    if (event.call == CALL_VIRTUAL_FREE) {
      expect(released(event.word[0]),
             "cycle %d: block 0x%08X is still reserved after VirtualFree",
             cycle, event.word[0]);
    }
  }
  expect(allocs == 2, "cycle %d: %d allocations, expected 2", cycle, allocs);
}

static void run_cycle(Module &module, int cycle) {
  // The mark is taken before on_init, so the allocations made by MSG_RESET and the frees made by
  // MSG_RELEASE both fall in this cycle's span.
  size_t mark = platform_log.size();
  call_on_init(module);
  uint32_t reset = deliver(module, MSG_RESET);
  expect(reset == 1, "cycle %d: MSG_RESET answered %u", cycle, reset);
  for (int frame = 0; frame < FRAMES_PER_CYCLE; frame++) {
    // Frame numbers keep rising across cycles, so no session sees a frame number from an earlier
    // one.
    scenario.frame = cycle * FRAMES_PER_CYCLE + frame;
    process_frame(module);
  }
  uint32_t release = deliver(module, MSG_RELEASE);
  expect(release == 0, "cycle %d: MSG_RELEASE answered %u", cycle, release);
  check_cycle_memory(module, mark, cycle);
  call_on_exit(module);
  expect(live_allocations.empty(), "cycle %d: %u blocks still held", cycle,
         static_cast<unsigned>(live_allocations.size()));
  // Only the last cycle's log is needed; keep the log short.
  platform_log.clear();
  service_log.clear();
}

void check_lifecycle(const std::string &path) {
  Module module;
  begin_check("lifecycle of " + std::to_string(CYCLES) + " sessions " +
              file_name_of(path));
  if (!expect(start_module(&module, path), "the module could not be loaded")) {
    end_check();
    return;
  }
  // The table is copied byte for byte before the first session and compared after the last one.
  unsigned char table_before[TABLE_WORDS * 4];
  memcpy(table_before, reinterpret_cast<void *>(module.table),
         sizeof(table_before));
  set_images(320, 240, 320, 240);
  // Totals are compared as differences, so allocations made while loading the module do not count.
  uint32_t allocs_before = total_allocs;
  uint32_t frees_before = total_frees;
  for (int cycle = 0; cycle < CYCLES; cycle++) {
    run_cycle(module, cycle);
  }
  uint32_t allocs = total_allocs - allocs_before;
  uint32_t frees = total_frees - frees_before;
  expect(allocs == 2 * CYCLES && frees == 2 * CYCLES,
         "%u VirtualAlloc and %u VirtualFree, expected %d each", allocs, frees,
         2 * CYCLES);
  expect(live_allocations.empty(), "%u blocks left allocated",
         static_cast<unsigned>(live_allocations.size()));
  expect(open_dcs == 0, "%d device contexts not released", open_dcs);
  expect(memcmp(table_before, reinterpret_cast<void *>(module.table),
                sizeof(table_before)) == 0,
         "the filter table changed");
  end_check();
  printf("    %u VirtualAlloc, %u VirtualFree over %d sessions\n", allocs,
         frees, CYCLES);
  unload_module(&module);
  free_scenario_images();
}
