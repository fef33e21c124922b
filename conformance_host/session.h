// A module's session with the conformance host, and the pieces the checks
// share: starting and stopping a module the way a host does, probing
// pointer forwarding, and reading the layout back from pixels.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "checked_call.h"
#include "host.h"
#include "pixels.h"

// The colour COLOR_ACTIVEBORDER is given while the checks run: no image
// palette uses it.
static const uint32_t BORDER_RGB = 0xFF00FF;

// Gives COLOR_ACTIVEBORDER this colour until restore_border_colour, which
// also runs if the run ends early.
void set_border_colour(uint32_t rgb);
void restore_border_colour();

struct Rect {
  int x;
  int y;
  int width;
  int height;
};

// Callbacks from now on run with mode's state, or the usual one.
void use_callback_fp_mode(const FpuMode &mode);
void use_usual_callback_fp_mode();

// Loads the module, switches routing on, sets the default scenario with the
// full filter list, and calls on_init. Logs start empty afterwards.
bool start_module(Module *module, const std::string &path);

// on_exit, then unload; returns false if the module still holds memory.
bool stop_module(Module *module);

// Makes both buffers present the way each host does.
void make_buffers_present(Module &module);

void clear_logs();

// Replaces the scenario's images with quadrant images of these sizes.
void set_images(int32_t source_width, int32_t source_height,
                int32_t display_width, int32_t display_height);
void free_scenario_images();

// A left-button press at client (x, y); true when a partner got a forwarded
// press, with the image point it carried.
bool probe_press(Module &module, int x, int y, int *image_x, int *image_y);

// Scans the middle row and column of expected (or of the client when it is
// empty) and returns the rectangle over which presses are forwarded; false
// when the forwarded points do not form one rectangle.
bool recover_view_area(Module &module, const Rect &expected, int client_width,
                       int client_height, Rect *found);

// The image point the contract maps a client position to.
int expected_image_coordinate(int image_extent, int area_extent, int offset);

std::string describe(const Rect &rect);
