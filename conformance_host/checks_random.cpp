// Random sequences of host calls and messages from a printed seed. A small
// model predicts each result, every allocation and release, and, from what
// the last drawing handed to StretchDIBits, where presses must be forwarded
// and with which image point.
#include <stdio.h>

#include "checked_call.h"
#include "checks.h"
#include "platform_hooks.h"
#include "report.h"

// Each of the 400 steps draws one of five kinds of action, and the check's name carries the seed,
// so any failure can be replayed from it.
static const int STEPS = 400;

// The whole generator state. The shifts in next keep a zero state at zero, so check_random never
// starts from 0.
struct Random {
  uint32_t state;
};

static uint32_t next(Random &random) {
  // xorshift32: the same sequence on every platform for a given seed.
  uint32_t x = random.state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  random.state = x;
  return x;
}

// Returns a value from 0 to limit - 1 by remainder. limit must be above zero; for example,
// below(random, 6) - 1 gives a frame index from -1 to 4.
static int below(Random &random, int limit) {
  return static_cast<int>(next(random) % static_cast<uint32_t>(limit));
}

struct Size {
  int width;
  int height;
};

// Odd widths, single pixels, empty images and one too large for any buffer.
static const Size IMAGE_SIZES[] = {
    {0, 0},     {1, 1},     {0, 7},     {9, 0},      {3, 5},
    {17, 9},    {1, 31},    {31, 1},    {321, 241},  {160, 120},
    {320, 240}, {640, 480}, {720, 480}, {1024, 600},
};
// Frame memory sizes for step_window. Entries with a zero side make capacity_possible false, so
// newest-host notifications then allocate nothing.
static const Size FRAME_MEMORIES[] = {
    {720, 480}, {321, 241}, {0, 0}, {1, 1}, {33, 17}, {0, 480},
};
// Messages step_other sends with raw random parameters; the module must answer each with 0 and
// make no logged platform call.
static const UINT OTHER_MESSAGES[] = {WM_SIZE, 0x0203, 0x0204,
                                      0x0400,  0x0468, 0x046F,
                                      0x0471,  0x0478, WM_KEYDOWN};

// What the checks know of the plug-in's state.
struct Model {
  // Whether the module should hold its two buffers. run_step compares live_allocations with this
  // after every step.
  bool present;
  // False when the last drawing matched no known pattern; pointer steps then accept either no
  // forwarded message or one per partner.
  bool view_known;
  // Client rectangle of the displayed image, from the second StretchDIBits of the last drawing. A
  // zero size means no press is forwarded.
  Rect view;
  // Displayed image size from words 9 and 10 of that same call, used with the view to turn a press
  // into an image point.
  int display_width;
  int display_height;
};

// Scans the log from the step's mark and keeps the outcome of the last GetDC to ReleaseDC pair.
// Two stretches give a known view taken from the second one. No stretch with one fill gives a
// known empty view. Any other mix leaves the view unknown. Fills, stretches and releases outside a
// pair are ignored.
static void update_view(Model &model, size_t from) {
  int stretches = 0;
  int fills = 0;
  bool in_drawing = false;
  for (size_t i = from; i < platform_log.size(); i++) {
    const PlatformEvent &event = platform_log[i];
    // A new GetDC restarts the counts, so an earlier drawing in the same step does not add to a
    // later one.
    if (event.call == CALL_GET_DC) {
      in_drawing = true;
      stretches = 0;
      fills = 0;
    } else if (event.call == CALL_FILL_RECT && in_drawing) {
      fills++;
    } else if (event.call == CALL_STRETCH_DIBITS && in_drawing) {
      stretches++;
      if (stretches == 2) {
        model.view = Rect{
            static_cast<int>(event.word[0]), static_cast<int>(event.word[1]),
            static_cast<int>(event.word[2]), static_cast<int>(event.word[3])};
        model.display_width = static_cast<int>(event.word[9]);
        model.display_height = static_cast<int>(event.word[10]);
      }
    } else if (event.call == CALL_RELEASE_DC && in_drawing) {
      in_drawing = false;
      if (stretches == 2) {
        model.view_known = true;
      } else if (stretches == 0 && fills == 1) {
        model.view_known = true;
        model.view = Rect{0, 0, 0, 0};
      } else {
        // An image too large for its buffer was left out: unknown here.
        model.view_known = false;
      }
    }
  }
}

static bool window_shown(const Module &module) {
  return IsWindowVisible(module.tool_window) != 0;
}

// Blocks a notification allocates: two when the buffers are absent, none when they are present, so
// a repeated reset allocates nothing.
static int absent_count(const Model &model) { return model.present ? 0 : 2; }

// For example, frame memory {0, 480} gives false, and a newest-host module must then allocate
// nothing.
static bool capacity_possible() {
  return scenario.frame_mem_width > 0 && scenario.frame_mem_height > 0;
}

// A display buffer given up or made anew holds no image, so the module
// forgets its view_area with it: no press is forwarded until the next
// drawing lays one out again.
static void forget_view(Model &model) {
  model.view_known = true;
  model.view = Rect{0, 0, 0, 0};
}

// The expected answer, allocations and releases of a host notification.
struct Expected {
  uint32_t result;
  int allocs;
  int frees;
};

// Predicts the answer and updates the model before delivery, so it reads window visibility as it
// stands at that moment. Every version other than 98 counts as legacy. Release, or on the newest
// host a visibility message while the window is hidden, frees both buffers if present. Example:
// newest host, window shown, buffers absent, frame memory 720x480, MSG_RESET gives result 1, two
// allocations and no frees.
static Expected expect_notification(Module &module, Model &model,
                                    UINT message) {
  Expected want = {0, 0, 0};
  bool legacy = module.version != 98;
  bool shown = window_shown(module);
  if (message == MSG_RELEASE ||
      (!legacy && message == MSG_VISIBILITY && !shown)) {
    want.frees = model.present ? 2 : 0;
    if (model.present) {
      forget_view(model);
    }
    model.present = false;
    return want;
  }
  bool allocates =
      legacy ? message == MSG_RESET || message == MSG_PREPARE
             : (message == MSG_RESET || message == MSG_VISIBILITY) && shown;
  if (!legacy && (message == MSG_RESET || message == MSG_VISIBILITY)) {
    want.result = shown ? 1 : 0;
  }
  if (legacy && message == MSG_RESET) {
    want.result = 1;
  }
  // Legacy modules allocate whatever the frame memory size is.
  if (allocates && (legacy || capacity_possible())) {
    want.allocs = absent_count(model);
    if (!model.present) {
      forget_view(model);
    }
    model.present = true;
  }
  return want;
}

static void step_notification(Module &module, Model &model, Random &random,
                              int step) {
  // MSG_REDRAW and WM_PAINT fall through every case, so they must answer 0 with no allocation or
  // release.
  static const UINT NOTIFICATIONS[] = {MSG_RESET,   MSG_VISIBILITY, MSG_RELEASE,
                                       MSG_PREPARE, MSG_REDRAW,     WM_PAINT};
  UINT message = NOTIFICATIONS[below(random, 6)];
  Expected want = expect_notification(module, model, message);
  // Counting from this mark leaves out the calls earlier steps logged.
  size_t mark = platform_log.size();
  uint32_t result = deliver(module, message);
  int allocs = static_cast<int>(count_calls(CALL_VIRTUAL_ALLOC, mark));
  int frees = static_cast<int>(count_calls(CALL_VIRTUAL_FREE, mark));
  expect(result == want.result && allocs == want.allocs && frees == want.frees,
         "step %d: 0x%04X answered %u with %d allocs and %d frees, expected "
         "%u, %d, %d",
         step, message, result, allocs, frees, want.result, want.allocs,
         want.frees);
}

// Changes no model field itself. The drawing this causes is read afterwards by update_view in
// run_step. Source and display sizes are drawn independently, empty ones included.
static void step_frame(Module &module, Random &random) {
  const int sizes = sizeof(IMAGE_SIZES) / sizeof(IMAGE_SIZES[0]);
  const Size &source = IMAGE_SIZES[below(random, sizes)];
  const Size &display = IMAGE_SIZES[below(random, sizes)];
  set_images(source.width, source.height, display.width, display.height);
  scenario.frame = below(random, 6) - 1;
  // Edit-open and active are each false one time in eight, and the legacy image is null one time
  // in six.
  scenario.edit_open = below(random, 8) != 0;
  scenario.active = below(random, 8) != 0;
  scenario.legacy_image_null = below(random, 6) == 0;
  process_frame(module);
}

// What the partners received in one step, for a failure message.
static std::string describe(const std::vector<PartnerMessage> &got) {
  // Starts as "nothing" only when the list is empty. Otherwise the empty start leaves the first
  // item without a separator. Coordinates are printed as the signed 16-bit halves of lparam.
  std::string text = got.empty() ? "nothing" : "";
  for (const PartnerMessage &sent : got) {
    char item[64];
    snprintf(item, sizeof(item), "%s(%d, %d)", text.empty() ? "" : ", ",
             static_cast<int16_t>(LOWORD(sent.lparam)),
             static_cast<int16_t>(HIWORD(sent.lparam)));
    text += item;
  }
  return text;
}

static void step_pointer(Module &module, Model &model, Random &random,
                         int step) {
  static const UINT MESSAGES[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE};
  static const WPARAM WPARAMS[] = {0, MK_LBUTTON, 0x0009, MK_RBUTTON};
  UINT message = MESSAGES[below(random, 3)];
  WPARAM wparam = WPARAMS[below(random, 4)];
  // Points run from -10 to 409 and from -10 to 309, so some fall outside a 320x240 client area.
  // Half the time, when a non-empty view is known, the point is drawn again inside the view.
  int x = below(random, 420) - 10;
  int y = below(random, 320) - 10;
  if (model.view_known && model.view.width > 0 && model.view.height > 0 &&
      below(random, 2) == 0) {
    x = model.view.x + below(random, model.view.width);
    y = model.view.y + below(random, model.view.height);
  }
  size_t mark = partner_log.size();
  deliver(module, message, wparam,
          MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  std::vector<PartnerMessage> got = forwarded_since(mark);
  // Version 96 modules must never forward a press.
  if (module.version == 96) {
    expect(got.empty(), "step %d: the host-96 module forwarded", step);
    return;
  }
  // With the view unknown, only the count can be checked: none, or one per partner.
  if (!model.view_known) {
    expect(got.size() == 0 || got.size() == 2, "step %d: %u partner messages",
           step, static_cast<unsigned>(got.size()));
    return;
  }
  const Rect &view = model.view;
  // Mouse moves forward only with the left button bit set. Presses and releases forward whatever
  // wparam holds.
  bool forwards = message != WM_MOUSEMOVE || (wparam & MK_LBUTTON) != 0;
  bool inside = x >= view.x && x < view.x + view.width && y >= view.y &&
                y < view.y + view.height;
  if (!forwards || !inside) {
    expect(got.empty(), "step %d: (%d, %d) outside %s was forwarded", step, x,
           y, describe(view).c_str());
    return;
  }
  int image_x =
      expected_image_coordinate(model.display_width, view.width, x - view.x);
  int image_y =
      expected_image_coordinate(model.display_height, view.height, y - view.y);
  LPARAM point = MAKELPARAM(image_x, image_y);
  // Both partners must get the same wparam and this one point, vantiq first and orrelin second.
  bool ok = got.size() == 2 && got[0].window == partners.vantiq &&
            got[1].window == partners.orrelin;
  for (const PartnerMessage &sent : got) {
    ok = ok && sent.wparam == wparam && sent.lparam == point;
  }
  expect(ok,
         "step %d: (%d, %d) in %s of a %dx%d image should send (%d, %d) to "
         "both partners; sent %s",
         step, x, y, describe(view).c_str(), model.display_width,
         model.display_height, image_x, image_y, describe(got).c_str());
}

// Showing or hiding the window changes what expect_notification predicts on the newest host. A new
// frame memory size only changes capacity_possible and is not sent to the module.
static void step_window(Module &module, Random &random) {
  switch (below(random, 3)) {
  case 0:
    ShowWindow(module.tool_window,
               window_shown(module) ? SW_HIDE : SW_SHOWNOACTIVATE);
    pump_messages();
    break;
  case 1:
    set_client_size(module, below(random, 401), below(random, 301));
    break;
  default: {
    const int count = sizeof(FRAME_MEMORIES) / sizeof(FRAME_MEMORIES[0]);
    const Size &memory = FRAME_MEMORIES[below(random, count)];
    scenario.frame_mem_width = memory.width;
    scenario.frame_mem_height = memory.height;
  }
  }
}

static void step_other(Module &module, Random &random, int step) {
  const int count = sizeof(OTHER_MESSAGES) / sizeof(OTHER_MESSAGES[0]);
  UINT message = OTHER_MESSAGES[below(random, count)];
  size_t mark = platform_log.size();
  uint32_t result = deliver(module, message, next(random), next(random));
  expect(result == 0 && platform_log.size() == mark,
         "step %d: message 0x%04X answered %u or called Windows", step, message,
         result);
}

// Picks a notification 2 times in 10, a frame 3, a pointer 3, a window change 1 and another
// message 1.
static void run_step(Module &module, Model &model, Random &random, int step) {
  size_t mark = platform_log.size();
  switch (below(random, 10)) {
  case 0:
  case 1:
    step_notification(module, model, random, step);
    break;
  case 2:
  case 3:
  case 4:
    step_frame(module, random);
    break;
  case 5:
  case 6:
  case 7:
    step_pointer(module, model, random, step);
    break;
  case 8:
    step_window(module, random);
    break;
  default:
    step_other(module, random, step);
  }
  // Must run after the step and before the next one, so the next pointer step sees this step's
  // drawing.
  update_view(model, mark);
  expect(open_dcs == 0, "step %d: %d device contexts held", step, open_dcs);
  expect(static_cast<int>(live_allocations.size()) == (model.present ? 2 : 0),
         "step %d: the module holds %u blocks, the model %d", step,
         static_cast<unsigned>(live_allocations.size()), model.present ? 2 : 0);
}

void check_random(const std::string &path, uint32_t seed, const FpuMode &mode) {
  char name[160];
  snprintf(name, sizeof(name), "random %s: %d steps from seed %u [%s]",
           file_name_of(path).c_str(), STEPS, seed, mode.name);
  begin_check(name);
  Module module;
  if (!expect(start_module(&module, path), "the module could not be loaded")) {
    end_check();
    return;
  }
  use_callback_fp_mode(mode);
  set_client_size(module, 320, 240);
  // Seed 0 becomes 1, because xorshift would otherwise stay at zero.
  Random random = {seed != 0 ? seed : 1};
  // Starts with no buffers and a known empty view, so no press should be forwarded before the
  // first drawing.
  Model model = {false, true, {0, 0, 0, 0}, 0, 0};
  for (int step = 0; step < STEPS; step++) {
    run_step(module, model, random, step);
    // Keep the logs short: only the current step's part is read.
    platform_log.clear();
    service_log.clear();
    partner_log.clear();
  }
  use_usual_callback_fp_mode();
  ShowWindow(module.tool_window, SW_SHOWNOACTIVATE);
  expect(stop_module(&module), "memory or device contexts left after on_exit");
  end_check();
}
