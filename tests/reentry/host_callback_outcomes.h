// What each module must show and keep after each change of the shared
// call-back table made inside each service of on_process, in the table's
// scene: the core's unit tests hold it to these on the simulated platform.
#pragma once

#include "cases/host_callback_behaviours.h"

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
