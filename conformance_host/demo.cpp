// The demo: Tandemis.auf in the conformance host on built-in sample frames, a
// colour test pattern as the source and a sepia-toned, vignetted version as
// the display. Writes PNG screenshots of the real tool window at a few sizes
// and prints the pointer messages a drag over the right image forwards.
#include <math.h>
#include <stdio.h>

#include "platform_hooks.h"
#include "png.h"
#include "session.h"

// Slate grey margins, so they stand apart from the white of the pattern.
static const uint32_t DEMO_BORDER_RGB = 0x6A7488;

static const int SOURCE_WIDTH = 640;
static const int SOURCE_HEIGHT = 360;
static const int DISPLAY_WIDTH = 480;
static const int DISPLAY_HEIGHT = 270;

static const uint32_t BARS[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                0xFF00FF, 0xFF0000, 0x0000FF};
static const uint32_t REVERSE_BARS[] = {0x0000FF, 0x101010, 0xFF00FF, 0x101010,
                                        0x00FFFF, 0x101010, 0xFFFFFF};

// Colour bars, a row of reversed bars, a grey ramp, and a ring with a
// cross through the centre, on a 640 x 360 frame.
static uint32_t test_pattern(int32_t x, int32_t y, void *) {
  double dx = x - SOURCE_WIDTH / 2.0;
  double dy = y - SOURCE_HEIGHT / 2.0;
  double radius = sqrt(dx * dx + dy * dy);
  if (fabs(radius - 150) < 2.5 ||
      (abs(static_cast<int>(dx)) < 2 && fabs(dy) < 160) ||
      (abs(static_cast<int>(dy)) < 2 && fabs(dx) < 160)) {
    return 0x202020;
  }
  int bar = x * 7 / SOURCE_WIDTH;
  if (y < SOURCE_HEIGHT * 6 / 10) {
    return BARS[bar];
  }
  if (y < SOURCE_HEIGHT * 3 / 4) {
    return REVERSE_BARS[bar];
  }
  uint32_t grey = static_cast<uint32_t>(x * 255 / (SOURCE_WIDTH - 1));
  return (grey << 16) | (grey << 8) | grey;
}

// The filter the demo pretends the host applied: sepia tone with darkened
// corners, at a smaller size.
static uint32_t filtered_pattern(int32_t x, int32_t y, void *) {
  uint32_t rgb = test_pattern(x * SOURCE_WIDTH / DISPLAY_WIDTH,
                              y * SOURCE_HEIGHT / DISPLAY_HEIGHT, nullptr);
  double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  double dx = (x - DISPLAY_WIDTH / 2.0) / DISPLAY_WIDTH;
  double dy = (y - DISPLAY_HEIGHT / 2.0) / DISPLAY_HEIGHT;
  double shade = 1.0 - 1.2 * (dx * dx + dy * dy);
  double tones[3] = {0.393 * r + 0.769 * g + 0.189 * b,
                     0.349 * r + 0.686 * g + 0.168 * b,
                     0.272 * r + 0.534 * g + 0.131 * b};
  uint32_t out = 0;
  for (double tone : tones) {
    double value = tone * shade;
    out = (out << 8) | static_cast<uint32_t>(value > 255 ? 255 : value);
  }
  return out;
}

static const char *message_name(UINT message) {
  return message == FWD_MOUSE_DOWN ? "FWD_MOUSE_DOWN"
         : message == FWD_MOUSE_UP ? "FWD_MOUSE_UP"
                                   : "FWD_MOUSE_MOVE";
}

static const char *partner_name(HWND window) {
  // "改" written out in UTF-8 for the terminal.
  return window == partners.vantiq ? "Vantiq(\xe6\x94\xb9"
                                   : "Orrelin\xe6\x94\xb9";
}

static Rect last_drawn(int from_end) {
  int seen = 0;
  for (size_t i = platform_log.size(); i-- > 0;) {
    const PlatformEvent &event = platform_log[i];
    if (event.call == CALL_STRETCH_DIBITS && seen++ == from_end) {
      return Rect{
          static_cast<int>(event.word[0]), static_cast<int>(event.word[1]),
          static_cast<int>(event.word[2]), static_cast<int>(event.word[3])};
    }
  }
  return Rect{0, 0, 0, 0};
}

static bool screenshot(Module &module, int width, int height,
                       const std::string &folder, Rect *view) {
  set_client_size(module, width, height);
  scenario.frame++;
  clear_logs();
  process_frame(module);
  Rect source = last_drawn(1);
  *view = last_drawn(0);
  char file[64];
  snprintf(file, sizeof(file), "tandemis-%dx%d.png", width, height);
  std::string path = folder + "/" + file;
  bool written = write_png(path, read_window(module.tool_window));
  printf("client %dx%d: source image at %s, displayed image (view_area) at "
         "%s -> %s%s\n",
         width, height, describe(source).c_str(), describe(*view).c_str(),
         path.c_str(), written ? "" : " (NOT WRITTEN)");
  return written;
}

// A left-button drag across the right image, posted to the tool window's
// queue as the system would, and dispatched by the message loop.
static size_t drag_across(Module &module, const Rect &view) {
  size_t mark = partner_log.size();
  const int steps = 4;
  for (int i = 0; i <= steps; i++) {
    int x = view.x + 4 + (view.width - 9) * i / steps;
    int y = view.y + 4 + (view.height - 9) * i / steps;
    UINT message = i == 0       ? WM_LBUTTONDOWN
                   : i == steps ? WM_LBUTTONUP
                                : WM_MOUSEMOVE;
    WPARAM buttons = message == WM_LBUTTONUP ? 0 : MK_LBUTTON;
    PostMessageA(module.tool_window, message, buttons, MAKELPARAM(x, y));
    pump_messages();
    printf("pointer %-14s at client (%3d, %3d)\n",
           message == WM_LBUTTONDOWN ? "WM_LBUTTONDOWN"
           : message == WM_LBUTTONUP ? "WM_LBUTTONUP"
                                     : "WM_MOUSEMOVE",
           x, y);
    for (const PartnerMessage &sent : forwarded_since(mark)) {
      printf("    -> %-10s %s wParam 0x%04X image point (%d, %d)\n",
             partner_name(sent.window), message_name(sent.message),
             static_cast<unsigned>(sent.wparam),
             static_cast<int16_t>(LOWORD(sent.lparam)),
             static_cast<int16_t>(HIWORD(sent.lparam)));
    }
    mark = partner_log.size();
  }
  return forwarded_since(0).size();
}

int run_demo(const std::string &module_path, const std::string &folder) {
  CreateDirectoryA(folder.c_str(), nullptr);
  set_border_colour(DEMO_BORDER_RGB);
  create_partner_windows();
  Module module;
  if (!start_module(&module, module_path)) {
    fprintf(stderr, "demo: cannot load %s\n", module_path.c_str());
    return 1;
  }
  scenario.source =
      make_image(SOURCE_WIDTH, SOURCE_HEIGHT, test_pattern, nullptr);
  scenario.display =
      make_image(DISPLAY_WIDTH, DISPLAY_HEIGHT, filtered_pattern, nullptr);
  scenario.frame_mem_width = SOURCE_WIDTH;
  scenario.frame_mem_height = SOURCE_HEIGHT;
  make_buffers_present(module);
  printf("%s: source %dx%d test pattern, display %dx%d sepia version\n",
         module.file_name.c_str(), SOURCE_WIDTH, SOURCE_HEIGHT, DISPLAY_WIDTH,
         DISPLAY_HEIGHT);
  printf("margins in COLOR_ACTIVEBORDER, set to 0x%06X for the demo\n",
         DEMO_BORDER_RGB);
  // Wide (margins left and right), then taller (margins above and below).
  const int sizes[][2] = {{960, 220}, {480, 400}, {641, 240}, {800, 300}};
  bool ok = true;
  Rect view = {};
  for (const auto &size : sizes) {
    ok = screenshot(module, size[0], size[1], folder, &view) && ok;
  }
  partner_log.clear();
  size_t forwarded = drag_across(module, view);
  printf("%u messages forwarded to the partner windows\n",
         static_cast<unsigned>(forwarded));
  ok = ok && forwarded > 0;
  stop_module(&module);
  destroy_partner_windows();
  restore_border_colour();
  return ok ? 0 : 1;
}
