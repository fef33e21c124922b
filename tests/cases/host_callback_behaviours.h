// What a host may do from inside one of its services, before it writes or
// hands over what it was asked for: the one table of such behaviours that
// every checker plays against all three modules (the unit tests on the
// simulated platform, the fuzz world, the Wine conformance host and the
// old-processor loader), and what each module must show afterwards. Plain
// C++ without the C++ library, so that the static no-SSE i686 loader and
// the mingw conformance host take it as it is.
//
// The scene every checker plays, so that the expectations below hold:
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
//  5. Compare with host_callback_outcome once on_process has returned.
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

// What the left half shows once on_process has returned.
enum HostCallbackLeft {
  // Not drawn again: still frame HOST_CALLBACK_FRAME_BEFORE's source.
  LEFT_AS_BEFORE,
  // Background colour only.
  LEFT_BACKGROUND,
  // Frame HOST_CALLBACK_FRAME_NOW's source image, at the sizes at entry.
  LEFT_SOURCE,
};

// What the right half shows once on_process has returned.
enum HostCallbackRight {
  // Not drawn again: still frame HOST_CALLBACK_FRAME_BEFORE's image.
  RIGHT_AS_BEFORE,
  // Background colour only.
  RIGHT_BACKGROUND,
  // The image handed over for frame HOST_CALLBACK_FRAME_NOW: display_image's
  // in Tandemis, the one pixels pointed at on entry in the legacy modules.
  RIGHT_DISPLAY,
};

enum HostCallbackPair {
  PAIR_PRESENT,
  PAIR_ABSENT,
};

enum HostCallbackLastFrame {
  LAST_FRAME_BEFORE, // HOST_CALLBACK_FRAME_BEFORE
  LAST_FRAME_NOW,    // HOST_CALLBACK_FRAME_NOW
  LAST_FRAME_NONE,   // -1: the next on_process asks for its source again
};

// The state once on_process has returned. Besides these, in every case:
// each header is either empty (0 x 0) or of the sizes at entry, no block
// the host was handed is freed before the service returns, and exactly the
// blocks of the pair (two or none) are left committed.
struct HostCallbackOutcome {
  // False where the module never calls the service: nothing to play.
  bool applies;
  HostCallbackLeft left;
  HostCallbackRight right;
  HostCallbackPair pair;
  HostCallbackLastFrame last_frame;
};

static inline HostCallbackOutcome
host_callback_result(HostCallbackLeft left, HostCallbackRight right,
                     HostCallbackPair pair, HostCallbackLastFrame last_frame) {
  HostCallbackOutcome outcome = {true, left, right, pair, last_frame};
  return outcome;
}

// Both halves drawn from the images of the frame, as with no call back.
static inline HostCallbackOutcome host_callback_undisturbed() {
  return host_callback_result(LEFT_SOURCE, RIGHT_DISPLAY, PAIR_PRESENT,
                              LAST_FRAME_NOW);
}

// Closed inside the first gate, nothing is drawn; later, the capture
// completes and the drawing finds no edit: background everywhere.
static inline HostCallbackOutcome
host_callback_edit_closed(HostCallbackService service) {
  if (service == CALLBACK_IN_EDIT_IS_OPEN) {
    return host_callback_result(LEFT_AS_BEFORE, RIGHT_AS_BEFORE, PAIR_PRESENT,
                                LAST_FRAME_BEFORE);
  }
  return host_callback_result(LEFT_BACKGROUND, RIGHT_BACKGROUND, PAIR_PRESENT,
                              LAST_FRAME_NOW);
}

// A pair released and not made again: before the buffer gate the call
// stops; before or during the fetch the source counts as missing; once
// fetched, the frame stays counted. MSG_RELEASE draws background itself,
// MSG_VISIBILITY forgets the frame and draws nothing.
static inline HostCallbackOutcome
host_callback_released(HostCallbackService service, bool hidden) {
  HostCallbackLastFrame fetched = hidden ? LAST_FRAME_NONE : LAST_FRAME_NOW;
  switch (service) {
  case CALLBACK_IN_EDIT_IS_OPEN:
    return hidden ? host_callback_result(LEFT_AS_BEFORE, RIGHT_AS_BEFORE,
                                         PAIR_ABSENT, LAST_FRAME_NONE)
                  : host_callback_result(LEFT_BACKGROUND, RIGHT_BACKGROUND,
                                         PAIR_ABSENT, LAST_FRAME_BEFORE);
  case CALLBACK_IN_DISPLAY_IMAGE:
    return host_callback_result(LEFT_BACKGROUND, RIGHT_BACKGROUND, PAIR_ABSENT,
                                fetched);
  default:
    return host_callback_result(LEFT_BACKGROUND, RIGHT_BACKGROUND, PAIR_ABSENT,
                                LAST_FRAME_NONE);
  }
}

// Tandemis: made again before the fetch, the new pair is filled as usual;
// during the fetch, the image went to the block given up, so the source
// counts as missing; after it, the new source buffer holds no image, is
// described as empty and shows background. Either way no frame counts as
// fetched, and the next on_process asks for the source again.
static inline HostCallbackOutcome
host_callback_made_again(HostCallbackService service) {
  if (service == CALLBACK_IN_SOURCE_FETCH ||
      service == CALLBACK_IN_DISPLAY_IMAGE) {
    return host_callback_result(LEFT_BACKGROUND, RIGHT_DISPLAY, PAIR_PRESENT,
                                LAST_FRAME_NONE);
  }
  return host_callback_undisturbed();
}

// What the module shows and keeps after a change made inside a service;
// legacy selects Tandemis97 and Tandemis96, which behave alike here. Every
// size and pointer of the frame record is taken on entry, so changes to
// the record never show. The legacy modules have no MSG_VISIBILITY row,
// and copy the source image after legacy_frame_image returns, into
// whichever pair exists then.
static inline HostCallbackOutcome
host_callback_outcome(HostCallbackChange change, HostCallbackService service,
                      bool legacy) {
  if (legacy && service == CALLBACK_IN_DISPLAY_IMAGE) {
    HostCallbackOutcome none = {false, LEFT_AS_BEFORE, RIGHT_AS_BEFORE,
                                PAIR_PRESENT, LAST_FRAME_BEFORE};
    return none;
  }
  switch (change) {
  case CALLBACK_EDIT_CLOSED:
    return host_callback_edit_closed(service);
  case CALLBACK_RELEASED:
    return host_callback_released(service, false);
  case CALLBACK_HIDDEN:
    return legacy ? host_callback_undisturbed()
                  : host_callback_released(service, true);
  case CALLBACK_RELEASED_AND_MADE_AGAIN:
    return legacy ? host_callback_undisturbed()
                  : host_callback_made_again(service);
  default:
    return host_callback_undisturbed();
  }
}

// Whether the blocks a module holds when on_process returns are those of the
// pair, both or none, and as many as expected: 2, 0, or -1 for either.
static inline bool host_callback_blocks_as_expected(unsigned held,
                                                    int expected) {
  bool pair = held == 0 || held == 2;
  return pair && (expected < 0 || held == static_cast<unsigned>(expected));
}

// What one half shows once on_process has returned, as a checker sees it.
enum HostCallbackSeen {
  SEEN_UNTOUCHED,   // nothing filled or drawn there
  SEEN_BACKGROUND,  // filled, with no image drawn
  SEEN_SOURCE,      // frame HOST_CALLBACK_FRAME_NOW's source image
  SEEN_DISPLAY,     // the image handed over for that frame
  SEEN_BLACK,       // a black image at the sizes at entry: never right
  SEEN_OTHER_IMAGE, // any other image
};

// Whether what the left (or right) half shows is the outcome expected.
static inline bool host_callback_left_shows(HostCallbackLeft left,
                                            HostCallbackSeen seen) {
  switch (left) {
  case LEFT_AS_BEFORE:
    return seen == SEEN_UNTOUCHED;
  case LEFT_BACKGROUND:
    return seen == SEEN_BACKGROUND;
  default:
    return seen == SEEN_SOURCE;
  }
}

static inline bool host_callback_right_shows(HostCallbackRight right,
                                             HostCallbackSeen seen) {
  switch (right) {
  case RIGHT_AS_BEFORE:
    return seen == SEEN_UNTOUCHED;
  case RIGHT_BACKGROUND:
    return seen == SEEN_BACKGROUND;
  default:
    return seen == SEEN_DISPLAY;
  }
}

// How a checker names what it expected of the blocks held.
static inline const char *host_callback_blocks_name(int expected) {
  return expected == 0   ? "none"
         : expected == 2 ? "the pair"
                         : "the pair or none";
}

// How a checker names each outcome in its failure lines.
static inline const char *host_callback_left_name(HostCallbackLeft left) {
  switch (left) {
  case LEFT_AS_BEFORE:
    return "as before";
  case LEFT_BACKGROUND:
    return "background";
  default:
    return "the source written";
  }
}

static inline const char *host_callback_right_name(HostCallbackRight right) {
  switch (right) {
  case RIGHT_AS_BEFORE:
    return "as before";
  case RIGHT_BACKGROUND:
    return "background";
  default:
    return "the image handed over";
  }
}
