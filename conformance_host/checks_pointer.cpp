// Pointer forwarding with real partner windows: which presses, drags and
// releases reach which partner, in which order, with which image point; and
// a partner that makes the host call the plug-in in the middle of a send.
#include <stdio.h>

#include "checked_call.h"
#include "checks.h"
#include "platform_hooks.h"
#include "report.h"

// A client size and display image that put view_area where a case needs it.
struct PointerSetup {
  int client_width;
  int client_height;
  int display_width;
  int display_height;
  // Where presses are expected to be forwarded; it is used both to recover the area and as the
  // origin for image coordinates.
  Rect view_area;
};

// setup indexes SETUPS. When sent is false, no partner may receive anything.
struct PointerCase {
  const char *what;
  int setup;
  UINT message;
  WPARAM wparam;
  int x;
  int y;
  bool sent;
  int image_x; // -1: computed from the mapping
  int image_y;
};

static const PointerSetup SETUPS[] = {
    // 160 / rd32 is 119.99999…, so the image is 119 rows high, not 120.
    {320, 140, 640, 480, {160, 10, 160, 119}},
    {308, 116, 640, 480, {154, 0, 154, 115}},
    {100, 22, 640, 480, {50, 0, 29, 22}},
};

// Rows that share a setup must be adjacent, because run_cases applies a setup only when the index
// changes. In setup 0, view_area spans x 160 to 319 and y 10 to 128, so x 320, y 129, x 159 and y
// 9 each lie one pixel outside it.
static const PointerCase CASES[] = {
    {"top-left of view_area", 0, WM_LBUTTONDOWN, MK_LBUTTON, 160, 10, true, 0,
     0},
    {"bottom-right of view_area", 0, WM_LBUTTONDOWN, MK_LBUTTON, 319, 128, true,
     636, 475},
    {"right of view_area", 0, WM_LBUTTONDOWN, MK_LBUTTON, 320, 50, false, 0, 0},
    {"left of view_area", 0, WM_LBUTTONDOWN, MK_LBUTTON, 159, 50, false, 0, 0},
    {"below view_area", 0, WM_LBUTTONDOWN, MK_LBUTTON, 200, 129, false, 0, 0},
    {"above view_area", 0, WM_LBUTTONDOWN, MK_LBUTTON, 200, 9, false, 0, 0},
    {"left of the client area", 0, WM_LBUTTONDOWN, MK_LBUTTON, -1, 50, false, 0,
     0},
    {"above the client area", 0, WM_LBUTTONDOWN, MK_LBUTTON, 200, -16, false, 0,
     0},
    {"release with wparam 0", 0, WM_LBUTTONUP, 0, 200, 50, true, -1, -1},
    {"press with MK_LBUTTON and MK_CONTROL", 0, WM_LBUTTONDOWN, 0x0009, 200, 50,
     true, -1, -1},
    {"drag with MK_LBUTTON", 0, WM_MOUSEMOVE, MK_LBUTTON, 250, 100, true, -1,
     -1},
    {"move without the button", 0, WM_MOUSEMOVE, 0, 250, 100, false, 0, 0},
    {"640 / 154 rounded before it scales 77", 1, WM_LBUTTONDOWN, MK_LBUTTON,
     231, 50, true, 319, -1},
    {"480 / 22 rounded before it scales 11", 2, WM_LBUTTONDOWN, MK_LBUTTON, 60,
     11, true, -1, 239},
};

// Everything other than a press or a release maps to the move message.
static UINT forwarded(UINT message) {
  return message == WM_LBUTTONDOWN ? FWD_MOUSE_DOWN
         : message == WM_LBUTTONUP ? FWD_MOUSE_UP
                                   : FWD_MOUSE_MOVE;
}

// The source is always 640 x 480; processing a frame lets the module lay out view_area for the new
// client size and display image.
static void apply_setup(Module &module, const PointerSetup &setup,
                        int32_t frame) {
  set_client_size(module, setup.client_width, setup.client_height);
  set_images(640, 480, setup.display_width, setup.display_height);
  scenario.frame = frame;
  process_frame(module);
}

// The cast to WORD keeps a negative coordinate in 16 bits, so -1 travels as 0xFFFF, as it would in
// a real window message.
static LPARAM position(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

// Exactly one message to each visible partner, the first partner first,
// all with the same message, wparam and lparam.
static void expect_messages(const std::vector<PartnerMessage> &got,
                            const std::vector<HWND> &receivers, UINT message,
                            WPARAM wparam, LPARAM lparam) {
  // A count mismatch stops the check before the per-index comparisons, which could otherwise read
  // past got.
  if (!expect(got.size() == receivers.size(),
              "%u partner messages, expected %u",
              static_cast<unsigned>(got.size()),
              static_cast<unsigned>(receivers.size()))) {
    return;
  }
  for (size_t i = 0; i < got.size(); i++) {
    expect(got[i].window == receivers[i], "message %u went to the wrong window",
           static_cast<unsigned>(i));
    expect(got[i].message == message && got[i].wparam == wparam &&
               got[i].lparam == lparam,
           "message %u is (0x%04X, 0x%X, 0x%08lX), expected (0x%04X, 0x%X, "
           "0x%08lX)",
           static_cast<unsigned>(i), got[i].message,
           static_cast<unsigned>(got[i].wparam), got[i].lparam, message,
           static_cast<unsigned>(wparam), lparam);
  }
}

// The expected image point is either fixed by the case or computed from the offset within
// view_area; a release at (200, 50) in setup 0 uses offsets 40 and 40.
static void check_case(Module &module, const PointerCase &item,
                       const std::vector<HWND> &receivers) {
  const PointerSetup &setup = SETUPS[item.setup];
  const Rect &area = setup.view_area;
  int image_x = item.image_x >= 0
                    ? item.image_x
                    : expected_image_coordinate(setup.display_width, area.width,
                                                item.x - area.x);
  int image_y = item.image_y >= 0
                    ? item.image_y
                    : expected_image_coordinate(setup.display_height,
                                                area.height, item.y - area.y);
  size_t mark = partner_log.size();
  uint32_t result =
      deliver(module, item.message, item.wparam, position(item.x, item.y));
  expect(result == 0, "answered %u", result);
  // A host-96 module must forward nothing, whatever sent says.
  std::vector<HWND> expected_receivers =
      item.sent && module.version != 96 ? receivers : std::vector<HWND>();
  // The forwarded message keeps the original wparam, and its lparam carries the image point in
  // place of the window point.
  expect_messages(forwarded_since(mark), expected_receivers,
                  forwarded(item.message), item.wparam,
                  MAKELPARAM(image_x, image_y));
}

// Setting setup to -1 forces the first case to apply its setup; each later change gets the next
// frame number.
static void run_cases(Module &module, const std::vector<HWND> &receivers,
                      const char *visibility, const FpuMode &mode) {
  int setup = -1;
  int32_t frame = 1;
  for (const PointerCase &item : CASES) {
    if (item.setup != setup) {
      setup = item.setup;
      apply_setup(module, SETUPS[setup], frame++);
      char name[160];
      snprintf(name, sizeof(name), "pointer %s view_area %s, %s [%s]",
               module.file_name.c_str(),
               describe(SETUPS[setup].view_area).c_str(), visibility,
               mode.name);
      // Recovered once per setup, while a partner listens.
      if (module.version != 96 && !receivers.empty()) {
        begin_check(name);
        Rect found = {};
        bool one = recover_view_area(module, SETUPS[setup].view_area,
                                     SETUPS[setup].client_width,
                                     SETUPS[setup].client_height, &found);
        const Rect &want = SETUPS[setup].view_area;
        expect(one && found.x == want.x && found.y == want.y &&
                   found.width == want.width && found.height == want.height,
               "presses are forwarded over %s", describe(found).c_str());
        end_check();
      }
    }
    char name[200];
    snprintf(name, sizeof(name), "pointer %s %s at (%d, %d), %s [%s]",
             module.file_name.c_str(), item.what, item.x, item.y, visibility,
             mode.name);
    begin_check(name);
    check_case(module, item, receivers);
    end_check();
  }
}

static void set_visible(HWND window, bool visible) {
  ShowWindow(window, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// The filter list is scanned once, up to its first null entry, on_init
// answering 1 whatever it finds.
static void check_partner_lookup(Module &module, const FpuMode &mode) {
  char name[160];
  snprintf(name, sizeof(name), "pointer %s filter list scanned once [%s]",
           module.file_name.c_str(), mode.name);
  begin_check(name);
  scenario.filters.clear();
  clear_logs();
  call_on_init(module);
  size_t asked = count_service(SLOT_FILTER_AT);
  expect(asked == (module.version == 96 ? 0u : 1u),
         "an empty list was asked %u times", static_cast<unsigned>(asked));
  apply_setup(module, SETUPS[0], 50);
  size_t mark = partner_log.size();
  // The press at (200, 50) lies inside setup 0's view_area, so only the empty list can explain why
  // nothing is forwarded.
  deliver(module, WM_LBUTTONDOWN, MK_LBUTTON, position(200, 50));
  expect(forwarded_since(mark).empty(),
         "a press was forwarded with no partner in the list");
  scenario.filters = full_filter_list(module);
  clear_logs();
  call_on_init(module);
  asked = count_service(SLOT_FILTER_AT);
  size_t want = module.version == 96 ? 0 : scenario.filters.size() + 1;
  expect(asked == want, "filter_at asked %u times, expected %u",
         static_cast<unsigned>(asked), static_cast<unsigned>(want));
  apply_setup(module, SETUPS[0], 51);
  clear_logs();
  // Twenty presses after on_init must reuse the partners it found, with no further filter_at
  // calls.
  for (int i = 0; i < 20; i++) {
    deliver(module, WM_LBUTTONDOWN, MK_LBUTTON, position(200, 50));
  }
  expect(count_service(SLOT_FILTER_AT) == 0,
         "the filter list was scanned again for a message");
  end_check();
}

// The 96 module runs only with both partners shown. Other modules then run with the first partner
// hidden, then both hidden, then only the second hidden, and both are shown again at the end.
void check_pointer(const std::string &path, const FpuMode &mode) {
  Module module;
  if (!start_module(&module, path)) {
    begin_check("pointer " + file_name_of(path));
    expect(false, "the module could not be loaded");
    end_check();
    return;
  }
  use_callback_fp_mode(mode);
  make_buffers_present(module);
  check_partner_lookup(module, mode);
  // The receivers are listed in the order the sends must arrive, the first partner first.
  run_cases(module, {partners.vantiq, partners.orrelin}, "both partners shown",
            mode);
  if (module.version != 96) {
    set_visible(partners.vantiq, false);
    run_cases(module, {partners.orrelin}, "first partner hidden", mode);
    set_visible(partners.orrelin, false);
    run_cases(module, {}, "both partners hidden", mode);
    set_visible(partners.vantiq, true);
    run_cases(module, {partners.vantiq}, "second partner hidden", mode);
    set_visible(partners.orrelin, true);
  }
  use_usual_callback_fp_mode();
  stop_module(&module);
}

// --- re-entrancy -------------------------------------------------------------

static Module *reentered_module = nullptr;
// The answers to MSG_RELEASE and WM_PAINT delivered inside the send.
static uint32_t reentry_results[2];
static int reentries = 0;

// While the first partner handles the press, the host releases the plug-in's
// buffers and repaints it.
static void release_during_send(HWND window, UINT message) {
  // This acts only once, for the first partner's press, and clears reentered_module so that later
  // sends do nothing.
  if (reentered_module == nullptr || window != partners.vantiq ||
      message != FWD_MOUSE_DOWN) {
    return;
  }
  Module &module = *reentered_module;
  reentered_module = nullptr;
  reentry_results[0] = deliver(module, MSG_RELEASE);
  reentry_results[1] = deliver(module, WM_PAINT);
  reentries++;
}

// An empty read-back does not count as background.
static bool all_background(const Screenshot &shot) {
  if (shot.rgb.empty()) {
    return false;
  }
  for (uint32_t pixel : shot.rgb) {
    if (pixel != BORDER_RGB) {
      return false;
    }
  }
  return true;
}

void check_reentrancy(const std::string &path) {
  Module module;
  begin_check("re-entrancy " + file_name_of(path) +
              ": MSG_RELEASE and WM_PAINT inside the first send");
  if (!expect(start_module(&module, path), "the module could not be loaded")) {
    end_check();
    return;
  }
  make_buffers_present(module);
  apply_setup(module, SETUPS[0], 1);
  clear_logs();
  reentered_module = &module;
  reentries = 0;
  // The hook is set only around this one press and cleared straight after.
  partner_reaction = release_during_send;
  uint32_t result =
      deliver(module, WM_LBUTTONDOWN, MK_LBUTTON, position(200, 50));
  partner_reaction = nullptr;
  reentered_module = nullptr;
  expect(result == 0, "the press answered %u", result);
  expect(reentries == 1, "the partner re-entered %d times", reentries);
  expect(reentry_results[0] == 0 && reentry_results[1] == 0,
         "MSG_RELEASE answered %u and WM_PAINT %u inside the send",
         reentry_results[0], reentry_results[1]);
  const Rect &area = SETUPS[0].view_area;
  LPARAM point =
      MAKELPARAM(expected_image_coordinate(640, area.width, 200 - area.x),
                 expected_image_coordinate(480, area.height, 50 - area.y));
  // Releasing inside the first send must not stop the second partner from getting the same press
  // with the same image point.
  expect_messages(forwarded_since(0), {partners.vantiq, partners.orrelin},
                  FWD_MOUSE_DOWN, MK_LBUTTON, point);
  expect(count_calls(CALL_VIRTUAL_FREE) == 2 && live_allocations.empty(),
         "the buffers were not released inside the send");
  expect(open_dcs == 0, "%d device contexts held", open_dcs);
  expect(all_background(read_client(module.tool_window)),
         "the window does not show the background alone");
  // After the release, view_area is empty, so the same press must reach no partner.
  size_t mark = partner_log.size();
  deliver(module, WM_LBUTTONDOWN, MK_LBUTTON, position(200, 50));
  expect(forwarded_since(mark).empty(),
         "a press was forwarded after the release emptied view_area");
  stop_module(&module);
  end_check();
}
