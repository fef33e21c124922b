// A simulated host: fills the plug-in's filter record, answers every host
// service from a script the test sets, logs each service call into the
// platform's call log, and hands out exactly sized images.
#pragma once

#include <functional>
#include <stdint.h>
#include <string>
#include <vector>

#include "core/host.h"
#include "tests/cases/host_callback_behaviours.h"

// An image the host owns: exactly width x height x 3 bytes, registered with
// the platform so that reads past it are caught. A size that is negative or
// above the host's image_limit yields an empty image rather than null: a
// read of it is caught like any read past an image. Only a kind of image
// the host does not hand out (see display_images) stays null.
struct HostImage {
  unsigned char *data = nullptr;
  uint64_t size = 0;
  // The pattern's seed, and whether it is written yet (see
  // write_when_handed).
  uint8_t seed = 0;
  bool written = false;
};

// A source image the host holds ready for one frame number.
struct PreparedSource {
  int32_t frame = 0;
  unsigned char *bytes = nullptr;
  size_t size = 0;
};

struct SimHost {
  HostServices services = {};
  FilterTable record = {};
  // Answers of the services.
  int edit_open = 1;
  int active = 1;
  int32_t frame = 0;
  int window_shown = 1;
  bool fill_sys_info = true;
  int32_t frame_mem_width = 640;
  int32_t frame_mem_height = 480;
  bool display_null = false;
  bool legacy_null = false;
  // Largest image handed out, in bytes.
  uint64_t image_limit = 1ull << 28;
  // Which images sim_host_set_frame hands out: the displayed image, and the
  // legacy pair (processed pixels and legacy source). A driver whose module
  // reads only one kind leaves the other null and saves its copies.
  bool display_images = true;
  bool legacy_images = true;
  // Leaves each image of sim_host_set_frame unwritten until the host hands
  // it to the plug-in: the legacy source and the displayed image when their
  // services return them, the processed pixels when the driver calls
  // sim_host_hand_over_pixels. A driver that describes many frames the
  // plug-in never reads then skips writing them; one that reads the images
  // itself leaves this off.
  bool write_when_handed = false;
  // Records filter_at walks, up to the first null.
  std::vector<FilterTable *> filters;
  // The frame being processed and its images.
  FrameProcInfo info = {};
  HostImage display;
  HostImage legacy_source;
  HostImage pixels;
  // The image pixels points at after CALLBACK_PIXELS_MOVED; the first one
  // stays alive beside it.
  HostImage moved_pixels;
  // The record as sim_host_set_frame described it, kept once
  // sim_host_change_record has changed info: the host goes on writing and
  // handing out the images of the frame it was asked for.
  bool record_changed = false;
  FrameProcInfo described = {};
  // The source images of the two frames asked for last, most recent first:
  // source_image copies from here, as a host with a decoded-frame cache
  // would, so that fetching costs one copy and not a per-byte generator.
  PreparedSource prepared[2];
  // Called at the start of each service with its name: lets a test have
  // the host call back into the plug-in from inside a service.
  std::function<void(const std::string &service)> on_service;
};

// Installs host as the one the services answer for, fills its record from
// the plug-in's table with the services and tool_window, and registers
// every slot the host provides.
void sim_host_install(SimHost *host, const FilterTable *table,
                      HWND tool_window);

// Describes the next frame: sizes, edit handle and fresh host images of
// exactly the right size, filled with a pattern derived from seed.
void sim_host_set_frame(SimHost *host, int32_t width, int32_t height,
                        int32_t source_width, int32_t source_height,
                        uint8_t seed);

// Makes one of the table's changes to the frame record or to the host's
// answers, as a host may from inside a service: the sizes past any buffer
// or negative, pixels at another live image of the same size, or the edit
// closed. For the changes made by notifications it sets the window's
// visibility they need (hidden, or shown to make the pair again); sending
// them is the caller's. The images handed out stay those of the frame
// described last.
void sim_host_change_record(SimHost *host, HostCallbackChange change);

// Writes the processed pixels if they are not yet written; a driver with
// write_when_handed calls it before each on_process.
void sim_host_hand_over_pixels(SimHost *host);

// The source image of frame, source_width x source_height x 3 bytes of
// sim_source_byte, made ready on first use; source_image copies from it.
const unsigned char *sim_host_prepared_source(SimHost *host, int32_t frame);

// Frees the host's images.
void sim_host_release(SimHost *host);

// The byte the host writes at offset i of the source image of a frame.
uint8_t sim_source_byte(int32_t frame, uint64_t i);

// The edit handle every simulated frame carries.
EditHandle sim_edit_handle();
