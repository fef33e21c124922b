// Client positions over a drawn display image, worked out by hand: which
// hit it and which image pixel they name. Read by the mapping's unit test
// and by the module's pointer-forwarding test, each adding its own cases.
#pragma once

#include <stdint.h>

#include "layout/layout.h"

struct WorkedPointer {
  const char *name;
  ViewRect area; // where the display image is drawn
  int32_t display_width, display_height;
  uint32_t x, y; // client position
  bool inside;
  int16_t image_x, image_y;
};

// A 640 x 480 image in a 160 x 120 area: a factor of 4 each way.
static const ViewRect WORKED_POINTER_AREA = {160, 10, 160, 120};

// clang-format off
static const WorkedPointer WORKED_POINTERS[] = {
    {"TopLeftCorner", WORKED_POINTER_AREA, 640, 480, 160, 10, true, 0, 0},
    {"LastPixel", WORKED_POINTER_AREA, 640, 480, 319, 129, true, 636, 476},
    {"RightEdge", WORKED_POINTER_AREA, 640, 480, 320, 50, false, 0, 0},
    {"LeftOfArea", WORKED_POINTER_AREA, 640, 480, 159, 50, false, 0, 0},
    {"BottomEdge", WORKED_POINTER_AREA, 640, 480, 200, 130, false, 0, 0},
    {"AboveArea", WORKED_POINTER_AREA, 640, 480, 200, 9, false, 0, 0},
    // 640 / 154 is rounded before it scales 77: 319.99999999999994; and
    // 480 / 22 before it scales 11: 239.99999999999997.
    {"QuotientRoundedFirst", {10, 20, 154, 22}, 640, 480, 87, 31, true, 319, 239},
};
// clang-format on
