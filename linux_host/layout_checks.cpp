// Frames drawn for the worked layouts: the margins filled, where each image
// is stretched to, and the very bytes the host gave.
#include <string.h>

#include "call_log.h"
#include "checks.h"
#include "host.h"
#include "scenarios.h"
#include "win32_imports.h"

namespace {

struct Rect {
  int32_t x, y, width, height;
};

struct Margin {
  int32_t left, top, right, bottom;
};

struct WorkedLayout {
  int32_t client_width, client_height;
  int32_t source_width, source_height;
  int32_t display_width, display_height;
  Rect source;
  Rect display;
  uint32_t margin_count;
  Margin margins[5];
};

} // namespace

static const uint32_t BACKGROUND_BRUSH = 11;
static const uint32_t COLORONCOLOR = 3;
static const uint32_t DIB_RGB_COLORS = 0;
static const uint32_t SRCCOPY = 0x00CC0020u;

// The renderer's worked layouts, and a client of 110 x 50 with both images
// 352 x 288, whose right image comes out one row taller than the left.
static const WorkedLayout LAYOUTS[] = {
    {800,
     300,
     640,
     480,
     320,
     240,
     {0, 0, 400, 300},
     {400, 0, 400, 299},
     4,
     {{0, 0, 400, 0},
      {0, 300, 400, 300},
      {400, 0, 800, 0},
      {400, 299, 800, 300}}},
    {960,
     300,
     640,
     480,
     720,
     480,
     {80, 0, 400, 300},
     {480, 0, 450, 300},
     2,
     {{0, 0, 80, 300}, {930, 0, 960, 300}}},
    {640,
     480,
     720,
     480,
     720,
     480,
     {0, 133, 320, 213},
     {320, 133, 320, 213},
     4,
     {{0, 0, 320, 133},
      {0, 346, 320, 480},
      {320, 0, 640, 133},
      {320, 346, 640, 480}}},
    {700,
     270,
     352,
     288,
     352,
     288,
     {20, 0, 330, 270},
     {350, 0, 329, 270},
     2,
     {{0, 0, 20, 270}, {679, 0, 700, 270}}},
    // The right half is one column wider than its width-limited image; the
    // modules fill that column too, after the margins.
    {801,
     400,
     320,
     240,
     320,
     240,
     {0, 50, 400, 300},
     {400, 50, 400, 299},
     5,
     {{0, 0, 400, 50},
      {0, 350, 400, 400},
      {400, 0, 801, 50},
      {400, 349, 801, 400},
      {800, 50, 801, 349}}},
    {800,
     300,
     0,
     0,
     0,
     0,
     {0, 150, 400, 0},
     {400, 150, 400, 0},
     4,
     {{0, 0, 400, 150},
      {0, 150, 400, 300},
      {400, 0, 800, 150},
      {400, 150, 800, 300}}},
    {800,
     300,
     640,
     480,
     0,
     0,
     {0, 0, 400, 300},
     {400, 150, 400, 0},
     4,
     {{0, 0, 400, 0},
      {0, 300, 400, 300},
      {400, 0, 800, 150},
      {400, 150, 800, 300}}},
    {800,
     0,
     640,
     480,
     320,
     240,
     {400, 0, 0, 0},
     {400, 0, 0, 0},
     2,
     {{0, 0, 400, 0}, {400, 0, 800, 0}}},
    {0,
     300,
     640,
     480,
     320,
     240,
     {0, 150, 0, 0},
     {0, 150, 0, 0},
     4,
     {{0, 0, 0, 150}, {0, 150, 0, 300}, {0, 0, 0, 150}, {0, 150, 0, 300}}},
    // The left half divides in double, 55 / 1.2222222222222223 =
    // 44.99999..., so 44 rows at (50 - 44) / 2 = 3; the right divides by the
    // single-precision ratio 1.2222222089767456, giving 45.0000005, so 45
    // rows at 2.
    {110,
     50,
     352,
     288,
     352,
     288,
     {0, 3, 55, 44},
     {55, 2, 55, 45},
     4,
     {{0, 0, 55, 3}, {0, 47, 55, 50}, {55, 0, 110, 2}, {55, 47, 110, 50}}},
};

static std::string layout_name(const WorkedLayout &l) {
  return format("layout %dx%d, source %dx%d, display %dx%d", l.client_width,
                l.client_height, l.source_width, l.source_height,
                l.display_width, l.display_height);
}

static std::vector<uint32_t> words(std::initializer_list<int32_t> values) {
  std::vector<uint32_t> result;
  for (int32_t value : values) {
    result.push_back(static_cast<uint32_t>(value));
  }
  return result;
}

// The system calls of a drawing, in order: the host's services left out.
static std::string system_call_order() {
  std::string text;
  for (const Call &call : calls()) {
    if (call.name.compare(0, 5, "host.") != 0) {
      text += (text.empty() ? "" : " ") + call.name;
    }
  }
  return text;
}

static void check_call_order(const WorkedLayout &l) {
  std::string expected = "GetClientRect GetDC SetStretchBltMode";
  for (uint32_t i = 0; i < l.margin_count; i++) {
    expected += " FillRect";
  }
  expected += " StretchDIBits StretchDIBits ReleaseDC";
  std::string got = system_call_order();
  check(got == expected, layout_name(l) + ": drawing calls in order", got);
}

static void check_margins(const WorkedLayout &l) {
  std::vector<const Call *> fills = calls_named("FillRect");
  bool same = fills.size() == l.margin_count;
  std::string got;
  for (size_t i = 0; i < fills.size(); i++) {
    got += describe(*fills[i]) + " ";
    if (same) {
      const Margin &m = l.margins[i];
      same = fills[i]->args ==
             words({static_cast<int32_t>(FAKE_DC), m.left, m.top, m.right,
                    m.bottom, static_cast<int32_t>(BACKGROUND_BRUSH)});
    }
  }
  check(same, layout_name(l) + ": margins filled in order", got);
}

static bool stretch_matches(const Call &call, const Rect &to,
                            const HostImage &image) {
  std::vector<uint32_t> head(call.args.begin(), call.args.begin() + 9);
  return head == words({static_cast<int32_t>(FAKE_DC), to.x, to.y, to.width,
                        to.height, 0, 0, image.width, image.height}) &&
         call.args[11] == DIB_RGB_COLORS && call.args[12] == SRCCOPY;
}

static void check_stretches(const WorkedLayout &l) {
  std::vector<const Call *> stretches = calls_named("StretchDIBits");
  std::vector<const Call *> modes = calls_named("SetStretchBltMode");
  bool same = stretches.size() == 2 && modes.size() == 1 &&
              modes[0]->args == words({static_cast<int32_t>(FAKE_DC),
                                       static_cast<int32_t>(COLORONCOLOR)}) &&
              stretch_matches(*stretches[0], l.source, host.source) &&
              stretch_matches(*stretches[1], l.display, host.display);
  std::string got;
  for (const Call *call : stretches) {
    got += describe(*call) + " ";
  }
  check(same, layout_name(l) + ": images stretched to their rectangles", got);
}

// A 24-bit bottom-up header of the image's size, every other field 0.
static bool header_matches(const std::vector<unsigned char> &header,
                           const HostImage &image) {
  int32_t expected[11] = {40, image.width, image.height, 0x00180001, 0};
  return header.size() == sizeof expected &&
         memcmp(header.data(), expected, sizeof expected) == 0;
}

static bool pixels_match(const Call &call, const HostImage &image) {
  uint32_t count = image.byte_count();
  return call.pixels.size() == count &&
         memcmp(call.pixels.data(), image.bytes.data(), count) == 0 &&
         header_matches(call.header, image);
}

static void check_pixels(const WorkedLayout &l) {
  std::vector<const Call *> stretches = calls_named("StretchDIBits");
  bool same = stretches.size() == 2 &&
              pixels_match(*stretches[0], host.source) &&
              pixels_match(*stretches[1], host.display);
  check(same,
        layout_name(l) +
            ": both images handed over from the module's buffers, byte for "
            "byte as the host gave them");
}

void check_worked_layouts() {
  for (const WorkedLayout &l : LAYOUTS) {
    world.client_width = l.client_width;
    world.client_height = l.client_height;
    uint32_t result =
        process_frame(layout_name(l), l.source_width, l.source_height,
                      l.display_width, l.display_height);
    check(result == 1, layout_name(l) + ": on_process answers 1",
          format("%u", result));
    check_call_order(l);
    check_margins(l);
    check_stretches(l);
    check_pixels(l);
  }
}
