// The window callback's dispatch, row by row, on a fresh module each: the
// result, the allocations and releases, what is drawn, and whether the next
// frame fetches its source image anew.
#include <stdio.h>

#include "checks.h"
#include "platform_hooks.h"
#include "report.h"

// Each version gets one bit so that a row's modules mask can pick the versions that run it; LEGACY
// is 97 and 96 together and ALL is all three.
enum : unsigned { V98 = 1, V97 = 2, V96 = 4, LEGACY = V97 | V96, ALL = 7 };

// check_drawing judges these from the GetDC, FillRect and StretchDIBits counts logged for the
// row's message.
enum Drawing { DRAWS_NOTHING, DRAWS_BACKGROUND, DRAWS_IMAGES };

// One expected outcome for one message. The message is delivered with wparam and INSIDE_VIEW as
// lparam, and every count is taken after prepare_row has cleared the logs.
struct DispatchRow {
  const char *what;
  // Mask of V98, V97 and V96; check_dispatch skips the row when the bit of the file's version is
  // clear.
  unsigned modules;
  bool present; // buffers present before; otherwise released after frame 5
  bool shown;   // tool window shown
  UINT message;
  WPARAM wparam;
  uint32_t result;
  int allocs;
  int frees;
  Drawing drawing;
  // Both the SendMessage count and the forwarded-message count must equal this; the forwarding
  // rows expect 2.
  int sends;
  int refetch; // source images fetched by a next frame 5; -1: not asked
};

// Inside view_area (160, 10, 160, 120) of the 320 x 140 client used here.
static const LPARAM INSIDE_VIEW = MAKELPARAM(200, 50);

// Every row runs on a fresh module. Rows with present false start after prepare_row has already
// delivered one MSG_RELEASE, so "MSG_RELEASE twice" expects 0 frees where the single-release row
// expects 2.
static const DispatchRow ROWS[] = {
    {"WM_PAINT draws both images", ALL, true, true, WM_PAINT, 0, 0, 0, 0,
     DRAWS_IMAGES, 0, 0},
    {"WM_SIZE does nothing", ALL, true, true, WM_SIZE, 0, 0, 0, 0,
     DRAWS_NOTHING, 0, 0},
    {"WM_LBUTTONDBLCLK does nothing", ALL, true, true, 0x0203, 0, 0, 0, 0,
     DRAWS_NOTHING, 0, 0},
    {"WM_RBUTTONDOWN does nothing", ALL, true, true, 0x0204, 0, 0, 0, 0,
     DRAWS_NOTHING, 0, 0},
    {"WM_MOUSEMOVE without the left button sends nothing", ALL, true, true,
     WM_MOUSEMOVE, 0, 0, 0, 0, DRAWS_NOTHING, 0, 0},
    {"WM_MOUSEMOVE with the left button is forwarded", V98 | V97, true, true,
     WM_MOUSEMOVE, MK_LBUTTON, 0, 0, 0, DRAWS_NOTHING, 2, 0},
    {"WM_LBUTTONDOWN is forwarded", V98 | V97, true, true, WM_LBUTTONDOWN,
     MK_LBUTTON, 0, 0, 0, DRAWS_NOTHING, 2, 0},
    {"pointer messages do nothing", V96, true, true, WM_LBUTTONDOWN, MK_LBUTTON,
     0, 0, 0, DRAWS_NOTHING, 0, 0},
    {"pointer messages do nothing", V96, true, true, WM_MOUSEMOVE, MK_LBUTTON,
     0, 0, 0, DRAWS_NOTHING, 0, 0},
    {"pointer messages do nothing", V96, true, true, WM_LBUTTONUP, 0, 0, 0, 0,
     DRAWS_NOTHING, 0, 0},
    {"MSG_PREPARE is not answered", V98, true, true, MSG_PREPARE, 0, 0, 0, 0,
     DRAWS_NOTHING, 0, 0},
    {"MSG_RESET while hidden keeps the buffers", V98, true, false, MSG_RESET, 0,
     0, 0, 0, DRAWS_NOTHING, 0, 1},
    {"MSG_RESET while hidden allocates nothing", V98, false, false, MSG_RESET,
     0, 0, 0, 0, DRAWS_NOTHING, 0, -1},
    {"MSG_RESET while shown with buffers allocates nothing", V98, true, true,
     MSG_RESET, 0, 1, 0, 0, DRAWS_NOTHING, 0, 1},
    {"MSG_RESET while shown allocates both", V98, false, true, MSG_RESET, 0, 1,
     2, 0, DRAWS_NOTHING, 0, 1},
    {"MSG_VISIBILITY while hidden releases without drawing", V98, true, false,
     MSG_VISIBILITY, 0, 0, 0, 2, DRAWS_NOTHING, 0, -1},
    {"MSG_VISIBILITY while shown allocates both", V98, false, true,
     MSG_VISIBILITY, 0, 1, 2, 0, DRAWS_NOTHING, 0, 1},
    {"MSG_VISIBILITY while shown with buffers", V98, true, true, MSG_VISIBILITY,
     0, 1, 0, 0, DRAWS_NOTHING, 0, 1},
    {"MSG_REDRAW draws both images", V98, true, true, MSG_REDRAW, 0, 0, 0, 0,
     DRAWS_IMAGES, 0, 0},
    {"MSG_RELEASE releases and draws the background", ALL, true, true,
     MSG_RELEASE, 0, 0, 0, 2, DRAWS_BACKGROUND, 0, -1},
    {"MSG_RELEASE twice frees nothing more", ALL, false, true, MSG_RELEASE, 0,
     0, 0, 0, DRAWS_BACKGROUND, 0, -1},
    {"MSG_RESET while hidden allocates both", LEGACY, false, false, MSG_RESET,
     0, 1, 2, 0, DRAWS_NOTHING, 0, 1},
    {"MSG_RESET with buffers allocates nothing", LEGACY, true, false, MSG_RESET,
     0, 1, 0, 0, DRAWS_NOTHING, 0, 1},
    {"MSG_PREPARE allocates both and forgets last_frame", LEGACY, false, true,
     MSG_PREPARE, 0, 0, 2, 0, DRAWS_NOTHING, 0, 1},
    {"MSG_PREPARE with buffers does nothing", LEGACY, true, true, MSG_PREPARE,
     0, 0, 0, 0, DRAWS_NOTHING, 0, 0},
    {"MSG_VISIBILITY is not answered", LEGACY, true, false, MSG_VISIBILITY, 0,
     0, 0, 0, DRAWS_NOTHING, 0, 0},
    {"MSG_REDRAW is not answered", LEGACY, true, true, MSG_REDRAW, 0, 0, 0, 0,
     DRAWS_NOTHING, 0, 0},
};

// Any version other than 98 or 97 counts as V96, so an unknown version runs only the V96 and ALL
// rows.
static unsigned module_bit(int version) {
  return version == 98 ? V98 : version == 97 ? V97 : V96;
}

// Messages are pumped so that the shown state has settled before the row's message arrives;
// prepare_row clears the logs afterwards, so calls caused by the change are not counted.
static void show_tool_window(Module &module, bool shown) {
  ShowWindow(module.tool_window, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
  pump_messages();
}

// Buffers present with frame 5 captured; for rows that start without
// buffers, released again afterwards so last_frame stays 5.
static void prepare_row(Module &module, const DispatchRow &row) {
  // This size makes INSIDE_VIEW fall inside view_area.
  set_client_size(module, 320, 140);
  set_images(640, 480, 640, 480);
  scenario.frame_mem_width = 640;
  scenario.frame_mem_height = 480;
  make_buffers_present(module);
  // Frame 5 is processed once with buffers present so that the module holds last_frame 5; the
  // refetch step replays frame 5 against it.
  scenario.frame = 5;
  process_frame(module);
  if (!row.present) {
    deliver(module, MSG_RELEASE);
  }
  show_tool_window(module, row.shown);
  // The logs are cleared last, so every count in check_row comes from the row's message alone.
  clear_logs();
}

static void check_drawing(const DispatchRow &row) {
  size_t get_dc = count_calls(CALL_GET_DC);
  size_t stretches = count_calls(CALL_STRETCH_DIBITS);
  size_t fills = count_calls(CALL_FILL_RECT);
  switch (row.drawing) {
  case DRAWS_NOTHING:
    expect(get_dc == 0 && fills == 0 && stretches == 0,
           "drew (%u GetDC, %u FillRect, %u StretchDIBits), expected nothing",
           static_cast<unsigned>(get_dc), static_cast<unsigned>(fills),
           static_cast<unsigned>(stretches));
    break;
  // Exactly one device context, one fill and no image, as MSG_RELEASE leaves it.
  case DRAWS_BACKGROUND:
    expect(get_dc == 1 && fills == 1 && stretches == 0,
           "expected one FillRect and no image, got %u FillRect and %u "
           "StretchDIBits",
           static_cast<unsigned>(fills), static_cast<unsigned>(stretches));
    break;
  // FillRect is not limited here; only the single DC and the two image blits are required.
  case DRAWS_IMAGES:
    expect(get_dc == 1 && stretches == 2,
           "expected both images drawn once, got %u StretchDIBits",
           static_cast<unsigned>(stretches));
    break;
  }
  // This holds for every kind of drawing, including none (0 and 0).
  expect(count_calls(CALL_GET_DC) == count_calls(CALL_RELEASE_DC),
         "GetDC and ReleaseDC do not pair up");
}

// A fetch through either service slot counts, so one refetch figure serves every version.
static size_t fetches() {
  return count_service(SLOT_SOURCE_IMAGE) +
         count_service(SLOT_LEGACY_FRAME_IMAGE);
}

// Steps: prepare, deliver, then compare the answer, memory calls, drawing, sends and the service
// logs, and finally the optional refetch.
static void check_row(Module &module, const DispatchRow &row) {
  prepare_row(module, row);
  uint32_t result = deliver(module, row.message, row.wparam, INSIDE_VIEW);
  expect(result == row.result, "answered %u, expected %u", result, row.result);
  int allocs = static_cast<int>(count_calls(CALL_VIRTUAL_ALLOC));
  int frees = static_cast<int>(count_calls(CALL_VIRTUAL_FREE));
  expect(allocs == row.allocs && frees == row.frees,
         "%d VirtualAlloc and %d VirtualFree, expected %d and %d", allocs,
         frees, row.allocs, row.frees);
  check_drawing(row);
  int sends = static_cast<int>(count_calls(CALL_SEND_MESSAGE));
  expect(sends == row.sends && forwarded_since(0).size() == size_t(row.sends),
         "%d messages sent to partners, expected %d", sends, row.sends);
  // A row that allocates, frees, draws and sends nothing must make no Windows calls at all.
  bool quiet = row.allocs == 0 && row.frees == 0 &&
               row.drawing == DRAWS_NOTHING && row.sends == 0;
  if (quiet) {
    expect(platform_log.empty(), "%u Windows calls, expected none",
           static_cast<unsigned>(platform_log.size()));
  }
  // MSG_RESET and MSG_VISIBILITY are exempt from the host-service check even when quiet, as in
  // "MSG_RESET while hidden allocates nothing".
  if (quiet && row.message != MSG_RESET && row.message != MSG_VISIBILITY) {
    expect(service_log.empty(), "%u host service calls, expected none",
           static_cast<unsigned>(service_log.size()));
  }
  // The window is shown and frame 5 is processed again. A refetch of 1 means the same frame number
  // fetches its source anew; 0 means the module skips the fetch.
  if (row.refetch >= 0) {
    show_tool_window(module, true);
    clear_logs();
    process_frame(module);
    int fetched = static_cast<int>(fetches());
    expect(fetched == row.refetch,
           "the next frame 5 fetched its source %d times, expected %d", fetched,
           row.refetch);
  }
}

// on_exit releases whatever is held and answers 1, also when nothing is.
static void check_exit(const std::string &path, bool present) {
  Module module;
  begin_check("exit " + file_name_of(path) +
              (present ? " with buffers" : " without buffers"));
  if (!expect(start_module(&module, path), "the module could not be loaded")) {
    end_check();
    return;
  }
  if (present) {
    make_buffers_present(module);
  }
  clear_logs();
  // on_exit is called twice; the VirtualFree count must not grow on the second call, including
  // when the first freed nothing.
  call_on_exit(module);
  size_t frees = count_calls(CALL_VIRTUAL_FREE);
  expect(frees == (present ? 2u : 0u), "%u VirtualFree",
         static_cast<unsigned>(frees));
  expect(live_allocations.empty(), "blocks still held after on_exit");
  call_on_exit(module);
  expect(count_calls(CALL_VIRTUAL_FREE) == frees,
         "a second on_exit freed again");
  end_check();
  unload_module(&module);
  free_scenario_images();
}

// The rows that apply to the file's version run in table order, each on its own module, followed
// by one exit check with buffers and one without.
void check_dispatch(const std::string &path) {
  unsigned bit = module_bit(version_of_file(path));
  for (const DispatchRow &row : ROWS) {
    if ((row.modules & bit) == 0) {
      continue;
    }
    Module module;
    char name[200];
    // The message is printed as four hex digits, so unnamed rows read as 0x0203 or 0x0204.
    snprintf(name, sizeof(name), "dispatch %s 0x%04X: %s",
             file_name_of(path).c_str(), row.message, row.what);
    begin_check(name);
    if (expect(start_module(&module, path), "the module could not be loaded")) {
      check_row(module, row);
      // Hidden rows leave the tool window hidden, so it is shown again before the module is
      // stopped.
      show_tool_window(module, true);
      stop_module(&module);
    }
    end_check();
  }
  check_exit(path, true);
  check_exit(path, false);
}
