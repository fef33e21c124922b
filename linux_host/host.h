// The host side: its records, its services, its images, and the calls into
// the module's callbacks.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "address.h"

enum class HostVersion { V98, V97, V96 };

// A 24-bit bottom-up image as the host hands it out: width x height x 3
// bytes, never fewer than a few so that its address is never null.
struct HostImage {
  int32_t width;
  int32_t height;
  std::vector<unsigned char> bytes;
  uint32_t byte_count() const { return 3u * width * height; }
};

// The module's callbacks, from its filter table.
struct Callbacks {
  uint32_t on_process;
  uint32_t on_init;
  uint32_t on_exit;
  uint32_t on_window_message;
};

// How a run plays the host: chosen once, before the module is called, and
// passed to each part of the play it changes.
struct RunPlan {
  // Each image the host hands out has its extents divided by the largest
  // power of two up to this that divides both (1: the worked sizes).
  int32_t image_divisor;
};

struct HostState {
  HostVersion version;
  int32_t image_divisor;
  Callbacks callbacks;
  uint32_t own_record[35];
  uint32_t services[64];
  uint32_t frame_info[32];
  int32_t edit_open;
  int32_t active;
  int32_t window_shown;
  int32_t frame;
  int32_t frame_mem_width;
  int32_t frame_mem_height;
  HostImage source;
  HostImage display;
};

extern HostState host;

static const uint32_t EDIT_HANDLE = 0x00ED1700u;
static const uint32_t OWN_WINDOW = 0x0000A100u;
static const uint32_t VANTIQ_WINDOW = 0x0000A204u; // the later of two records
static const uint32_t ORRELIN_WINDOW = 0x0000A202u;
static const uint32_t WM_MOUSEMOVE = 0x0200;
static const uint32_t WM_LBUTTONDOWN = 0x0201;
static const uint32_t WM_LBUTTONUP = 0x0202;
static const uint32_t WM_LBUTTONDBLCLK = 0x0203;
static const uint32_t WM_RBUTTONDOWN = 0x0204;
static const uint32_t MSG_RESET = 0x0465;
static const uint32_t MSG_RELEASE = 0x0466;

// Fills the records and services for version; callbacks from the module's
// filter table at table; images sized as plan says.
void start_host(HostVersion version, const uint32_t *table,
                const RunPlan &plan);

// Calls a callback through the hostile thunk with a fresh call log, and
// checks that it gave back the x87 state, MXCSR and registers.
uint32_t call_callback(const std::string &phase, uint32_t callback,
                       std::initializer_list<uint32_t> args);

uint32_t send_window_message(const std::string &phase, uint32_t message,
                             uint32_t wparam, uint32_t lparam);

// Gives the host a new frame with images of these sizes and calls
// on_process for it.
uint32_t process_frame(const std::string &phase, int32_t source_width,
                       int32_t source_height, int32_t width, int32_t height);

// Calls on_process again for the frame and images of the last call.
uint32_t process_same_frame(const std::string &phase);
