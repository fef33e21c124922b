// What a host may do from inside one of its services, before it writes or
// hands over what it was asked for: the one table of such behaviours that
// every checker plays against all three modules (the unit tests on the
// simulated platform, the fuzz world, the Wine conformance host and the
// old-processor loader). Plain C++ without the C++ library, so that the
// static no-SSE i686 loader and the mingw conformance host take it as it is.
#pragma once

// What the host changes while a service of on_process is still running.
enum HostCallbackChange {
  // Every size in the frame record grows past what the buffers hold.
  CALLBACK_SIZES_LARGER,
  // Every size in the frame record turns negative.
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
