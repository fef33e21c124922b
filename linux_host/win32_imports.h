// The eleven system functions the modules import, answered by recording
// functions with the system's calling convention (the callee removes its
// arguments) and the system's argument layouts.
#pragma once

#include <stdint.h>

// What the recording functions answer with; the host play sets it.
struct Win32World {
  int32_t client_width;
  int32_t client_height;
  // Partner windows and whether IsWindowVisible says they show.
  uint32_t visible_windows[4];
  uint32_t window_count;
};

extern Win32World world;

// The device context GetDC hands out.
static const uint32_t FAKE_DC = 0xDC000001u;

// The recording function for dll!function, or null for an import the
// modules have no business with.
void *resolve_import(const char *dll, const char *function);

// How many bytes from address on lie in a block that VirtualAlloc handed out
// and that is still held; 0 for any other address.
uint32_t allocation_size(uint32_t address);
