// The simulated host's services, answering from the installed SimHost.
#include "sim_host.h"

#include <string.h>
#include <utility>

#include "sim.h"
#include "sim_pool.h"

static SimHost *active_host = nullptr;
static int edit_token = 0;

EditHandle sim_edit_handle() { return &edit_token; }

static int64_t edit_id(EditHandle edit) {
  return edit == sim_edit_handle() ? 1 : (edit == nullptr ? 0 : -1);
}

static void call_back_from(const std::string &name) {
  if (active_host->on_service) {
    active_host->on_service(name);
  }
}

static void enter(const std::string &name, std::vector<int64_t> args) {
  sim_log(name, std::move(args));
  call_back_from(name);
}

static unsigned char *handed_over(HostImage *image);

static void *HOST_CALL legacy_frame_image(EditHandle edit, int32_t frame) {
  enter("legacy_frame_image", {edit_id(edit), frame});
  return active_host->legacy_null ? nullptr
                                  : handed_over(&active_host->legacy_source);
}

static int HOST_CALL edit_is_open(EditHandle edit) {
  enter("edit_is_open", {edit_id(edit)});
  return active_host->edit_open;
}

static int HOST_CALL current_frame(EditHandle edit) {
  enter("current_frame", {edit_id(edit)});
  return active_host->frame;
}

static int HOST_CALL filter_window_shown(FilterTable *filter) {
  enter("filter_window_shown", {filter == &active_host->record ? 1 : -1});
  return active_host->window_shown;
}

static int HOST_CALL active_query(EditHandle edit) {
  enter("active_query", {edit_id(edit)});
  return active_host->active;
}

static int HOST_CALL query_sys_info(EditHandle edit, HostSysInfo *info) {
  enter("query_sys_info", {edit_id(edit)});
  if (active_host->fill_sys_info) {
    info->frame_mem_width = active_host->frame_mem_width;
    info->frame_mem_height = active_host->frame_mem_height;
  }
  return 1;
}

static FilterTable *HOST_CALL filter_at(int32_t index) {
  enter("filter_at", {index});
  if (index < 0 || static_cast<size_t>(index) >= active_host->filters.size()) {
    return nullptr;
  }
  return active_host->filters[static_cast<size_t>(index)];
}

static void *HOST_CALL display_image(EditHandle edit, int32_t selector) {
  enter("display_image", {edit_id(edit), selector});
  return active_host->display_null ? nullptr
                                   : handed_over(&active_host->display);
}

uint8_t sim_source_byte(int32_t frame, uint64_t i) {
  return static_cast<uint8_t>(i * 7 + static_cast<uint64_t>(frame) * 13 + 1);
}

// The record whose sizes the host's images have: the one described last.
static const FrameProcInfo &described_record(const SimHost &host) {
  return host.record_changed ? host.described : host.info;
}

// Writes what the real host writes: the whole source image of the frame,
// source_width x source_height x 3 bytes, whatever the destination holds.
// A test's call back into the plug-in comes first, before the write, as
// from the least tidy host: the destination must still be committed then.
static int HOST_CALL source_image(EditHandle edit, int32_t frame,
                                  void *destination, int32_t selector) {
  sim_log("source_image",
          {edit_id(edit), frame, sim_id(destination), selector});
  const FrameProcInfo &record = described_record(*active_host);
  int64_t bytes = 3LL * record.source_width * record.source_height;
  call_back_from("source_image");
  if (bytes > 0 &&
      !sim_range_is_owned(destination, static_cast<uint64_t>(bytes))) {
    sim_fail("source_image would write outside an allocated block");
  } else if (bytes > 0) {
    memcpy(destination, sim_host_prepared_source(active_host, frame),
           static_cast<size_t>(bytes));
  }
  return 1;
}

// sim_source_byte repeats every 256 bytes: the first 256 are computed, the
// rest copied from what is written already, doubling the run each time.
static void write_source(unsigned char *image, int32_t frame, size_t size) {
  size_t period = size < 256 ? size : 256;
  for (size_t i = 0; i < period; i++) {
    image[i] = sim_source_byte(frame, i);
  }
  for (size_t done = period; done < size;) {
    size_t count = done < size - done ? done : size - done;
    memcpy(image + done, image, count);
    done += count;
  }
}

// The prepared images live in the pool, whose pages are kept: a host made
// for each fuzz input then faults in no fresh memory for them.
static void prepare_source(PreparedSource *image, int32_t frame, size_t size) {
  if (image->size != size || image->bytes == nullptr) {
    sim_pool_give_back(image->bytes);
    image->bytes = sim_pool_take(size, false);
    image->size = size;
  }
  image->frame = frame;
  write_source(image->bytes, frame, size);
}

const unsigned char *sim_host_prepared_source(SimHost *host, int32_t frame) {
  const FrameProcInfo &record = described_record(*host);
  int64_t bytes = 3LL * record.source_width * record.source_height;
  size_t size = bytes > 0 ? static_cast<size_t>(bytes) : 0;
  PreparedSource *recent = host->prepared;
  if (recent[0].frame == frame && recent[0].size == size &&
      recent[0].bytes != nullptr) {
    return recent[0].bytes;
  }
  std::swap(recent[0], recent[1]);
  if (recent[0].frame != frame || recent[0].size != size ||
      recent[0].bytes == nullptr) {
    prepare_source(&recent[0], frame, size);
  }
  return recent[0].bytes;
}

void sim_host_install(SimHost *host, const FilterTable *table,
                      HWND tool_window) {
  active_host = host;
  HostServices &services = host->services;
  services.legacy_frame_image = legacy_frame_image;
  services.edit_is_open = edit_is_open;
  services.current_frame = current_frame;
  services.filter_window_shown = filter_window_shown;
  services.active_query = active_query;
  services.query_sys_info = query_sys_info;
  services.filter_at = filter_at;
  services.display_image = display_image;
  services.source_image = source_image;
  host->record = *table;
  host->record.services = &host->services;
  host->record.tool_window = tool_window;
}

// Images are cut from one pseudo-random run at an offset chosen by the
// seed, repeated with a period that is no multiple of 3 or 4, so that a
// copy from the wrong place or of the wrong length shows, and handing out a
// large image costs a few copies rather than a byte-by-byte generator.
static const size_t PATTERN_PERIOD = 65521;

static const unsigned char *image_pattern() {
  static unsigned char pattern[PATTERN_PERIOD + 256];
  static bool made = false;
  if (!made) {
    uint32_t state = 0x9E3779B9u;
    for (unsigned char &byte : pattern) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<unsigned char>(state >> 24);
    }
    made = true;
  }
  return pattern;
}

static void fill_image(unsigned char *data, uint64_t size, uint8_t seed) {
  const unsigned char *pattern = image_pattern() + seed;
  for (uint64_t done = 0; done < size; done += PATTERN_PERIOD) {
    uint64_t left = size - done;
    memcpy(data + done, pattern,
           static_cast<size_t>(left < PATTERN_PERIOD ? left : PATTERN_PERIOD));
  }
}

static unsigned char *handed_over(HostImage *image) {
  if (!image->written) {
    fill_image(image->data, image->size, image->seed);
    image->written = true;
  }
  return image->data;
}

void sim_host_hand_over_pixels(SimHost *host) { handed_over(&host->pixels); }

static void free_image(HostImage *image) {
  if (image->data != nullptr) {
    sim_unregister_host_image(image->data);
    sim_pool_give_back(image->data);
  }
  *image = HostImage();
}

// An image of width x height x 3 bytes, or an empty one when a size is
// negative or the image would pass the host's limit (the product cannot
// overflow); written now unless the host writes images when it hands them.
static void allocate_image(const SimHost &host, HostImage *image, int32_t width,
                           int32_t height, uint8_t seed) {
  uint64_t bytes =
      3 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  image->size =
      width >= 0 && height >= 0 && bytes <= host.image_limit ? bytes : 0;
  image->data = sim_pool_take(image->size, false);
  image->seed = seed;
  if (!host.write_when_handed) {
    handed_over(image);
  }
  sim_register_host_image(image->data, image->size);
}

void sim_host_set_frame(SimHost *host, int32_t width, int32_t height,
                        int32_t source_width, int32_t source_height,
                        uint8_t seed) {
  FrameProcInfo &info = host->info;
  info = FrameProcInfo();
  host->record_changed = false;
  free_image(&host->moved_pixels);
  info.width = width;
  info.height = height;
  info.source_width = source_width;
  info.source_height = source_height;
  info.edit = sim_edit_handle();
  free_image(&host->display);
  free_image(&host->pixels);
  free_image(&host->legacy_source);
  if (host->display_images) {
    allocate_image(*host, &host->display, width, height, seed);
  }
  if (host->legacy_images) {
    allocate_image(*host, &host->pixels, width, height,
                   static_cast<uint8_t>(seed + 1));
    allocate_image(*host, &host->legacy_source, source_width, source_height,
                   static_cast<uint8_t>(seed + 2));
  }
  info.pixels = host->pixels.data;
}

void sim_host_release(SimHost *host) {
  free_image(&host->moved_pixels);
  host->record_changed = false;
  free_image(&host->display);
  free_image(&host->pixels);
  free_image(&host->legacy_source);
  host->info.pixels = nullptr;
  for (PreparedSource &image : host->prepared) {
    sim_pool_give_back(image.bytes);
    image = PreparedSource();
  }
}

// Negative whatever it was: a size of 0 becomes -1.
static int32_t negative_size(int32_t size) {
  if (size > 0) {
    return -size;
  }
  return size == 0 ? -1 : size;
}

// Another image of the size of the first, written with another pattern; a
// second move points at the same one.
static void move_pixels(SimHost *host) {
  if (host->moved_pixels.data == nullptr) {
    HostImage &moved = host->moved_pixels;
    moved.size = host->pixels.size;
    moved.data = sim_pool_take(moved.size, false);
    moved.seed = static_cast<uint8_t>(host->pixels.seed + 101);
    handed_over(&moved);
    sim_register_host_image(moved.data, moved.size);
  }
  host->info.pixels = host->moved_pixels.data;
}

void sim_host_change_record(SimHost *host, HostCallbackChange change) {
  if (!host->record_changed) {
    host->described = host->info;
    host->record_changed = true;
  }
  FrameProcInfo &info = host->info;
  switch (change) {
  case CALLBACK_SIZES_LARGER:
    info.width = info.source_width = HOST_CALLBACK_LARGER_WIDTH;
    info.height = info.source_height = HOST_CALLBACK_LARGER_HEIGHT;
    return;
  case CALLBACK_SIZES_NEGATIVE:
    info.width = negative_size(info.width);
    info.height = negative_size(info.height);
    info.source_width = negative_size(info.source_width);
    info.source_height = negative_size(info.source_height);
    return;
  case CALLBACK_PIXELS_MOVED:
    move_pixels(host);
    return;
  case CALLBACK_EDIT_CLOSED:
    host->edit_open = 0;
    return;
  case CALLBACK_HIDDEN:
    host->window_shown = 0;
    return;
  case CALLBACK_RELEASED_AND_MADE_AGAIN:
    host->window_shown = 1;
    return;
  case CALLBACK_RELEASED:
    return;
  }
}
