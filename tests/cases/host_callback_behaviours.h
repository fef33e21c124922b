// What a host may do from inside one of its services, before it writes or
// hands over what it was asked for: the one table of such behaviours, the
// inputs every checker plays against all three modules (the unit tests on
// the simulated platform, and the kept fuzz inputs that the native build,
// the Wine conformance host and the old-processor loader replay). What a
// module must do afterwards is judged by the fuzz model; the unit tests of
// the core hold it to tests/reentry/host_callback_outcomes.h. Plain C++
// without the C++ library, so that the i686 programs take it as it is.
//
// The scene every checker plays:
//  1. Load the module, on_init, a shown tool window. Tandemis's frame
//     memory holds the frame below and is smaller than
//     HOST_CALLBACK_LARGER_WIDTH x HOST_CALLBACK_LARGER_HEIGHT.
//  2. MSG_RESET: both buffers present.
//  3. on_process for frame HOST_CALLBACK_FRAME_BEFORE, no call back: both
//     halves show that frame.
//  4. New images for frame HOST_CALLBACK_FRAME_NOW, of the same sizes (the
//     sizes at entry), then on_process. At the start of the first call of
//     the chosen service in that on_process, before the service writes or
//     answers, the host makes the change once (not again from the services
//     the module calls during the change itself). The service then does its
//     work as it was asked: source_image writes, and legacy_frame_image and
//     display_image hand out, the image of the sizes at entry, and the
//     image the pixels pointed at stays alive and unchanged.
//  5. Judge what the module shows and keeps once on_process has returned.
#pragma once

// What the host changes while a service of on_process is still running.
enum HostCallbackChange {
  // Every size in the frame record grows past what the buffers hold:
  // HOST_CALLBACK_LARGER_WIDTH x HOST_CALLBACK_LARGER_HEIGHT.
  CALLBACK_SIZES_LARGER,
  // Every size in the frame record turns negative: the sizes at entry,
  // negated.
  CALLBACK_SIZES_NEGATIVE,
  // The frame record's pixels points at another image from then on.
  CALLBACK_PIXELS_MOVED,
  // edit_is_open answers 0 from then on.
  CALLBACK_EDIT_CLOSED,
  // MSG_RELEASE reaches the window callback.
  CALLBACK_RELEASED,
  // MSG_VISIBILITY reaches the window callback while the window is hidden.
  CALLBACK_HIDDEN,
  // MSG_RELEASE, then the notification that makes the pair again
  // (MSG_RESET while shown in Tandemis, MSG_PREPARE in the legacy modules).
  CALLBACK_RELEASED_AND_MADE_AGAIN,
};

// The service of on_process inside which the host makes its change.
enum HostCallbackService {
  CALLBACK_IN_EDIT_IS_OPEN,
  CALLBACK_IN_ACTIVE_QUERY,
  CALLBACK_IN_CURRENT_FRAME,
  // source_image in Tandemis, legacy_frame_image in the legacy modules.
  CALLBACK_IN_SOURCE_FETCH,
  // display_image; Tandemis alone calls it.
  CALLBACK_IN_DISPLAY_IMAGE,
};

struct HostCallbackCase {
  const char *name;
  HostCallbackChange change;
};

static const HostCallbackCase HOST_CALLBACK_CASES[] = {
    {"sizes_larger", CALLBACK_SIZES_LARGER},
    {"sizes_negative", CALLBACK_SIZES_NEGATIVE},
    {"pixels_moved", CALLBACK_PIXELS_MOVED},
    {"edit_closed", CALLBACK_EDIT_CLOSED},
    {"released", CALLBACK_RELEASED},
    {"hidden", CALLBACK_HIDDEN},
    {"released_and_made_again", CALLBACK_RELEASED_AND_MADE_AGAIN},
};

static const int HOST_CALLBACK_CASE_COUNT = static_cast<int>(
    sizeof(HOST_CALLBACK_CASES) / sizeof(HOST_CALLBACK_CASES[0]));

struct HostCallbackServiceRow {
  HostCallbackService service;
  // The service's name in Tandemis and in the legacy modules; null where
  // that module never calls it.
  const char *newest_name;
  const char *legacy_name;
};

static const HostCallbackServiceRow HOST_CALLBACK_SERVICES[] = {
    {CALLBACK_IN_EDIT_IS_OPEN, "edit_is_open", "edit_is_open"},
    {CALLBACK_IN_ACTIVE_QUERY, "active_query", "active_query"},
    {CALLBACK_IN_CURRENT_FRAME, "current_frame", "current_frame"},
    {CALLBACK_IN_SOURCE_FETCH, "source_image", "legacy_frame_image"},
    {CALLBACK_IN_DISPLAY_IMAGE, "display_image", nullptr},
};

static const int HOST_CALLBACK_SERVICE_COUNT = static_cast<int>(
    sizeof(HOST_CALLBACK_SERVICES) / sizeof(HOST_CALLBACK_SERVICES[0]));

// The frame numbers of steps 3 and 4 of the scene.
static const int HOST_CALLBACK_FRAME_BEFORE = 6;
static const int HOST_CALLBACK_FRAME_NOW = 7;

// The sizes of CALLBACK_SIZES_LARGER: 6,291,456 bytes, past the legacy
// modules' fixed capacity and past the largest block the fuzz world
// allocates, so that no later capture can take the record at its word and
// read past the images the host hands out.
static const int HOST_CALLBACK_LARGER_WIDTH = 2048;
static const int HOST_CALLBACK_LARGER_HEIGHT = 1024;
