// The simulated host, windows and images the fuzz target runs the plug-in in.
#include "world.h"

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

void world_reset(World *world, const FilterTable *table, bool legacy_images) {
  world_clear(world);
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
  sim_host_install(&world->host, table, world->windows[SLOT_OWN]);
  world->host.image_limit = HOST_IMAGE_LIMIT;
  world->host.display_images = !legacy_images;
  world->host.legacy_images = legacy_images;
  // Most frames an input describes are replaced before the plug-in reads
  // them; writing each image only when the host hands it over spares
  // writing megabytes the plug-in never sees.
  world->host.write_when_handed = true;
  world->host.frame_mem_width = 64;
  world->host.frame_mem_height = 48;
  world_set_frame(world, 64, 48, 64, 48, 0);
}

void world_clear(World *world) {
  world->pixels_null = false;
  sim_host_release(&world->host);
  world->host = SimHost();
  for (int i = 0; i < MAX_FILTER_RECORDS; i++) {
    world->names[i].reset();
    world->records[i] = FilterTable();
  }
  sim_reset();
}

void world_set_frame(World *world, int32_t width, int32_t height,
                     int32_t source_width, int32_t source_height,
                     uint8_t seed) {
  sim_host_set_frame(&world->host, width, height, source_width, source_height,
                     seed);
  if (world->pixels_null) {
    world->host.info.pixels = nullptr;
  }
}

const WindowFacts *world_window_facts(const World &world, HWND window) {
  for (int slot = SLOT_OWN; slot <= SLOT_SECOND_PARTNER; slot++) {
    if (window == world.windows[slot]) {
      return &world.facts[slot];
    }
  }
  return nullptr;
}

static Callback notification(const World &world, UINT message) {
  Callback call;
  call.kind = CALL_MESSAGE;
  call.message = message;
  call.edit = sim_edit_handle();
  call.window = world.windows[SLOT_OWN];
  return call;
}

std::vector<Callback> world_change_host(World *world, HostCallbackChange change,
                                        bool legacy) {
  sim_host_change_record(&world->host, change);
  switch (change) {
  case CALLBACK_RELEASED:
    return {notification(*world, MSG_RELEASE)};
  case CALLBACK_HIDDEN:
    return {notification(*world, MSG_VISIBILITY)};
  case CALLBACK_RELEASED_AND_MADE_AGAIN:
    return {notification(*world, MSG_RELEASE),
            notification(*world, legacy ? MSG_PREPARE : MSG_RESET)};
  default:
    return {};
  }
}
