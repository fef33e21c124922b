// Control and observation of the simulated platform used by native tests:
// windows with client sizes, visibility and framebuffers, a log of every
// call with its arguments, tracked allocations with injectable failures,
// and hard failures on anything a real system would fault on.
#pragma once

#include <functional>
#include <stdint.h>
#include <string>
#include <vector>

#include "platform.h"

// One recorded call: the function's name and its arguments as integers
// (handles and pointers are recorded as small stable ids, see sim_id).
struct SimCall {
  std::string name;
  std::vector<int64_t> args;
};

// Answers a message sent to a window with SendMessageA.
typedef std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> SimWindowProc;

// Starts a fresh platform: no windows, allocations or log entries, no
// injected failures. Whatever is still held is freed without complaint;
// tests that care check sim_open_dcs() and sim_live_blocks() first.
void sim_reset();

// --- windows --------------------------------------------------------------
HWND sim_create_window(int32_t client_width, int32_t client_height,
                       bool visible = true);
void sim_set_client_size(HWND window, int32_t client_width,
                         int32_t client_height);
void sim_set_visible(HWND window, bool visible);
void sim_set_window_proc(HWND window, SimWindowProc proc);
// Makes the next GetClientRect calls on window fail.
void sim_fail_client_rect(HWND window, bool fail);
// A handle that no longer names a window.
HWND sim_destroyed_window();

// Framebuffer pixels are 0xRRGGBB; never-painted pixels hold UNPAINTED.
static const uint32_t SIM_UNPAINTED = 0xFF00FF;
uint32_t sim_pixel(HWND window, int32_t x, int32_t y);
// The system colour that FillRect paints for the background brush.
uint32_t sim_background_colour();
// Writes the window's framebuffer as a binary PPM image.
bool sim_save_ppm(HWND window, const std::string &path);

// --- call log -------------------------------------------------------------
const std::vector<SimCall> &sim_calls();
void sim_clear_calls();
// The log as "Name(arg, arg)" lines, for exact sequence assertions.
std::vector<std::string> sim_call_lines();
// Just the names, in order.
std::vector<std::string> sim_call_names();
int sim_count_calls(const std::string &name);
// Appends an entry; the simulated host logs its services through this.
void sim_log(const std::string &name, std::vector<int64_t> args);
// Called with each entry as it is logged, before the call does its work:
// lets a test look at the processor state that every platform and host call
// meets. sim_reset removes it.
void sim_set_call_observer(void (*observer)(const SimCall &call));
// Stable small id of a handle or pointer as it appears in the log: windows
// are 1, 2, ... in creation order, device contexts 101, 102, ..., blocks
// 1001, 1002, ...; null is 0 and anything else -1.
int64_t sim_id(const void *handle);

// --- memory ---------------------------------------------------------------
// Makes the n-th VirtualAlloc from now (1 = the next) return null.
void sim_fail_alloc_at(int n);
// Makes every VirtualAlloc fail while on.
void sim_fail_all_allocs(bool fail);
// Blocks above this size fail as a real system would (default 1 GiB).
void sim_set_alloc_limit(uint64_t bytes);
int sim_live_blocks();
uint64_t sim_live_bytes();
// Size of the live block that starts at address, or 0.
uint64_t sim_block_size(const void *address);
// The live block whose log id is id (see sim_id), with its size; null when
// no live block has it. Lets a driver that cannot see where the plug-in
// keeps its buffers still read what they hold.
const unsigned char *sim_block_with_id(int64_t id, uint64_t *size);
// True when [address, address + bytes) lies inside one live block or
// registered host image.
bool sim_range_is_owned(const void *address, uint64_t bytes);
// Host images are memory the simulated host hands out; reads of them are
// bounds-checked like blocks.
void sim_register_host_image(const void *address, uint64_t bytes);
void sim_unregister_host_image(const void *address);

// --- device contexts ------------------------------------------------------
int sim_open_dcs();

// --- drawing --------------------------------------------------------------
// On by default. Benchmarks switch it off: FillRect and StretchDIBits then
// still log and check bounds but touch no pixels, and windows sized while
// it is off keep no framebuffer.
void sim_set_drawing(bool enabled);

// --- processor and system -------------------------------------------------
// What the runtime finds out by trying on a real machine. Whether the
// processor has CPUID (when not, every fact about it stays unknown), and
// whether the system lets SSE instructions run (Windows 95 and NT 4.0 do
// not). Both yes after sim_reset. The runtime remembers its answers: tests
// that change them call forget_copy_environment() as well.
void sim_set_processor_has_cpuid(bool present);
void sim_set_os_enables_sse(bool enabled);
// How often the runtime has asked whether the system lets SSE run.
int sim_os_sse_questions();
void sim_reset_processor();

// Reports a hard failure through the handler below.
void sim_fail(const char *reason);

// Called on every hard failure; the default prints the reason and aborts.
void sim_set_failure_handler(void (*handler)(const char *reason));
