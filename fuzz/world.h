// The surroundings of one fuzz run: the simulated host with its answers and
// images, the windows, the filter list and the platform's failure settings.
// Both the plug-in and the reference model see the same world.
#pragma once

#include <memory>
#include <stdint.h>
#include <vector>

#include "callback.h"
#include "core/host.h"
#include "sim/sim.h"
#include "sim/sim_host.h"

// The window handles an input can name. Only the own window and the two
// partner windows exist; the last slot is a handle that names no window.
enum WindowSlot {
  SLOT_NULL,
  SLOT_OWN,
  SLOT_FIRST_PARTNER,
  SLOT_SECOND_PARTNER,
  SLOT_DESTROYED,
  SLOT_COUNT
};

// The simulated host hands out images up to this size as exactly sized
// pieces of its pool and larger claims as empty ones, so that any read of
// them is caught. Buffers above it fail to allocate, so no copy can ever
// need a larger image. It lies above the legacy capacity, so that is
// reached; the block copy streams only above a quarter of the last-level
// cache the processor reports, so streaming is reached only where that
// cache is at most 16 MiB.
static const uint64_t HOST_IMAGE_LIMIT = 4u << 20;

static const int MAX_FILTER_RECORDS = 8;

struct WindowFacts {
  int32_t client_width;
  int32_t client_height;
  bool visible;
  bool fail_client_rect;
};

struct World {
  // The host with its answers and images.
  SimHost host;
  HWND windows[SLOT_COUNT] = {};
  WindowFacts facts[SLOT_COUNT] = {};
  // The frame then carries no processed pixels.
  bool pixels_null = false;
  FilterTable records[MAX_FILTER_RECORDS] = {};
  std::unique_ptr<char[]> names[MAX_FILTER_RECORDS];
};

// Starts a fresh platform and host for one input, the host's record filled
// from table, the filter table the module gave; the plug-in's own state is
// the caller's to reset.
// Only the images the module reads are handed out: the displayed image, or
// with legacy_images the processed pixels and the legacy source image.
void world_reset(World *world, const FilterTable *table, bool legacy_images);

// Frees everything the world and the platform hold.
void world_clear(World *world);

void world_set_window(World *world, WindowSlot slot, const WindowFacts &facts);

// Describes the next frame through the simulated host, which hands out
// fresh images of exactly the size it claims for them, each written when
// the plug-in is first given it.
void world_set_frame(World *world, int32_t width, int32_t height,
                     int32_t source_width, int32_t source_height, uint8_t seed);

// Makes change to the host's record and answers (sim_host_change_record)
// and returns the notifications it then sends, in order, to the own
// window: MSG_RELEASE, MSG_VISIBILITY, or MSG_RELEASE and the message that
// makes the pair again in the module's host.
std::vector<Callback> world_change_host(World *world, HostCallbackChange change,
                                        bool legacy);

// Facts of a handle that names an existing window, or null.
const WindowFacts *world_window_facts(const World &world, HWND window);

// Bytes a width x height x 3 image claims; UINT64_MAX when a size is
// negative. Never overflows: the product stays below 2^64.
uint64_t claimed_image_bytes(int32_t width, int32_t height);
