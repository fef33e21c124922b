// Pointer messages over the drawn display image: which partner windows are
// asked, in which order, and what they receive.
#include "call_log.h"
#include "checks.h"
#include "host.h"
#include "scenarios.h"
#include "win32_imports.h"

namespace {

// A frame drawn before the pointer messages; the display image's rectangle
// (view) follows from the client and image sizes by the layout rules.
struct PointerView {
  int32_t client_width, client_height;
  int32_t image_width, image_height;
  int32_t x, y, width, height;
};

struct PointerCase {
  const char *what;
  uint32_t view;
  uint32_t message;
  uint32_t wparam;
  int32_t x, y;     // client coordinates; negative ones arrive as 16 bits
  uint32_t visible; // bit 0: the first partner shows, bit 1: the second
  uint32_t sent;    // 0: nothing reaches any partner, nor is any asked
  int32_t image_x, image_y;
};

} // namespace

static const uint32_t FIRST_SHOWS = 1;
static const uint32_t SECOND_SHOWS = 2;
static const uint32_t BOTH_SHOW = 3;
static const uint32_t FWD_MOUSE_DOWN = 0x0478;
static const uint32_t FWD_MOUSE_UP = 0x0479;
static const uint32_t FWD_MOUSE_MOVE = 0x047A;

static const PointerView VIEWS[] = {
    // Both halves height-limited: the display image at (480, 0), 450 x 300.
    {960, 300, 720, 480, 480, 0, 450, 300},
    // Width-limited: 154 / single(640 / 480) = 115.49..., 115 rows at
    // (200 - 115) / 2 = 42.
    {308, 200, 640, 480, 154, 42, 154, 115},
    // Height-limited: 22 x single(640 / 480) = 29.33..., 29 columns.
    {100, 22, 640, 480, 50, 0, 29, 22},
};

// Image points: trunc((image size / view size) x offset), the quotient
// rounded first. 720 / 450 = 1.6: 449 -> 718.4, 299 -> 478.4, 220 -> 352,
// 150 -> 240, 120 -> 192, 100 -> 160. 640 / 154 x 77 = 319.99999999999994
// -> 319; 480 / 22 x 11 = 239.99999999999997 -> 239.
static const PointerCase CASES[] = {
    {"press at the top-left corner", 0, WM_LBUTTONDOWN, 1, 480, 0, BOTH_SHOW,
     FWD_MOUSE_DOWN, 0, 0},
    {"release at the bottom-right pixel, wparam 0", 0, WM_LBUTTONUP, 0, 929,
     299, BOTH_SHOW, FWD_MOUSE_UP, 718, 478},
    {"drag with the button down", 0, WM_MOUSEMOVE, 1, 700, 150, BOTH_SHOW,
     FWD_MOUSE_MOVE, 352, 240},
    {"move with the button up", 0, WM_MOUSEMOVE, 0, 700, 150, BOTH_SHOW, 0, 0,
     0},
    {"press with control held, wparam 9", 0, WM_LBUTTONDOWN, 9, 600, 100,
     BOTH_SHOW, FWD_MOUSE_DOWN, 192, 160},
    {"press on the right edge", 0, WM_LBUTTONDOWN, 1, 930, 50, BOTH_SHOW, 0, 0,
     0},
    {"press left of the image", 0, WM_LBUTTONDOWN, 1, 479, 50, BOTH_SHOW, 0, 0,
     0},
    {"press on the bottom edge", 0, WM_LBUTTONDOWN, 1, 600, 300, BOTH_SHOW, 0,
     0, 0},
    {"press left of the client area", 0, WM_LBUTTONDOWN, 1, -1, 50, BOTH_SHOW,
     0, 0, 0},
    {"press above the client area", 0, WM_LBUTTONDOWN, 1, 600, -1, BOTH_SHOW, 0,
     0, 0},
    {"press with the first partner hidden", 0, WM_LBUTTONDOWN, 1, 480, 0,
     SECOND_SHOWS, FWD_MOUSE_DOWN, 0, 0},
    {"press with the second partner hidden", 0, WM_LBUTTONDOWN, 1, 480, 0,
     FIRST_SHOWS, FWD_MOUSE_DOWN, 0, 0},
    {"press with both partners hidden", 0, WM_LBUTTONDOWN, 1, 480, 0, 0,
     FWD_MOUSE_DOWN, 0, 0},
    {"right-button press", 0, WM_RBUTTONDOWN, 2, 600, 100, BOTH_SHOW, 0, 0, 0},
    {"double click", 0, WM_LBUTTONDBLCLK, 1, 600, 100, BOTH_SHOW, 0, 0, 0},
    {"press 77 pixels into a view 154 wide", 1, WM_LBUTTONDOWN, 1, 231, 42,
     BOTH_SHOW, FWD_MOUSE_DOWN, 319, 0},
    {"press 11 rows into a view 22 high", 2, WM_LBUTTONDOWN, 1, 50, 11,
     BOTH_SHOW, FWD_MOUSE_DOWN, 0, 239},
};

static uint32_t packed(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(y & 0xFFFF) << 16) |
         static_cast<uint32_t>(x & 0xFFFF);
}

// A call as the checks compare it. Where the host hands out smaller
// images, the image pixel a send carries is not the worked one, so it is
// left out; who is asked, in which order, and what is sent with which keys
// still count.
static std::string compared(const Call &call) {
  if (host.image_divisor == 1 || call.name != "SendMessageA") {
    return describe(call);
  }
  Call without_point = call;
  without_point.args.resize(3);
  return describe(without_point) + "[pixel not compared]";
}

// Each partner is asked whether it shows right before its send, the first
// partner first.
static std::string expected_calls(const PointerCase &c) {
  if (c.sent == 0 || host.version == HostVersion::V96) {
    return "";
  }
  const uint32_t partners[2] = {VANTIQ_WINDOW, ORRELIN_WINDOW};
  std::string text;
  for (uint32_t i = 0; i < 2; i++) {
    text += compared(Call{"IsWindowVisible", {partners[i]}, {}, {}}) + " ";
    if ((c.visible & (1u << i)) != 0) {
      text += compared(Call{
                  "SendMessageA",
                  {partners[i], c.sent, c.wparam, packed(c.image_x, c.image_y)},
                  {},
                  {}}) +
              " ";
    }
  }
  return text;
}

static std::string actual_calls() {
  std::string text;
  for (const Call &call : calls()) {
    text += compared(call) + " ";
  }
  return text;
}

static void set_visible(uint32_t visible) {
  world.window_count = 0;
  if ((visible & FIRST_SHOWS) != 0) {
    world.visible_windows[world.window_count++] = VANTIQ_WINDOW;
  }
  if ((visible & SECOND_SHOWS) != 0) {
    world.visible_windows[world.window_count++] = ORRELIN_WINDOW;
  }
}

static void draw_view(uint32_t index) {
  const PointerView &v = VIEWS[index];
  world.client_width = v.client_width;
  world.client_height = v.client_height;
  std::string name = format("frame for a view at (%d, %d), %d x %d", v.x, v.y,
                            v.width, v.height);
  process_frame(name, v.image_width, v.image_height, v.image_width,
                v.image_height);
  std::vector<const Call *> stretches = calls_named("StretchDIBits");
  bool placed = stretches.size() == 2 &&
                stretches[1]->args[1] == static_cast<uint32_t>(v.x) &&
                stretches[1]->args[2] == static_cast<uint32_t>(v.y) &&
                stretches[1]->args[3] == static_cast<uint32_t>(v.width) &&
                stretches[1]->args[4] == static_cast<uint32_t>(v.height);
  check(placed, name + ": display image drawn there", actual_calls());
}

void check_pointer_sends() {
  uint32_t drawn = UINT32_MAX;
  for (const PointerCase &c : CASES) {
    if (c.view != drawn) {
      draw_view(c.view);
      drawn = c.view;
    }
    set_visible(c.visible);
    std::string name = format("pointer: %s", c.what);
    uint32_t result =
        send_window_message(name, c.message, c.wparam, packed(c.x, c.y));
    std::string expected = expected_calls(c);
    std::string got = actual_calls();
    check(result == 0 && got == expected, name,
          format("result %u, calls: [%s], expected [%s]", result, got.c_str(),
                 expected.c_str()));
  }
  set_visible(BOTH_SHOW);
}
