// The side-by-side layout on real pixels: each worked case is drawn into the
// real tool window, read back, and compared pixel by pixel; view_area is
// recovered from where presses are forwarded.
#include <stdio.h>

#include "tests/cases/worked_layouts.h"

#include "checked_call.h"
#include "checks.h"
#include "report.h"

// SHOWS_BORDER is what class_name reports as "background".
enum PixelClass { SHOWS_BORDER, SHOWS_SOURCE, SHOWS_DISPLAY, SHOWS_OTHER };

// The array is indexed by PixelClass, so its order must follow the enum.
static const char *class_name(PixelClass kind) {
  static const char *names[] = {"background", "source image", "display image",
                                "something else"};
  return names[kind];
}

// Tries the four quadrant colours of the palette. The loop steps through TOP_LEFT to BOTTOM_RIGHT
// as integers, so those quadrants must be consecutive.
static bool in_palette(uint32_t rgb, Palette palette) {
  for (int q = TOP_LEFT; q <= BOTTOM_RIGHT; q++) {
    if (palette_colour(palette, static_cast<Quadrant>(q)) == rgb) {
      return true;
    }
  }
  return false;
}

// The border colour is checked first, then the source palette, so a colour in both palettes counts
// as source.
static PixelClass classify(uint32_t rgb) {
  if (rgb == BORDER_RGB) {
    return SHOWS_BORDER;
  }
  if (in_palette(rgb, PALETTE_SOURCE)) {
    return SHOWS_SOURCE;
  }
  return in_palette(rgb, PALETTE_DISPLAY) ? SHOWS_DISPLAY : SHOWS_OTHER;
}

// Half-open on both axes: a rect at x 160 with width 160 covers columns 160 to 319.
static bool inside(const ViewRect &rect, int x, int y) {
  return x >= rect.x && x < rect.x + rect.width && y >= rect.y &&
         y < rect.y + rect.height;
}

// Everything outside the two image rectangles is background, the column an
// odd width leaves beside the display image included (our renderer fills it).
static PixelClass expected_class(const WorkedLayout &layout, int x, int y) {
  // The source rectangle wins wherever the two overlap.
  if (inside(layout.source_rect, x, y)) {
    return SHOWS_SOURCE;
  }
  return inside(layout.display_rect, x, y) ? SHOWS_DISPLAY : SHOWS_BORDER;
}

static void compare_pixels(const WorkedLayout &layout, const Screenshot &shot) {
  // A zero or negative client size expects an empty read-back, not a negative pixel count.
  int client_pixels = layout.client_width > 0 && layout.client_height > 0
                          ? layout.client_width * layout.client_height
                          : 0;
  expect(shot.rgb.size() == static_cast<size_t>(client_pixels),
         "read %u pixels of the client area, not %d",
         static_cast<unsigned>(shot.rgb.size()), client_pixels);
  int wrong = 0;
  for (int y = 0; y < shot.height; y++) {
    for (int x = 0; x < shot.width; x++) {
      uint32_t rgb = pixel_at(shot, x, y);
      PixelClass want = expected_class(layout, x, y);
      PixelClass got = classify(rgb);
      // Only the first four mismatches are reported one by one; wrong keeps counting so the total
      // is reported at the end.
      if (got != want && wrong++ < 4) {
        expect(false, "pixel (%d, %d) shows %s 0x%06X, expected %s", x, y,
               class_name(got), rgb, class_name(want));
      }
    }
  }
  expect(wrong == 0, "%d pixels differ from the layout", wrong);
}

// The corners of an image rectangle show the corners of the image, the
// right way up.
static void compare_corners(const ViewRect &rect, const Screenshot &shot,
                            Palette palette, int image_width,
                            int image_height) {
  // Nothing is compared for an empty rectangle or for an image under two pixels wide or high.
  if (rect.width <= 0 || rect.height <= 0 || image_width < 2 ||
      image_height < 2) {
    return;
  }
  struct Corner {
    int x, y;
    Quadrant quadrant;
  } corners[] = {
      {rect.x, rect.y, TOP_LEFT},
      {rect.x + rect.width - 1, rect.y, TOP_RIGHT},
      {rect.x, rect.y + rect.height - 1, BOTTOM_LEFT},
      {rect.x + rect.width - 1, rect.y + rect.height - 1, BOTTOM_RIGHT},
  };
  for (const Corner &corner : corners) {
    uint32_t want = palette_colour(palette, corner.quadrant);
    uint32_t got = pixel_at(shot, corner.x, corner.y);
    expect(got == want, "corner (%d, %d) shows 0x%06X, expected 0x%06X",
           corner.x, corner.y, got, want);
  }
}

// A host-96 module must forward no press, probed at the centre of the display rectangle. Other
// modules must forward over exactly the display rectangle.
static void check_view_area(Module &module, const WorkedLayout &layout) {
  if (module.version == 96) {
    int image_x = 0, image_y = 0;
    const ViewRect &area = layout.display_rect;
    expect(!probe_press(module, area.x + area.width / 2,
                        area.y + area.height / 2, &image_x, &image_y),
           "the host-96 module forwarded a press");
    return;
  }
  const ViewRect &display = layout.display_rect;
  const Rect want = {display.x, display.y, display.width, display.height};
  Rect found = {};
  if (!expect(recover_view_area(module, want, layout.client_width,
                                layout.client_height, &found),
              "presses are forwarded over a region that is not a rectangle")) {
    return;
  }
  // For an empty display rectangle, forwarding must cover nothing, which means a 0 x 0 result.
  bool empty = want.width <= 0 || want.height <= 0;
  bool same = empty ? found.width == 0 && found.height == 0
                    : found.x == want.x && found.y == want.y &&
                          found.width == want.width &&
                          found.height == want.height;
  expect(same, "view_area recovered from forwarding is %s, expected %s",
         describe(found).c_str(), describe(want).c_str());
  if (empty || !same) {
    return;
  }
  // Only for a matching, non-empty area: the bottom-right pixel at offset width-1, height-1 must
  // map to the image point given by expected_image_coordinate.
  int image_x = -1, image_y = -1;
  probe_press(module, want.x + want.width - 1, want.y + want.height - 1,
              &image_x, &image_y);
  int want_x = expected_image_coordinate(layout.display_width, want.width,
                                         want.width - 1);
  int want_y = expected_image_coordinate(layout.display_height, want.height,
                                         want.height - 1);
  expect(image_x == want_x && image_y == want_y,
         "bottom-right of view_area maps to (%d, %d), expected (%d, %d)",
         image_x, image_y, want_x, want_y);
}

// Order matters: size the client, set the images, process a frame so the module lays out and
// draws, and only then read the pixels back and probe presses.
static void check_one_layout(Module &module, const WorkedLayout &layout,
                             int32_t frame) {
  if (!expect(
          set_client_size(module, layout.client_width, layout.client_height),
          "the tool window could not be sized to %dx%d", layout.client_width,
          layout.client_height)) {
    return;
  }
  set_images(layout.source_width, layout.source_height, layout.display_width,
             layout.display_height);
  // Each layout gets a new frame number, 100, 101 and so on, so no frame repeats the one before.
  scenario.frame = frame;
  process_frame(module);
  Screenshot shot = read_client(module.tool_window);
  compare_pixels(layout, shot);
  compare_corners(layout.source_rect, shot, PALETTE_SOURCE, layout.source_width,
                  layout.source_height);
  compare_corners(layout.display_rect, shot, PALETTE_DISPLAY,
                  layout.display_width, layout.display_height);
  check_view_area(module, layout);
}

// One module serves every worked layout. The callback FP mode is set before any frame and restored
// after stop_module.
void check_layouts(const std::string &path, const FpuMode &mode) {
  Module module;
  if (!start_module(&module, path)) {
    begin_check("layout " + file_name_of(path));
    expect(false, "the module could not be loaded");
    end_check();
    return;
  }
  use_callback_fp_mode(mode);
  make_buffers_present(module);
  int32_t frame = 100;
  for (const WorkedLayout &layout : WORKED_LAYOUTS) {
    char name[160];
    snprintf(name, sizeof(name),
             "layout %s client %dx%d source %dx%d display %dx%d [%s]",
             module.file_name.c_str(), layout.client_width,
             layout.client_height, layout.source_width, layout.source_height,
             layout.display_width, layout.display_height, mode.name);
    begin_check(name);
    check_one_layout(module, layout, frame++);
    end_check();
  }
  stop_module(&module);
  use_usual_callback_fp_mode();
}
