// Frame capture: which images are fetched and copied when, through the
// services for the newest host and through FrameProcInfo.pixels and
// legacy_frame_image for the older ones, and images larger than a buffer.
#include <stdio.h>

#include <string>

#include "checks.h"
#include "platform_hooks.h"
#include "report.h"

static const uint32_t LEGACY_BUFFER_BYTES = 0x176A00;

// The source sizes (width, height) of each StretchDIBits logged, in order.
static std::vector<std::pair<int, int>> drawn_sizes() {
  std::vector<std::pair<int, int>> sizes;
  for (const PlatformEvent &event : platform_log) {
    if (event.call == CALL_STRETCH_DIBITS) {
      sizes.push_back(
          {static_cast<int>(event.word[6]), static_cast<int>(event.word[7])});
    }
  }
  return sizes;
}

static bool drew(int index, int width, int height) {
  std::vector<std::pair<int, int>> sizes = drawn_sizes();
  return index < static_cast<int>(sizes.size()) &&
         sizes[index] == std::make_pair(width, height);
}

static Rect drawn_rect(int index) {
  int seen = 0;
  for (const PlatformEvent &event : platform_log) {
    if (event.call == CALL_STRETCH_DIBITS && seen++ == index) {
      return Rect{
          static_cast<int>(event.word[0]), static_cast<int>(event.word[1]),
          static_cast<int>(event.word[2]), static_cast<int>(event.word[3])};
    }
  }
  return Rect{0, 0, 0, 0};
}

// Every pixel of a drawn rectangle belongs to the palette (or is black).
static int pixels_not_in(const Screenshot &shot, const Rect &rect,
                         Palette palette, bool black) {
  int wrong = 0;
  for (int y = rect.y; y < rect.y + rect.height; y++) {
    for (int x = rect.x; x < rect.x + rect.width; x++) {
      uint32_t pixel = pixel_at(shot, x, y);
      bool ok = black ? pixel == 0
                      : pixel == palette_colour(palette, TOP_LEFT) ||
                            pixel == palette_colour(palette, TOP_RIGHT) ||
                            pixel == palette_colour(palette, BOTTOM_LEFT) ||
                            pixel == palette_colour(palette, BOTTOM_RIGHT);
      wrong += !ok;
    }
  }
  return wrong;
}

// Pixels of rect that are not the background colour.
static int pixels_not_background(const Screenshot &shot, const Rect &rect) {
  int wrong = 0;
  for (int y = rect.y; y < rect.y + rect.height; y++) {
    for (int x = rect.x; x < rect.x + rect.width; x++) {
      wrong += pixel_at(shot, x, y) != BORDER_RGB;
    }
  }
  return wrong;
}

// Both images drawn at width x height, each half showing its own image.
static void expect_both_drawn_whole(const Module &module, int width,
                                    int height) {
  expect(drew(0, width, height) && drew(1, width, height),
         "the %dx%d images were not both drawn", width, height);
  Screenshot shot = read_client(module.tool_window);
  expect(pixels_not_in(shot, drawn_rect(0), PALETTE_SOURCE, false) == 0,
         "the left half is not the source image");
  expect(pixels_not_in(shot, drawn_rect(1), PALETTE_DISPLAY, false) == 0,
         "the right half is not the processed image");
}

// Bytes each buffer of the module holds: frame-memory rows padded to 4
// bytes for the newest host, the fixed size for the legacy ones.
static uint32_t buffer_capacity(const Module &module) {
  if (module.version != 98) {
    return LEGACY_BUFFER_BYTES;
  }
  uint32_t row = (3 * static_cast<uint32_t>(scenario.frame_mem_width) + 3) &
                 ~static_cast<uint32_t>(3);
  return row * static_cast<uint32_t>(scenario.frame_mem_height);
}

static bool begin_module_check(Module *module, const std::string &path,
                               const char *what) {
  begin_check("capture " + file_name_of(path) + ": " + what);
  if (!expect(start_module(module, path), "the module could not be loaded")) {
    end_check();
    return false;
  }
  set_client_size(*module, 320, 140);
  make_buffers_present(*module);
  return true;
}

static void finish_module_check(Module *module) {
  expect(live_allocations.size() == 2 || live_allocations.empty(),
         "the module holds %u blocks",
         static_cast<unsigned>(live_allocations.size()));
  stop_module(module);
  end_check();
}

// The newest host: source_image once per frame number, display_image on
// every call, both drawn each time.
static void check_frame_cache(const std::string &path) {
  Module module;
  if (!begin_module_check(&module, path, "source fetched once per frame")) {
    return;
  }
  set_images(640, 480, 320, 240);
  scenario.frame = 7;
  clear_logs();
  process_frame(module);
  process_frame(module);
  expect(count_service(SLOT_SOURCE_IMAGE) == 1,
         "source_image called %u times for one frame",
         static_cast<unsigned>(count_service(SLOT_SOURCE_IMAGE)));
  expect(count_service(SLOT_DISPLAY_IMAGE) == 2,
         "display_image called %u times for two calls",
         static_cast<unsigned>(count_service(SLOT_DISPLAY_IMAGE)));
  expect(count_calls(CALL_STRETCH_DIBITS) == 4, "not drawn twice");
  expect(count_service(SLOT_LEGACY_FRAME_IMAGE) == 0,
         "legacy_frame_image called");
  // A new size under the same frame number is not fetched.
  set_images(320, 240, 320, 240);
  clear_logs();
  process_frame(module);
  expect(count_service(SLOT_SOURCE_IMAGE) == 0 && drew(0, 640, 480),
         "a new source size under the same frame was fetched");
  deliver(module, MSG_RESET);
  clear_logs();
  process_frame(module);
  expect(count_service(SLOT_SOURCE_IMAGE) == 1 && drew(0, 320, 240),
         "after MSG_RESET the same frame was not fetched anew");
  deliver(module, MSG_RESET);
  scenario.frame = -1;
  clear_logs();
  process_frame(module);
  expect(count_service(SLOT_SOURCE_IMAGE) == 0 && drew(0, 320, 240),
         "frame -1 after MSG_RESET was fetched");
  finish_module_check(&module);
}

struct GateCase {
  const char *what;
  int edit_open;
  int active;
  bool buffers;
  std::vector<int> services; // the service calls on_process makes, in order
};

static void check_gates(const std::string &path) {
  const int edit = SLOT_EDIT_IS_OPEN;
  const int active = SLOT_ACTIVE_QUERY;
  const GateCase cases[] = {
      {"no open edit", 0, 1, true, {edit}},
      {"no buffers", 1, 1, false, {edit}},
      {"host declines", 1, 0, true, {edit, active}},
  };
  for (const GateCase &gate : cases) {
    Module module;
    if (!begin_module_check(&module, path, gate.what)) {
      continue;
    }
    set_images(64, 48, 64, 48);
    if (!gate.buffers) {
      deliver(module, MSG_RELEASE);
    }
    scenario.edit_open = gate.edit_open;
    scenario.active = gate.active;
    clear_logs();
    uint32_t result = process_frame(module);
    std::vector<int> made;
    for (const ServiceCall &call : service_log) {
      made.push_back(call.slot);
    }
    expect(result == 1 && made == gate.services,
           "on_process made %u service calls, expected %u",
           static_cast<unsigned>(made.size()),
           static_cast<unsigned>(gate.services.size()));
    expect(count_calls(CALL_GET_DC) == 0, "on_process drew");
    scenario.edit_open = 1;
    scenario.active = 1;
    finish_module_check(&module);
  }
}

// Images the host should never send, larger than the buffers: nothing is
// written or read past a buffer, and the oversized display shows nothing.
static void check_oversize(const std::string &path, int width, int height) {
  Module module;
  char what[80];
  snprintf(what, sizeof(what), "images of %dx%d beyond the buffers", width,
           height);
  if (!begin_module_check(&module, path, what)) {
    return;
  }
  set_images(width, height, width, height);
  scenario.frame = 3;
  clear_logs();
  process_frame(module);
  process_frame(module);
  std::vector<std::pair<int, int>> sizes = drawn_sizes();
  for (const std::pair<int, int> &size : sizes) {
    expect(size != std::make_pair(width, height),
           "an image of %dx%d was drawn from a smaller buffer", width, height);
  }
  finish_module_check(&module);
}

// A frame that fits, then one whose source is too large for its buffer:
// the left half shows background, not the earlier frame, and going back to
// the earlier frame fetches it again, since nothing counts as cached.
static void check_source_left_out(const std::string &path) {
  Module module;
  if (!begin_module_check(&module, path,
                          "a source too large for its buffer after one that "
                          "fits shows background")) {
    return;
  }
  const int source_slot =
      module.version == 98 ? SLOT_SOURCE_IMAGE : SLOT_LEGACY_FRAME_IMAGE;
  set_images(320, 240, 320, 240);
  scenario.frame = 6;
  process_frame(module);
  set_images(1024, 600, 320, 240);
  scenario.frame = 7;
  clear_logs();
  process_frame(module);
  expect(count_service(source_slot) == 0,
         "the source too large for its buffer was asked for");
  Screenshot shot = read_client(module.tool_window);
  int shown = pixels_not_background(shot, Rect{0, 0, 160, 140});
  expect(shown == 0,
         "%d pixels of the left half show something other than the "
         "background",
         shown);
  set_images(320, 240, 320, 240);
  scenario.frame = 6;
  clear_logs();
  process_frame(module);
  expect(count_service(source_slot) == 1 && drew(0, 320, 240),
         "the earlier frame was not fetched and drawn again");
  finish_module_check(&module);
}

// A display image whose packed pixels fit its buffer but whose rows, padded
// to 4 bytes, would pass its end, is left out: its half shows background,
// and no press there reaches the partners, where one over the image drawn
// before it did.
static void check_display_left_out(const std::string &path) {
  Module module;
  if (!begin_module_check(&module, path,
                          "a display left out for its buffer takes no "
                          "presses")) {
    return;
  }
  const bool forwards = module.version != 96;
  set_images(320, 240, 320, 240);
  scenario.frame = 1;
  process_frame(module);
  int image_x = 0;
  int image_y = 0;
  expect(probe_press(module, 240, 70, &image_x, &image_y) == forwards,
         "a press over the drawn display image was %s",
         forwards ? "not forwarded" : "forwarded");
  // 321 columns: 963 bytes a row packed, 964 padded.
  const int rows = static_cast<int>(buffer_capacity(module) / 963);
  set_images(320, 240, 321, rows);
  scenario.frame = 2;
  clear_logs();
  process_frame(module);
  expect(drawn_sizes().size() == 1 && drew(0, 320, 240),
         "the display of 321x%d was drawn from a buffer too small for it",
         rows);
  Screenshot shot = read_client(module.tool_window);
  int shown = pixels_not_background(shot, Rect{160, 0, 160, 140});
  expect(shown == 0,
         "%d pixels of the right half show something other than the "
         "background",
         shown);
  int forwarded = 0;
  for (int x = 160; x < 320; x += 8) {
    for (int y : {0, 70, 139}) {
      forwarded += probe_press(module, x, y, &image_x, &image_y) ? 1 : 0;
    }
  }
  expect(forwarded == 0, "%d presses over the display left out were forwarded",
         forwarded);
  finish_module_check(&module);
}

// Row lengths that are no multiple of 4: the renderer reads padded rows, so
// the buffers must hold them.
static void check_odd_frame_memory(const std::string &path) {
  Module module;
  begin_check("capture " + file_name_of(path) +
              ": frame memory 321x241 with images of that size");
  if (!expect(start_module(&module, path), "the module could not be loaded")) {
    end_check();
    return;
  }
  scenario.frame_mem_width = 321;
  scenario.frame_mem_height = 241;
  make_buffers_present(module);
  set_images(321, 241, 321, 241);
  clear_logs();
  scenario.frame = 1;
  process_frame(module);
  expect(drew(0, 321, 241) && drew(1, 321, 241),
         "the images were not drawn at their size");
  finish_module_check(&module);
}

void check_capture(const std::string &path) {
  check_frame_cache(path);
  check_gates(path);
  check_oversize(path, 1024, 600);
  check_source_left_out(path);
  check_display_left_out(path);
  check_odd_frame_memory(path);
  check_streamed_frame(path);
}

// --- the legacy hosts --------------------------------------------------------

// A null image from legacy_frame_image is one that did not arrive: the left
// half shows background, not frame 6's bytes as frame 7, the right half
// follows pixels, and the next call asks for frame 7 again and shows it.
static void check_null_frame_image(const std::string &path) {
  Module module;
  if (!begin_module_check(&module, path,
                          "null legacy_frame_image for frame 7")) {
    return;
  }
  set_images(640, 480, 640, 480);
  scenario.frame = 6;
  process_frame(module);
  scenario.frame = 7;
  scenario.legacy_image_null = true;
  free_image(&scenario.display);
  scenario.display = make_quadrant_image(640, 480, PALETTE_SECOND_DISPLAY);
  clear_logs();
  process_frame(module);
  expect(count_service(SLOT_LEGACY_FRAME_IMAGE) == 1,
         "legacy_frame_image asked %u times for frame 7",
         static_cast<unsigned>(count_service(SLOT_LEGACY_FRAME_IMAGE)));
  expect(count_service(SLOT_SOURCE_IMAGE) == 0 &&
             count_service(SLOT_DISPLAY_IMAGE) == 0,
         "a service of the newest host was called");
  Screenshot shot = read_client(module.tool_window);
  int shown = pixels_not_background(shot, Rect{0, 0, 160, 140});
  expect(shown == 0,
         "%d pixels of the left half show something other than the "
         "background after a null image",
         shown);
  Rect right = drawn_rect(static_cast<int>(drawn_sizes().size()) - 1);
  expect(right.width > 0 &&
             pixels_not_in(shot, right, PALETTE_SECOND_DISPLAY, false) == 0,
         "the right half does not show the new pixels");
  scenario.legacy_image_null = false;
  clear_logs();
  process_frame(module);
  expect(count_service(SLOT_LEGACY_FRAME_IMAGE) == 1,
         "frame 7 was not asked for again after the null image");
  shot = read_client(module.tool_window);
  Rect left = drawn_rect(0);
  expect(drew(0, 640, 480) && left.width > 0 &&
             pixels_not_in(shot, left, PALETTE_SOURCE, false) == 0,
         "the left half does not show frame 7 once it arrived");
  finish_module_check(&module);
}

// 512 x 999 x 3 bytes fill a legacy buffer exactly.
static void check_exact_fit(const std::string &path) {
  Module module;
  if (!begin_module_check(&module, path, "512x999 fills a buffer exactly")) {
    return;
  }
  set_client_size(module, 600, 500);
  set_images(512, 999, 512, 999);
  scenario.frame = 1;
  clear_logs();
  process_frame(module);
  expect_both_drawn_whole(module, 512, 999);
  finish_module_check(&module);
}

static void check_legacy_sizes(const std::string &path) {
  Module module;
  if (!begin_module_check(&module, path,
                          "buffers of the fixed capacity, hidden or shown")) {
    return;
  }
  for (const PlatformEvent &event : platform_log) {
    if (event.call == CALL_VIRTUAL_ALLOC) {
      expect(event.word[0] == LEGACY_BUFFER_BYTES, "VirtualAlloc of %u bytes",
             event.word[0]);
    }
  }
  expect(count_service(SLOT_QUERY_SYS_INFO) == 0 &&
             count_service(SLOT_FILTER_WINDOW_SHOWN) == 0,
         "a legacy module asked for the frame memory or the window state");
  finish_module_check(&module);
}

void check_legacy_capture(const std::string &path) {
  check_null_frame_image(path);
  check_exact_fit(path);
  check_legacy_sizes(path);
  check_oversize(path, 1024, 600);
  check_source_left_out(path);
  check_display_left_out(path);
}
