// The ways a host gives up the buffer pair and has it made again while a
// frame is on screen: the one table every checker plays against the
// modules that answer each way (the unit tests on the simulated platform,
// and the fuzz seeds made from it, which the native build, the Wine
// conformance host and the old-processor loader replay). Plain C++ without
// the C++ library, like the call-back table beside it.
//
// The scene, and what each module must do in it:
//  1. On_init with both partners listed and visible, a shown tool window,
//     MSG_RESET, then on_process of frame REMADE_PAIR_FRAME: both halves
//     show that frame, and a press at the centre of the right image is
//     forwarded by the modules that forward presses.
//  2. The steps of the way, in order, with nothing drawn between them.
//  3. WM_PAINT: the whole client area shows the background colour, both
//     halves included; no image is drawn from the new blocks.
//  4. The same press again: nothing is sent to either partner.
//  5. On_process of the same frame with the same images: the source is
//     asked for once, and both halves show the frame again.
#pragma once

enum RemadePairStep {
  REMADE_RELEASE, // MSG_RELEASE
  REMADE_HIDE,    // MSG_VISIBILITY while the window is hidden
  REMADE_SHOW,    // MSG_VISIBILITY while the window is shown
  REMADE_RESET,   // MSG_RESET while the window is shown
  REMADE_PREPARE, // MSG_PREPARE
};

static const int REMADE_PAIR_STEP_COUNT = 2;

struct RemadePairCase {
  const char *name;
  RemadePairStep steps[REMADE_PAIR_STEP_COUNT];
  // Which modules make the pair again this way: Tandemis alone answers
  // MSG_VISIBILITY, the legacy modules alone MSG_PREPARE.
  bool newest;
  bool legacy;
};

static const RemadePairCase REMADE_PAIR_CASES[] = {
    {"hidden_and_shown", {REMADE_HIDE, REMADE_SHOW}, true, false},
    {"released_and_reset", {REMADE_RELEASE, REMADE_RESET}, true, true},
    {"released_and_prepared", {REMADE_RELEASE, REMADE_PREPARE}, false, true},
};

static const int REMADE_PAIR_CASE_COUNT =
    static_cast<int>(sizeof(REMADE_PAIR_CASES) / sizeof(REMADE_PAIR_CASES[0]));

// The frame of steps 1 and 5: not -1, so that a module that kept it
// cached would skip the fetch of step 5.
static const int REMADE_PAIR_FRAME = 4;

static inline bool remade_pair_applies(const RemadePairCase &row, bool legacy) {
  return legacy ? row.legacy : row.newest;
}

static inline const char *remade_pair_step_name(RemadePairStep step) {
  switch (step) {
  case REMADE_RELEASE:
    return "MSG_RELEASE";
  case REMADE_HIDE:
    return "MSG_VISIBILITY, hidden";
  case REMADE_SHOW:
    return "MSG_VISIBILITY, shown";
  case REMADE_RESET:
    return "MSG_RESET";
  default:
    return "MSG_PREPARE";
  }
}
