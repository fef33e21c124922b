// Frames drawn for the worked layouts: the margins filled, where each image
// is stretched to, and the very bytes the host gave.
#include <string.h>

#include "tests/cases/worked_layouts.h"

#include "call_log.h"
#include "checks.h"
#include "host.h"
#include "scenarios.h"
#include "win32_imports.h"

// The values the drawing calls must pass; each is compared word for word against the logged
// arguments.
static const uint32_t BACKGROUND_BRUSH = 11;
static const uint32_t COLORONCOLOR = 3;
static const uint32_t DIB_RGB_COLORS = 0;
static const uint32_t SRCCOPY = 0x00CC0020u;

static std::string layout_name(const WorkedLayout &l) {
  return format("layout %dx%d, source %dx%d, display %dx%d", l.client_width,
                l.client_height, l.source_width, l.source_height,
                l.display_width, l.display_height);
}

// Casts each signed value to the 32-bit word the call log holds, so a negative coordinate compares
// as its two's-complement word.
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
    // Any call whose name starts with "host." is a host service and is left out. The rest are
    // joined with single spaces.
    if (call.name.compare(0, 5, "host.") != 0) {
      text += (text.empty() ? "" : " ") + call.name;
    }
  }
  return text;
}

static void check_call_order(const WorkedLayout &l) {
  Margin fills[MAX_MARGINS + 1];
  // worked_fills gives how many rectangles this layout fills, up to MAX_MARGINS + 1, and one
  // FillRect is expected for each.
  int fill_count = worked_fills(l, fills);
  // With two fills the expected text is "GetClientRect GetDC SetStretchBltMode FillRect FillRect
  // StretchDIBits StretchDIBits ReleaseDC".
  std::string expected = "GetClientRect GetDC SetStretchBltMode";
  for (int i = 0; i < fill_count; i++) {
    expected += " FillRect";
  }
  expected += " StretchDIBits StretchDIBits ReleaseDC";
  std::string got = system_call_order();
  check(got == expected, layout_name(l) + ": drawing calls in order", got);
}

// The margins, then the column an odd width leaves beside the display
// image: the modules fill it too.
static void check_margins(const WorkedLayout &l) {
  Margin expected[MAX_MARGINS + 1];
  size_t expected_count = static_cast<size_t>(worked_fills(l, expected));
  std::vector<const Call *> fills = calls_named("FillRect");
  // Once the count or any fill differs, same stays false. Every FillRect is still added to got, so
  // a failure shows all of them.
  bool same = fills.size() == expected_count;
  std::string got;
  for (size_t i = 0; i < fills.size(); i++) {
    got += describe(*fills[i]) + " ";
    if (same) {
      const Margin &m = expected[i];
      // Each FillRect must be (dc, left, top, right, bottom, brush), with the margins in the order
      // worked_fills lists them.
      same = fills[i]->args ==
             words({static_cast<int32_t>(FAKE_DC), m.left, m.top, m.right,
                    m.bottom, static_cast<int32_t>(BACKGROUND_BRUSH)});
    }
  }
  check(same, layout_name(l) + ": margins filled in order", got);
}

static bool stretch_matches(const Call &call, const ViewRect &to,
                            const HostImage &image) {
  // Only the first nine arguments and arguments 11 and 12 are compared. Arguments 9 and 10 are the
  // pixel and header pointers, whose contents check_pixels compares.
  std::vector<uint32_t> head(call.args.begin(), call.args.begin() + 9);
  // The source rectangle starts at (0,0) and spans the whole image, so all of width x height is
  // stretched into to.
  return head == words({static_cast<int32_t>(FAKE_DC), to.x, to.y, to.width,
                        to.height, 0, 0, image.width, image.height}) &&
         call.args[11] == DIB_RGB_COLORS && call.args[12] == SRCCOPY;
}

static void check_stretches(const WorkedLayout &l) {
  std::vector<const Call *> stretches = calls_named("StretchDIBits");
  std::vector<const Call *> modes = calls_named("SetStretchBltMode");
  // The first StretchDIBits must draw the source image into source_rect and the second the display
  // image into display_rect. The mode must be set exactly once, to COLORONCOLOR.
  bool same = stretches.size() == 2 && modes.size() == 1 &&
              modes[0]->args == words({static_cast<int32_t>(FAKE_DC),
                                       static_cast<int32_t>(COLORONCOLOR)}) &&
              stretch_matches(*stretches[0], l.source_rect, host.source) &&
              stretch_matches(*stretches[1], l.display_rect, host.display);
  std::string got;
  for (const Call *call : stretches) {
    got += describe(*call) + " ";
  }
  check(same, layout_name(l) + ": images stretched to their rectangles", got);
}

// A 24-bit bottom-up header of the image's size, every other field 0.
static bool header_matches(const std::vector<unsigned char> &header,
                           const HostImage &image) {
  // The six elements not listed are zero-initialized. The logged header must be exactly these 11
  // words, 44 bytes: a size of 40, the image's extents, the word whose halves give one plane and
  // 24 bits, then zeros.
  int32_t expected[11] = {40, image.width, image.height, 0x00180001, 0};
  return header.size() == sizeof expected &&
         memcmp(header.data(), expected, sizeof expected) == 0;
}

static bool pixels_match(const Call &call, const HostImage &image) {
  // byte_count is 3 x width x height; the logged pixel copy must be exactly that long and equal
  // the host's buffer byte for byte.
  uint32_t count = image.byte_count();
  return call.pixels.size() == count &&
         memcmp(call.pixels.data(), image.bytes.data(), count) == 0 &&
         header_matches(call.header, image);
}

static void check_pixels(const WorkedLayout &l) {
  std::vector<const Call *> stretches = calls_named("StretchDIBits");
  // The size test comes first, so the second element is read only when there are two calls.
  bool same = stretches.size() == 2 &&
              pixels_match(*stretches[0], host.source) &&
              pixels_match(*stretches[1], host.display);
  check(same,
        layout_name(l) +
            ": both images handed over from the module's buffers, byte for "
            "byte as the host gave them");
}

void check_worked_layouts() {
  for (const WorkedLayout &l : WORKED_LAYOUTS) {
    world.client_width = l.client_width;
    world.client_height = l.client_height;
    // The client size is set before the frame, so the drawing sees the window this layout is
    // worked for. process_frame gives the host images of the listed sizes and calls on_process.
    uint32_t result =
        process_frame(layout_name(l), l.source_width, l.source_height,
                      l.display_width, l.display_height);
    check(result == 1, layout_name(l) + ": on_process answers 1",
          format("%u", result));
    // Each of the four checks only reads the call log this frame filled.
    check_call_order(l);
    check_margins(l);
    check_stretches(l);
    check_pixels(l);
  }
}
