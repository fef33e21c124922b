// The pair given up and made again under a frame on screen, each way of the
// shared table this module answers: the paint after it shows background
// only, a press over the picture left there reaches no partner, and the
// next on_process of the same frame asks for the source again and shows it.
#include <string.h>

#include <vector>

#include "call_log.h"
#include "checks.h"
#include "host.h"
#include "scenarios.h"
#include "tests/cases/remade_pair_cases.h"
#include "win32_imports.h"

static const uint32_t WM_PAINT = 0x000F;
static const uint32_t MSG_PREPARE = 0x0467;
static const uint32_t MSG_VISIBILITY = 0x046E;
static const uint32_t MK_LBUTTON = 1;
// Images that fit every module's buffers, drawn one to one side by side.
static const int32_t WIDTH = 160;
static const int32_t HEIGHT = 120;

static bool legacy_host() { return host.version != HostVersion::V98; }

static uint32_t message_of(RemadePairStep step) {
  switch (step) {
  case REMADE_RELEASE:
    return MSG_RELEASE;
  case REMADE_HIDE:
  case REMADE_SHOW:
    return MSG_VISIBILITY;
  case REMADE_RESET:
    return MSG_RESET;
  default:
    return MSG_PREPARE;
  }
}

static void play_step(const std::string &phase, RemadePairStep step) {
  host.window_shown = step == REMADE_HIDE ? 0 : 1;
  send_window_message(phase + ": " + remade_pair_step_name(step),
                      message_of(step), 0, 0);
  host.window_shown = 1;
}

static int32_t header_word(const Call &call, uint32_t offset) {
  int32_t value = 0;
  if (call.header.size() >= offset + 4) {
    memcpy(&value, call.header.data() + offset, 4);
  }
  return value;
}

static bool shows(const Call &call, const HostImage &image) {
  return header_word(call, 4) == image.width &&
         header_word(call, 8) == image.height &&
         call.pixels.size() == image.byte_count() &&
         memcmp(call.pixels.data(), image.bytes.data(), image.byte_count()) ==
             0;
}

// Both images drawn, the source on the left and the display on the right.
static bool frame_shown() {
  std::vector<const Call *> draws = calls_named("StretchDIBits");
  return draws.size() == 2 && shows(*draws[0], host.source) &&
         shows(*draws[1], host.display);
}

// No image drawn, and the fills cover every pixel of the client area.
static bool background_only() {
  for (const Call *draw : calls_named("StretchDIBits")) {
    if (header_word(*draw, 4) != 0 && header_word(*draw, 8) != 0) {
      return false;
    }
  }
  const int32_t width = world.client_width;
  const int32_t height = world.client_height;
  std::vector<bool> filled(static_cast<size_t>(width) * height, false);
  for (const Call *fill : calls_named("FillRect")) {
    int32_t left = static_cast<int32_t>(fill->args[1]);
    int32_t top = static_cast<int32_t>(fill->args[2]);
    int32_t right = static_cast<int32_t>(fill->args[3]);
    int32_t bottom = static_cast<int32_t>(fill->args[4]);
    for (int32_t y = top < 0 ? 0 : top; y < bottom && y < height; y++) {
      for (int32_t x = left < 0 ? 0 : left; x < right && x < width; x++) {
        filled[static_cast<size_t>(y) * width + x] = true;
      }
    }
  }
  for (bool pixel : filled) {
    if (!pixel) {
      return false;
    }
  }
  return true;
}

// A press at the centre of the right image; the sends it made.
static size_t press(const std::string &phase, uint32_t x, uint32_t y) {
  send_window_message(phase + ": press over the right image", WM_LBUTTONDOWN,
                      MK_LBUTTON, (y << 16) | x);
  return calls_named("SendMessageA").size();
}

static void check_way(const RemadePairCase &row) {
  const std::string phase = std::string("made again, ") + row.name;
  send_window_message(phase + ": MSG_RESET", MSG_RESET, 0, 0);
  world.client_width = 2 * WIDTH;
  world.client_height = HEIGHT;
  world.visible_windows[0] = VANTIQ_WINDOW;
  world.visible_windows[1] = ORRELIN_WINDOW;
  world.window_count = 2;
  process_frame(phase + ": the frame", WIDTH, HEIGHT, WIDTH, HEIGHT);
  std::vector<const Call *> draws = calls_named("StretchDIBits");
  bool drawn = frame_shown();
  uint32_t x = drawn ? draws[1]->args[1] + draws[1]->args[3] / 2 : 0;
  uint32_t y = drawn ? draws[1]->args[2] + draws[1]->args[4] / 2 : 0;
  size_t forwards = host.version == HostVersion::V96 ? 0 : 2;
  size_t sent_before = press(phase, x, y);
  check(drawn && sent_before == forwards,
        phase + ": the frame is drawn and a press over it forwarded",
        format("%u sends, calls: %s", static_cast<unsigned>(sent_before),
               call_names().c_str()));

  for (RemadePairStep step : row.steps) {
    play_step(phase, step);
  }
  uint32_t result = send_window_message(phase + ": WM_PAINT", WM_PAINT, 0, 0);
  check(result == 0 && background_only(),
        phase + ": the paint shows background only",
        format("result %u, calls: %s", result, call_names().c_str()));
  size_t sent_after = press(phase, x, y);
  check(sent_after == 0,
        phase + ": a press over the picture left sends nothing",
        format("%u sends", static_cast<unsigned>(sent_after)));

  process_same_frame(phase + ": the same frame");
  const char *service =
      legacy_host() ? "host.legacy_frame_image" : "host.source_image";
  check(calls_named(service).size() == 1 && frame_shown(),
        phase + ": the same frame is asked for again and shown",
        format("calls: %s", call_names().c_str()));
}

void check_remade_pair() {
  for (const RemadePairCase &row : REMADE_PAIR_CASES) {
    if (remade_pair_applies(row, legacy_host())) {
      check_way(row);
    }
  }
}
