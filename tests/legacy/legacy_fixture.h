// Set-up shared by the tests of the host-96 and host-97 modules.
#pragma once

#include "fixture.h"
#include "variants/legacy.h"

// The one allocation a legacy module ever makes.
const char *const LEGACY_ALLOCATE = "VirtualAlloc(0, 1534464, 4096, 4)";
const char *const FREE_SOURCE = "VirtualFree(1001, 0, 32768)";
const char *const FREE_DISPLAY = "VirtualFree(1002, 0, 32768)";

class LegacyTest : public ModuleTest {
protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // Frame memory the legacy modules must ignore: their buffers are fixed.
    host.frame_mem_width = 1920;
    host.frame_mem_height = 1080;
  }

  void make_buffers() {
    ASSERT_EQ(1, message(MSG_RESET));
    ASSERT_EQ("present", buffer_pair());
  }

  // A frame whose source and processed image have the same size.
  void capture_frame(int32_t frame, int32_t width, int32_t height,
                     uint8_t seed) {
    sim_host_set_frame(&host, width, height, width, height, seed);
    host.frame = frame;
    ASSERT_EQ(1, process());
  }

  std::vector<unsigned char> source_bytes(size_t count) {
    return std::vector<unsigned char>(view_state.source_buffer,
                                      view_state.source_buffer + count);
  }

  std::vector<unsigned char> display_bytes(size_t count) {
    return std::vector<unsigned char>(view_state.display_buffer,
                                      view_state.display_buffer + count);
  }

  static std::vector<unsigned char> bytes_of(const HostImage &image) {
    return std::vector<unsigned char>(image.data, image.data + image.size);
  }
};
