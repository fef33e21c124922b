// Starting and stopping a module, and the helpers the checks share.
#include "session.h"

#include <stdio.h>

#include "checked_call.h"
#include "platform_hooks.h"
#include "report.h"

// The COLOR_ACTIVEBORDER value from before the first change, which restore_border_colour puts
// back.
static COLORREF saved_border_colour = 0;
static bool border_colour_changed = false;

void restore_border_colour() {
  // Returns at once unless a change is pending, so a second restore, such as the exit hook running
  // after an explicit one, does nothing.
  if (!border_colour_changed) {
    return;
  }
  INT element = COLOR_ACTIVEBORDER;
  SetSysColors(1, &element, &saved_border_colour);
  border_colour_changed = false;
}

void set_border_colour(uint32_t rgb) {
  // Saves only on the first change, so after repeated sets the restore still brings back the
  // original colour, not one set in between.
  if (!border_colour_changed) {
    saved_border_colour = GetSysColor(COLOR_ACTIVEBORDER);
  }
  border_colour_changed = true;
  // Registered so that the path through abort_with_fault also puts the colour back before the
  // process ends.
  set_exit_hook(restore_border_colour);
  INT element = COLOR_ACTIVEBORDER;
  COLORREF colour = colorref_of(rgb);
  SetSysColors(1, &element, &colour);
}

void use_callback_fp_mode(const FpuMode &mode) {
  set_callback_fp_state(mode.state);
}

void use_usual_callback_fp_mode() { set_callback_fp_state(USUAL_FP_STATE); }

bool start_module(Module *module, const std::string &path) {
  if (!load_module(module, path)) {
    return false;
  }
  scenario = default_scenario(module);
  scenario.filters = full_filter_list(*module);
  module->routing = true;
  call_on_init(*module);
  pump_messages();
  // Cleared after on_init and the message pump, so the logs the checks read hold none of start's
  // own calls.
  clear_logs();
  return true;
}

bool stop_module(Module *module) {
  call_on_exit(*module);
  // Taken after on_exit and before unload, so only memory or device contexts the module still
  // holds after exiting count against it.
  bool clean = live_allocations.empty() && open_dcs == 0;
  unload_module(module);
  free_scenario_images();
  return clean;
}

void make_buffers_present(Module &module) {
  if (!IsWindowVisible(module.tool_window)) {
    // Shown without activation, and the messages from showing are pumped before MSG_RESET is
    // delivered.
    ShowWindow(module.tool_window, SW_SHOWNOACTIVATE);
    pump_messages();
  }
  deliver(module, MSG_RESET);
}

void clear_logs() {
  platform_log.clear();
  service_log.clear();
  partner_log.clear();
}

void free_scenario_images() {
  free_image(&scenario.source);
  free_image(&scenario.display);
  free_image(&scenario.processing);
}

void set_images(int32_t source_width, int32_t source_height,
                int32_t display_width, int32_t display_height) {
  free_scenario_images();
  scenario.source =
      make_quadrant_image(source_width, source_height, PALETTE_SOURCE);
  scenario.display =
      make_quadrant_image(display_width, display_height, PALETTE_DISPLAY);
  scenario.processing =
      make_quadrant_image(display_width, display_height, PALETTE_PROCESSING);
}

bool probe_press(Module &module, int x, int y, int *image_x, int *image_y) {
  // Only messages forwarded after this mark, that is, by this press, are searched.
  size_t mark = partner_log.size();
  deliver(module, WM_LBUTTONDOWN, MK_LBUTTON,
          MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  for (const PartnerMessage &message : forwarded_since(mark)) {
    if (message.message == FWD_MOUSE_DOWN) {
      *image_x = static_cast<int16_t>(LOWORD(message.lparam));
      *image_y = static_cast<int16_t>(HIWORD(message.lparam));
      return true;
    }
  }
  return false;
}

// The forwarded positions along one line must form a single run.
static bool forwarded_run(Module &module, bool horizontal, int fixed,
                          int extent, int *first, int *end) {
  *first = -1;
  *end = -1;
  // For example, with extent 10 and hits at 3 to 6: first = 3, and end = 7 at i = 7. A further hit
  // at i = 8 returns false because end is already set.
  for (int i = 0; i < extent; i++) {
    int image_x = 0;
    int image_y = 0;
    bool hit = horizontal ? probe_press(module, i, fixed, &image_x, &image_y)
                          : probe_press(module, fixed, i, &image_x, &image_y);
    if (hit && *first < 0) {
      *first = i;
    }
    if (hit && *end >= 0) {
      return false;
    }
    if (!hit && *first >= 0 && *end < 0) {
      *end = i;
    }
  }
  // A run that reaches the last position ends at extent.
  if (*first >= 0 && *end < 0) {
    *end = extent;
  }
  return true;
}

bool recover_view_area(Module &module, const Rect &expected, int client_width,
                       int client_height, Rect *found) {
  bool empty = expected.width <= 0 || expected.height <= 0;
  // When the expected rectangle is empty, the scans go through the middle of the client area
  // instead.
  int row = empty ? client_height / 2 : expected.y + expected.height / 2;
  int column = empty ? client_width / 2 : expected.x + expected.width / 2;
  int x0, x1, y0, y1;
  if (!forwarded_run(module, true, row, client_width, &x0, &x1) ||
      !forwarded_run(module, false, column, client_height, &y0, &y1)) {
    return false;
  }
  // If neither scan forwards anything, the result is an empty rectangle and true. If only one scan
  // is empty, the area is inconsistent and the result is false.
  if (x0 < 0 || y0 < 0) {
    *found = Rect{0, 0, 0, 0};
    return x0 < 0 && y0 < 0;
  }
  *found = Rect{x0, y0, x1 - x0, y1 - y0};
  return true;
}

int expected_image_coordinate(int image_extent, int area_extent, int offset) {
  // For example, an image of 640, an area of 320 and an offset of 101 give a factor of 2.0 and a
  // result of 202.
  double factor = static_cast<double>(image_extent) / area_extent;
  double value = factor * offset;
  // Truncates toward zero, then keeps the low 16 bits as signed, so a value of 40000 comes back as
  // -25536.
  return static_cast<int16_t>(static_cast<int32_t>(value) & 0xFFFF);
}

std::string describe(const Rect &rect) {
  char text[64];
  snprintf(text, sizeof(text), "(%d, %d, %d, %d)", rect.x, rect.y, rect.width,
           rect.height);
  return text;
}
