// The bare timing host: plain loading, direct calls, answering services.
#include "timing_host.h"

#include <string.h>

#include "host.h"

// Every answering service reads this when it is called, so the caller sets frame, images and copy
// before start_timed_module or process_timed_frame and may change them between frames.
TimingScenario timing_scenario;

static const char TIMING_CLASS[] = "DuoscopeTimingTool";
// The edit handle passed in every window message and frame record; the services ignore the edit
// they are given, so only its consistency matters.
static const uint32_t TIMING_EDIT = 0x5EED0002;

typedef uint32_t(__cdecl *RecordCallback)(uint32_t *record);
typedef uint32_t(__cdecl *ProcessCallback)(uint32_t *record,
                                           unsigned char *info);
typedef uint32_t(__cdecl *WindowCallback)(HWND window, UINT message,
                                          WPARAM wparam, LPARAM lparam,
                                          uint32_t edit, uint32_t *record);
typedef const uint32_t *(__cdecl *TableFunction)();

// The one module whose window the window procedure forwards to: set before on_init so messages
// sent during it reach the module, and cleared in stop_timed_module before the window is
// destroyed.
static TimedModule *routed = nullptr;
// Its address goes into the record's WORD_SERVICES word; slots that fill_services does not set
// stay zero.
static uint32_t services[SERVICE_SLOTS];

template <typename Function> static Function word_function(uint32_t word) {
  return reinterpret_cast<Function>(static_cast<uintptr_t>(word));
}

static uint32_t u32(const void *pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Serves both edit_is_open and active_query, so the edit always counts as open and the host always
// consents.
static int __cdecl answer_yes(uint32_t /*edit*/) { return 1; }

static int __cdecl answer_frame(uint32_t /*edit*/) {
  return timing_scenario.frame;
}

// The whole record is zeroed and only the frame-memory size is set, to the display image's size.
static int __cdecl answer_sys_info(uint32_t /*edit*/, unsigned char *info) {
  memset(info, 0, SYS_INFO_BYTES);
  memcpy(info + SYS_FRAME_MEM_WIDTH, &timing_scenario.display.width, 4);
  memcpy(info + SYS_FRAME_MEM_HEIGHT, &timing_scenario.display.height, 4);
  return 1;
}

// No filter at any index.
static uint32_t __cdecl answer_no_filter(int32_t /*index*/) { return 0; }

// Shown only while a module is routed and its window is visible.
static int __cdecl answer_shown(uint32_t * /*filter*/) {
  return routed != nullptr && IsWindowVisible(routed->window) ? 1 : 0;
}

static uint32_t __cdecl answer_display(uint32_t /*edit*/,
                                       int32_t /*selector*/) {
  return u32(timing_scenario.display.pixels);
}

// Copies width*height*3 bytes through the scenario's copy, widened to size_t before multiplying: a
// 640x480 source copies 921600 bytes.
static int __cdecl answer_source(uint32_t /*edit*/, int32_t /*frame*/,
                                 unsigned char *destination,
                                 int32_t /*selector*/) {
  const HostImage &source = timing_scenario.source;
  timing_scenario.copy(destination, source.pixels,
                       static_cast<size_t>(source.width) * source.height * 3);
  return 1;
}

static void fill_services() {
  services[SLOT_EDIT_IS_OPEN] = u32(reinterpret_cast<void *>(answer_yes));
  services[SLOT_ACTIVE_QUERY] = u32(reinterpret_cast<void *>(answer_yes));
  services[SLOT_CURRENT_FRAME] = u32(reinterpret_cast<void *>(answer_frame));
  services[SLOT_QUERY_SYS_INFO] =
      u32(reinterpret_cast<void *>(answer_sys_info));
  services[SLOT_FILTER_AT] = u32(reinterpret_cast<void *>(answer_no_filter));
  services[SLOT_FILTER_WINDOW_SHOWN] =
      u32(reinterpret_cast<void *>(answer_shown));
  services[SLOT_DISPLAY_IMAGE] = u32(reinterpret_cast<void *>(answer_display));
  services[SLOT_SOURCE_IMAGE] = u32(reinterpret_cast<void *>(answer_source));
}

static uint32_t send_to_module(TimedModule &module, HWND window, UINT message,
                               WPARAM wparam, LPARAM lparam) {
  return word_function<WindowCallback>(module.table[WORD_ON_WINDOW_MESSAGE])(
      window, message, wparam, lparam, TIMING_EDIT, module.record);
}

// Messages for the routed module's window go to on_window_message first; WM_PAINT is then
// validated so it is not sent again, messages at WM_USER and above return the module's answer, and
// the rest also get default processing.
static LRESULT CALLBACK timing_window_proc(HWND window, UINT message,
                                           WPARAM wparam, LPARAM lparam) {
  if (routed == nullptr || routed->window != window) {
    return DefWindowProcA(window, message, wparam, lparam);
  }
  uint32_t result = send_to_module(*routed, window, message, wparam, lparam);
  if (message == WM_PAINT) {
    ValidateRect(window, nullptr);
    return 0;
  }
  return message >= WM_USER ? static_cast<LRESULT>(result)
                            : DefWindowProcA(window, message, wparam, lparam);
}

// A borderless window, so that the window and its client area are one.
static HWND create_timing_window(int width, int height) {
  // The class is registered once per process; a failed registration is tried again on the next
  // window.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA tool = {};
    tool.lpfnWndProc = timing_window_proc;
    tool.hInstance = GetModuleHandleA(nullptr);
    tool.lpszClassName = TIMING_CLASS;
    registered = RegisterClassA(&tool) != 0;
  }
  return CreateWindowExA(0, TIMING_CLASS, "frame timing", WS_POPUP, 8, 8, width,
                         height, nullptr, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
}

// Dispatches everything queued without waiting, so paint and other pending messages are handled
// before the caller goes on.
static void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&message);
  }
}

bool start_timed_module(TimedModule *module, const std::string &path, int width,
                        int height) {
  *module = TimedModule();
  // The services are filled before the module can ask for them in on_init.
  fill_services();
  module->handle = LoadLibraryA(path.c_str());
  FARPROC get_table = module->handle == nullptr
                          ? nullptr
                          : GetProcAddress(module->handle, "GetFilterTable");
  if (get_table == nullptr) {
    return false;
  }
  module->table =
      reinterpret_cast<TableFunction>(reinterpret_cast<uintptr_t>(get_table))();
  module->record = new uint32_t[TABLE_WORDS];
  // The record starts as a copy of the module's own table, then gets the host's services and tool
  // window before on_init reads them.
  memcpy(module->record, module->table, TABLE_WORDS * 4);
  module->window = create_timing_window(width, height);
  module->record[WORD_SERVICES] = u32(services);
  module->record[WORD_TOOL_WINDOW] = u32(module->window);
  module->frame_record = new unsigned char[FRAME_RECORD_BYTES];
  routed = module;
  word_function<RecordCallback>(module->table[WORD_ON_INIT])(module->record);
  ShowWindow(module->window, SW_SHOWNOACTIVATE);
  pump();
  RECT client = {};
  GetClientRect(module->window, &client);
  // Success means the client area came out exactly width x height.
  return client.right == width && client.bottom == height;
}

void stop_timed_module(TimedModule *module) {
  if (module->table != nullptr) {
    word_function<RecordCallback>(module->table[WORD_ON_EXIT])(module->record);
  }
  // Cleared before the window goes, so its destruction messages take the default path and never
  // reach the module being unloaded.
  routed = nullptr;
  if (module->window != nullptr) {
    DestroyWindow(module->window);
  }
  // Leftover messages are drained before FreeLibrary unmaps the module's code.
  pump();
  if (module->handle != nullptr) {
    FreeLibrary(module->handle);
  }
  delete[] module->record;
  delete[] module->frame_record;
  *module = TimedModule();
}

// The module keeps buffers it has; releasing them first makes it size new
// ones for the new frame memory.
void reset_timed_module(TimedModule &module) {
  // Sent synchronously through timing_window_proc; both numbers are at or above WM_USER, so the
  // module's answers come back unchanged.
  SendMessageA(module.window, MSG_RELEASE, 0, 0);
  SendMessageA(module.window, MSG_RESET, 0, 0);
}

void process_timed_frame(TimedModule &module) {
  unsigned char *info = module.frame_record;
  const TimingScenario &s = timing_scenario;
  // The reused frame record is zeroed, so every field not set here reads zero, then filled from
  // the scenario, with the display pixels passed as a 32-bit word.
  memset(info, 0, FRAME_RECORD_BYTES);
  memcpy(info + FRAME_WIDTH, &s.display.width, 4);
  memcpy(info + FRAME_HEIGHT, &s.display.height, 4);
  memcpy(info + FRAME_SOURCE_WIDTH, &s.source.width, 4);
  memcpy(info + FRAME_SOURCE_HEIGHT, &s.source.height, 4);
  uint32_t pixels = u32(s.display.pixels);
  memcpy(info + FRAME_PIXELS, &pixels, 4);
  memcpy(info + FRAME_EDIT, &TIMING_EDIT, 4);
  word_function<ProcessCallback>(module.table[WORD_ON_PROCESS])(module.record,
                                                                info);
}
