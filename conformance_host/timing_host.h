// A bare host for timing: the real module with its imports untouched, its
// callbacks called directly and services that only answer, so that nothing
// the conformance host adds for checking is billed to the module.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "images.h"
#include "win32.h"

typedef void (*HostCopy)(void *to, const void *from, size_t count);

// What the services answer.
struct TimingScenario {
  int32_t frame;
  HostImage source;
  HostImage display;
  // The copy the host makes for source_image, and the floor for its copies.
  HostCopy copy;
};

extern TimingScenario timing_scenario;

struct TimedModule {
  HMODULE handle;
  const uint32_t *table;
  uint32_t *record; // the host's filter record of this plug-in
  HWND window;
  unsigned char *frame_record;
};

// Loads the module and calls on_init with a tool window whose client area
// is width x height; false when any step fails.
bool start_timed_module(TimedModule *module, const std::string &path, int width,
                        int height);

// on_exit, then the window and the module go.
void stop_timed_module(TimedModule *module);

// Tells the module that the video changed to the scenario's images: it
// releases its buffers, sizes new ones for them and fetches the source
// again.
void reset_timed_module(TimedModule &module);

// on_process for the scenario's current frame.
void process_timed_frame(TimedModule &module);
