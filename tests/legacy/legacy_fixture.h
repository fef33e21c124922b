// Set-up shared by the tests of the host-96 and host-97 modules.
#pragma once

#include "fixture.h"
#include "variants/legacy.h"

// The one allocation a legacy module ever makes.
const char *const LEGACY_ALLOCATE = "VirtualAlloc(0, 1534464, 4096, 4)";

// Frame memory the legacy modules must ignore: their buffers are fixed.
inline void give_frame_memory_to_ignore(SimHost *host) {
  host->frame_mem_width = 1920;
  host->frame_mem_height = 1080;
}

class LegacyTest : public ModuleTest {
protected:
  void SetUp() override {
    ModuleTest::SetUp();
    give_frame_memory_to_ignore(&host);
  }
};
