// The simulated host, windows and images the fuzz target runs the plug-in in.
#include "world.h"

#include <string.h>

#include "core/registration.h"

static const uint64_t ALLOC_LIMIT = HOST_IMAGE_LIMIT;

uint64_t claimed_image_bytes(int32_t width, int32_t height) {
  if (width < 0 || height < 0) {
    return UINT64_MAX;
  }
  return 3 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

void world_set_window(World *world, WindowSlot slot, const WindowFacts &facts) {
  world->facts[slot] = facts;
  HWND window = world->windows[slot];
  sim_set_client_size(window, facts.client_width, facts.client_height);
  sim_set_visible(window, facts.visible);
  sim_fail_client_rect(window, facts.fail_client_rect);
}

void world_reset(World *world, bool legacy_images) {
  world_clear(world);
  world->legacy_images = legacy_images;
  // Drawing off: the platform still checks every read of a buffer, but
  // keeps no framebuffer, so huge client sizes cost nothing.
  sim_set_drawing(false);
  sim_set_alloc_limit(ALLOC_LIMIT);
  world->windows[SLOT_NULL] = nullptr;
  world->windows[SLOT_DESTROYED] = sim_destroyed_window();
  for (int slot = SLOT_OWN; slot <= SLOT_SECOND_PARTNER; slot++) {
    world->windows[slot] = sim_create_window(0, 0);
    world_set_window(world, static_cast<WindowSlot>(slot),
                     WindowFacts{320, 106, true, false});
  }
  sim_host_install(&world->host, GetFilterTable(), world->windows[SLOT_OWN]);
  world->host.frame_mem_width = 64;
  world->host.frame_mem_height = 48;
  world_set_frame(world, 64, 48, 64, 48, 0);
}

void world_clear(World *world) {
  world->display = ExactImage();
  world->pixels = ExactImage();
  world->legacy_source = ExactImage();
  world->pixels_null = false;
  world->host = SimHost();
  for (int i = 0; i < MAX_FILTER_RECORDS; i++) {
    world->names[i].reset();
    world->records[i] = FilterTable();
  }
  sim_reset();
}

// Host images are cut from one random pattern at an offset chosen by the
// seed, so that a copy from the wrong place or of the wrong length shows,
// and handing out a large image costs one memcpy.
static const unsigned char *image_pattern() {
  static unsigned char *pattern = nullptr;
  if (pattern == nullptr) {
    pattern = new unsigned char[HOST_IMAGE_LIMIT + 256];
    uint32_t state = 0x9E3779B9u;
    for (uint64_t i = 0; i < HOST_IMAGE_LIMIT + 256; i++) {
      state = state * 1664525u + 1013904223u;
      pattern[i] = static_cast<unsigned char>(state >> 24);
    }
  }
  return pattern;
}

static void fill_image(unsigned char *data, uint64_t bytes, uint8_t seed) {
  memcpy(data, image_pattern() + seed, bytes);
}

static void hand_out(ExactImage *image, uint64_t claimed, uint8_t seed) {
  uint64_t bytes = claimed <= HOST_IMAGE_LIMIT ? claimed : 0;
  image->data.reset(new unsigned char[bytes]);
  image->bytes = bytes;
  fill_image(image->data.get(), bytes, seed);
}

void world_set_frame(World *world, int32_t width, int32_t height,
                     int32_t source_width, int32_t source_height,
                     uint8_t seed) {
  FrameProcInfo &info = world->host.info;
  info = FrameProcInfo();
  info.width = width;
  info.height = height;
  info.source_width = source_width;
  info.source_height = source_height;
  info.edit = sim_edit_handle();
  uint64_t display_bytes = claimed_image_bytes(width, height);
  if (world->legacy_images) {
    hand_out(&world->pixels, display_bytes, static_cast<uint8_t>(seed + 1));
    hand_out(&world->legacy_source,
             claimed_image_bytes(source_width, source_height),
             static_cast<uint8_t>(seed + 2));
  } else {
    hand_out(&world->display, display_bytes, seed);
  }
  world->host.display.data = world->display.data.get();
  world->host.legacy_source.data = world->legacy_source.data.get();
  info.pixels = world->pixels_null ? nullptr : world->pixels.data.get();
}

const WindowFacts *world_window_facts(const World &world, HWND window) {
  for (int slot = SLOT_OWN; slot <= SLOT_SECOND_PARTNER; slot++) {
    if (window == world.windows[slot]) {
      return &world.facts[slot];
    }
  }
  return nullptr;
}
