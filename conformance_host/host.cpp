// The conformance host: loads a module, keeps its filter record, runs its tool
// window and answers its service calls from the scenario.
#include "host.h"

#include <stdio.h>
#include <string.h>

#include "checked_call.h"
#include "guarded.h"
#include "platform_hooks.h"

// The state every service answers from. Checks set it before driving the module, and
// default_scenario gives its starting values.
Scenario scenario;
// Each service call in order, with up to four arguments as 32-bit words. Checks remember the
// current size and count only what came after it.
std::vector<ServiceCall> service_log;
std::vector<PartnerMessage> partner_log;
PartnerWindows partners;
// Optional hook run for each forwarded mouse message reaching a partner window, so a check can act
// in the middle of a delivery.
void (*partner_reaction)(HWND, UINT) = nullptr;

static const char TOOL_CLASS[] = "DuoscopeHostTool";
static const char PARTNER_CLASS[] = "DuoscopeHostPartner";
static const DWORD TOOL_STYLE =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
static const DWORD TOOL_EX_STYLE = WS_EX_TOOLWINDOW;
static const int TOOL_X = 8;
static const int TOOL_Y = 8;
// deliver leaves this in last_window_result. If it is still there after SendMessageA, the tool
// window procedure did not pass the message to the module.
static const uint32_t NOT_ROUTED = 0xDEADBEEF;

// Built on the first load_module and shared by every record. It sits in guarded memory, so a read
// past the last slot faults.
static uint32_t *service_table = nullptr;
// The index filter_at expects next. call_on_init resets it to 0, so the module must walk the list
// upward from 0 one step at a time.
static int32_t next_filter_index = 0;

// The module sees host pointers as 32-bit words.
static uint32_t u32(const void *pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

static void log_service(int slot, uint32_t a = 0, uint32_t b = 0,
                        uint32_t c = 0, uint32_t d = 0) {
  service_log.push_back({slot, {a, b, c, d}});
}

// With slot at -1, which matches no service, reentry stays off until a check sets a slot and a
// message.
ServiceReentry service_reentry = {-1, 0, 0};
// Keeps the reentrant window message from reentering again if the module calls the same service
// while handling it.
static bool reentering = false;

// The host calls back into the plug-in from inside a service, just before
// the service returns, when a check asks for it.
static void reenter_if_asked(int slot) {
  // Without the plug-in's own Module (scenario.own) there is nothing to call back into.
  if (slot != service_reentry.slot || reentering || scenario.own == nullptr) {
    return;
  }
  reentering = true;
  service_reentry.count++;
  Module &module = *scenario.own;
  call_on_window_message(module, module.tool_window, service_reentry.message, 0,
                         0);
  reentering = false;
}

// Counts calls to one slot from index from onward. A from at or past the end of the log gives 0.
size_t count_service(int slot, size_t from) {
  size_t count = 0;
  for (size_t i = from; i < service_log.size(); i++) {
    count += service_log[i].slot == slot;
  }
  return count;
}

// Only records a violation. The service still answers, so one wrong handle does not cut a check
// short.
static void check_edit(const char *service, uint32_t edit) {
  if (edit != scenario.edit) {
    add_violation("%s called with edit 0x%08X, expected 0x%08X", service, edit,
                  scenario.edit);
  }
}

// Three bytes per pixel with no row padding: 720x480 gives 1036800 bytes.
static size_t packed_bytes(const HostImage &image) {
  return static_cast<size_t>(image.width) * image.height * 3;
}

// --- the services -----------------------------------------------------------

static uint32_t __cdecl service_legacy_frame_image(uint32_t edit,
                                                   int32_t frame) {
  HostSideScope host_side("host service", SLOT_LEGACY_FRAME_IMAGE);
  log_service(SLOT_LEGACY_FRAME_IMAGE, edit, static_cast<uint32_t>(frame));
  check_edit("legacy_frame_image", edit);
  // A request for another frame is recorded as a violation, but the current source pixels are
  // still returned.
  if (frame != scenario.frame) {
    add_violation("legacy_frame_image asked for frame %d while the current "
                  "frame is %d",
                  frame, scenario.frame);
  }
  // Every service logs and validates before reentering and answers only afterwards, so the
  // reentrant call already sees this call in service_log.
  reenter_if_asked(SLOT_LEGACY_FRAME_IMAGE);
  // legacy_image_null lets a check make this service answer 0.
  return scenario.legacy_image_null ? 0 : u32(scenario.source.pixels);
}

static int __cdecl service_edit_is_open(uint32_t edit) {
  HostSideScope host_side("host service", SLOT_EDIT_IS_OPEN);
  log_service(SLOT_EDIT_IS_OPEN, edit);
  check_edit("edit_is_open", edit);
  reenter_if_asked(SLOT_EDIT_IS_OPEN);
  return scenario.edit_open;
}

static int __cdecl service_current_frame(uint32_t edit) {
  HostSideScope host_side("host service", SLOT_CURRENT_FRAME);
  log_service(SLOT_CURRENT_FRAME, edit);
  check_edit("current_frame", edit);
  reenter_if_asked(SLOT_CURRENT_FRAME);
  return scenario.frame;
}

static int __cdecl service_filter_window_shown(uint32_t *filter) {
  HostSideScope host_side("host service", SLOT_FILTER_WINDOW_SHOWN);
  log_service(SLOT_FILTER_WINDOW_SHOWN, u32(filter));
  // Any pointer other than the plug-in's own record answers 0 without reentering.
  if (scenario.own == nullptr || filter != scenario.own->record) {
    add_violation("filter_window_shown asked about %p, not the plug-in's own "
                  "record",
                  static_cast<void *>(filter));
    return 0;
  }
  // Read before reentry, so a reentrant message that hides or shows the window does not change
  // this answer.
  int shown = IsWindowVisible(scenario.own->tool_window) ? 1 : 0;
  reenter_if_asked(SLOT_FILTER_WINDOW_SHOWN);
  return shown;
}

static int __cdecl service_active_query(uint32_t edit) {
  HostSideScope host_side("host service", SLOT_ACTIVE_QUERY);
  log_service(SLOT_ACTIVE_QUERY, edit);
  check_edit("active_query", edit);
  reenter_if_asked(SLOT_ACTIVE_QUERY);
  return scenario.active;
}

// Fills the whole record, as a host does, with noise around the two fields
// the plug-in reads.
static int __cdecl service_query_sys_info(uint32_t edit, unsigned char *info) {
  HostSideScope host_side("host service", SLOT_QUERY_SYS_INFO);
  log_service(SLOT_QUERY_SYS_INFO, edit, u32(info));
  // This service expects edit 0, not scenario.edit. A wrong edit or a null record answers 0 and
  // writes nothing.
  if (edit != 0 || info == nullptr) {
    add_violation("query_sys_info(0x%08X, %p): expected (0, record)", edit,
                  static_cast<void *>(info));
    return 0;
  }
  // Everything except the two size fields gets 0xCD filler, so a module reading any other field
  // does not see zeros.
  memset(info, 0xCD, SYS_INFO_BYTES);
  memcpy(info + SYS_FRAME_MEM_WIDTH, &scenario.frame_mem_width, 4);
  memcpy(info + SYS_FRAME_MEM_HEIGHT, &scenario.frame_mem_height, 4);
  reenter_if_asked(SLOT_QUERY_SYS_INFO);
  return 1;
}

static uint32_t __cdecl service_filter_at(int32_t index) {
  HostSideScope host_side("host service", SLOT_FILTER_AT);
  log_service(SLOT_FILTER_AT, static_cast<uint32_t>(index));
  // The expected index moves on from the one actually asked for. One skipped index therefore
  // yields one violation, not one for every later call.
  if (index != next_filter_index) {
    add_violation("filter_at(%d) where index %d was due", index,
                  next_filter_index);
  }
  next_filter_index = index + 1;
  reenter_if_asked(SLOT_FILTER_AT);
  // A negative index, or one at or past the end of scenario.filters, answers 0, which ends the
  // module's walk.
  if (index < 0 || static_cast<size_t>(index) >= scenario.filters.size()) {
    return 0;
  }
  return u32(scenario.filters[index]);
}

static uint32_t __cdecl service_display_image(uint32_t edit, int32_t selector) {
  HostSideScope host_side("host service", SLOT_DISPLAY_IMAGE);
  log_service(SLOT_DISPLAY_IMAGE, edit, static_cast<uint32_t>(selector));
  check_edit("display_image", edit);
  // Only selector 0 is valid. Any other selector still gets the display pixels.
  if (selector != 0) {
    add_violation("display_image with selector %d, expected 0", selector);
  }
  reenter_if_asked(SLOT_DISPLAY_IMAGE);
  return u32(scenario.display.pixels);
}

// The host writes the whole source image; the destination must be the start
// of a module buffer large enough for it.
static int __cdecl service_source_image(uint32_t edit, int32_t frame,
                                        unsigned char *destination,
                                        int32_t selector) {
  HostSideScope host_side("host service", SLOT_SOURCE_IMAGE);
  log_service(SLOT_SOURCE_IMAGE, edit, static_cast<uint32_t>(frame),
              u32(destination), static_cast<uint32_t>(selector));
  check_edit("source_image", edit);
  if (selector != 0 || frame != scenario.frame) {
    add_violation("source_image(frame %d, selector %d) while the current "
                  "frame is %d",
                  frame, selector, scenario.frame);
  }
  const Allocation *block =
      allocation_at(reinterpret_cast<uintptr_t>(destination));
  size_t bytes = packed_bytes(scenario.source);
  // An unknown address, or a buffer smaller than the image, writes nothing and answers 0. For
  // example, a 640x480 source needs a buffer of at least 921600 bytes.
  if (block == nullptr || block->size < bytes) {
    add_violation("source_image asked to write %u bytes to %p, which is not "
                  "a module buffer that large",
                  static_cast<unsigned>(bytes),
                  static_cast<void *>(destination));
    return 0;
  }
  // An empty source (width or height 0) copies nothing but still answers 1.
  if (bytes > 0) {
    memcpy(destination, scenario.source.pixels, bytes);
  }
  reenter_if_asked(SLOT_SOURCE_IMAGE);
  return 1;
}

// Each listed slot holds the 32-bit address of a __cdecl host function that the module calls
// directly. Slots not set here stay 0.
static uint32_t *make_service_table() {
  uint32_t *table =
      reinterpret_cast<uint32_t *>(guarded_alloc(SERVICE_SLOTS * 4));
  memset(table, 0, SERVICE_SLOTS * 4);
  table[SLOT_LEGACY_FRAME_IMAGE] =
      u32(reinterpret_cast<void *>(service_legacy_frame_image));
  table[SLOT_EDIT_IS_OPEN] =
      u32(reinterpret_cast<void *>(service_edit_is_open));
  table[SLOT_CURRENT_FRAME] =
      u32(reinterpret_cast<void *>(service_current_frame));
  table[SLOT_FILTER_WINDOW_SHOWN] =
      u32(reinterpret_cast<void *>(service_filter_window_shown));
  table[SLOT_ACTIVE_QUERY] =
      u32(reinterpret_cast<void *>(service_active_query));
  table[SLOT_QUERY_SYS_INFO] =
      u32(reinterpret_cast<void *>(service_query_sys_info));
  table[SLOT_FILTER_AT] = u32(reinterpret_cast<void *>(service_filter_at));
  table[SLOT_DISPLAY_IMAGE] =
      u32(reinterpret_cast<void *>(service_display_image));
  table[SLOT_SOURCE_IMAGE] =
      u32(reinterpret_cast<void *>(service_source_image));
  return table;
}

// Images, filters and the processing image stay empty until a check fills them. Frame memory is
// 720x480.
Scenario default_scenario(Module *own) {
  Scenario fresh = {};
  fresh.edit = 0x5EED0001;
  fresh.edit_open = 1;
  fresh.active = 1;
  fresh.frame = 0;
  fresh.frame_mem_width = 720;
  fresh.frame_mem_height = 480;
  fresh.own = own;
  return fresh;
}

// --- records ----------------------------------------------------------------

static char *guarded_text(const char *text) {
  // The terminating NUL is the last byte before the guard page, so reading past the end of the
  // name faults.
  size_t bytes = strlen(text) + 1;
  char *copy = reinterpret_cast<char *>(guarded_alloc(bytes));
  memcpy(copy, text, bytes);
  return copy;
}

// Record for a filter other than the module. Only the first word, the name, the service table and
// the tool window are set; every other word is 0.
uint32_t *make_filter_record(const char *name, HWND window) {
  uint32_t *record =
      reinterpret_cast<uint32_t *>(guarded_alloc(TABLE_WORDS * 4));
  memset(record, 0, TABLE_WORDS * 4);
  record[0] = 0x00000004;
  record[WORD_NAME_TEXT] = u32(guarded_text(name));
  record[WORD_SERVICES] = u32(service_table);
  record[WORD_TOOL_WINDOW] = u32(window);
  return record;
}

// Code page 932 bytes: 改 is 0x89 0xFC, 色調補正 is 0x90 0x46 0x92 0xB2 0x95
// 0xE2 0x90 0xB3.
static const char VANTIQ[] = "Vantiq(\x89\xfc";
static const char ORRELIN[] = "Orrelin\x89\xfc";
static const char VANTIQ_CLOSED[] = "Vantiq(\x89\xfc)";
static const char VANTIQ_PREFIX[] = "Vantiq(";
static const char ORRELIN_SPACED[] = "Orrelin\x89\xfc ";
static const char OTHER_FILTER[] = "\x90\x46\x92\xb2\x95\xe2\x90\xb3";

// The records are built on the first call and reused, so their addresses stay the same across
// checks. The module's own record always comes fourth, after three others. The partner window
// handles are captured on that first call, so create_partner_windows must have run before it.
std::vector<uint32_t *> full_filter_list(Module &own) {
  static std::vector<uint32_t *> before;
  static std::vector<uint32_t *> after;
  if (before.empty()) {
    before.push_back(make_filter_record(VANTIQ, partners.stale_vantiq));
    before.push_back(make_filter_record(OTHER_FILTER, nullptr));
    before.push_back(make_filter_record(ORRELIN, partners.orrelin));
    after.push_back(make_filter_record(VANTIQ_CLOSED, partners.decoy));
    after.push_back(make_filter_record(VANTIQ, partners.vantiq));
    after.push_back(make_filter_record(VANTIQ_PREFIX, partners.decoy));
    after.push_back(make_filter_record(ORRELIN_SPACED, partners.decoy));
  }
  std::vector<uint32_t *> list = before;
  list.push_back(own.record);
  list.insert(list.end(), after.begin(), after.end());
  return list;
}

// --- windows ----------------------------------------------------------------

static LRESULT CALLBACK partner_window_proc(HWND window, UINT message,
                                            WPARAM wparam, LPARAM lparam) {
  // Every message to a partner is logged, creation and painting included. forwarded_since later
  // picks out only the forwarded mouse range.
  partner_log.push_back({window, message, wparam, lparam});
  if (message >= FWD_MOUSE_DOWN && message <= FWD_MOUSE_MOVE &&
      partner_reaction != nullptr) {
    partner_reaction(window, message);
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

static LRESULT CALLBACK tool_window_proc(HWND window, UINT message,
                                         WPARAM wparam, LPARAM lparam) {
  // create_tool_window stores the Module only after CreateWindowExA returns. Messages sent during
  // creation find null here and go straight to DefWindowProcA.
  Module *module =
      reinterpret_cast<Module *>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // unload_module turns routing off, which keeps the module out even while its pointer is still
  // stored.
  bool routed = module != nullptr && module->routing;
  uint32_t result = 0;
  if (routed) {
    result = call_on_window_message(*module, window, message, wparam, lparam);
    // Kept for deliver, which reads it after SendMessageA returns.
    module->last_window_result = result;
  }
  if (message == WM_GETMINMAXINFO) {
    // Client areas down to nothing, so the layout of empty windows can be
    // seen.
    MINMAXINFO *limits = reinterpret_cast<MINMAXINFO *>(lparam);
    limits->ptMinTrackSize.x = 0;
    limits->ptMinTrackSize.y = 0;
    return 0;
  }
  if (routed && message == WM_PAINT) {
    // The plug-in draws through its own context; the host marks the window
    // painted.
    ValidateRect(window, nullptr);
    return 0;
  }
  // For WM_USER and above, the module's answer is the window's result. Below WM_USER the default
  // processing still runs after the module has seen the message.
  if (routed && message >= WM_USER) {
    return result;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

static void register_classes() {
  // Registered once per process. load_module and create_partner_windows both call this.
  static bool done = false;
  if (done) {
    return;
  }
  WNDCLASSA tool = {};
  tool.lpfnWndProc = tool_window_proc;
  tool.hInstance = GetModuleHandleA(nullptr);
  tool.hCursor = LoadCursor(nullptr, IDC_ARROW);
  tool.lpszClassName = TOOL_CLASS;
  RegisterClassA(&tool);
  // Partners reuse the tool class settings, but their procedure leaves painting to DefWindowProcA,
  // so they get a COLOR_WINDOW background brush.
  WNDCLASSA partner = tool;
  partner.lpfnWndProc = partner_window_proc;
  partner.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  partner.lpszClassName = PARTNER_CLASS;
  RegisterClassA(&partner);
  done = true;
}

static HWND create_partner(const char *title, int index) {
  // Stacked 90 pixels apart in a column at x 1040, each 120x80.
  HWND window =
      CreateWindowExA(WS_EX_TOOLWINDOW, PARTNER_CLASS, title,
                      WS_POPUP | WS_BORDER, 1040, 560 + index * 90, 120, 80,
                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Shown without activation, so focus stays where it was.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

void create_partner_windows() {
  register_classes();
  partners.vantiq = create_partner("vantiq", 0);
  partners.orrelin = create_partner("orrelin", 1);
  partners.stale_vantiq = create_partner("stale vantiq", 2);
  partners.decoy = create_partner("decoy", 3);
  // The same four handles are handed to the platform hooks.
  hook_partner_windows = {partners.vantiq, partners.orrelin,
                          partners.stale_vantiq, partners.decoy};
  // Lets the messages queued by creation and showing reach partner_window_proc before a check
  // notes its starting log position.
  pump_messages();
}

void destroy_partner_windows() {
  DestroyWindow(partners.vantiq);
  DestroyWindow(partners.orrelin);
  DestroyWindow(partners.stale_vantiq);
  DestroyWindow(partners.decoy);
  // Clears the handles, so later readers see null instead of destroyed windows.
  partners = PartnerWindows();
}

std::vector<PartnerMessage> forwarded_since(size_t from) {
  std::vector<PartnerMessage> forwarded;
  for (size_t i = from; i < partner_log.size(); i++) {
    UINT message = partner_log[i].message;
    if (message >= FWD_MOUSE_DOWN && message <= FWD_MOUSE_MOVE) {
      forwarded.push_back(partner_log[i]);
    }
  }
  return forwarded;
}

// Drains the thread's queue without blocking. Messages posted while dispatching are drained in the
// same loop.
void pump_messages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Converts the wanted client size to an outer size using the tool window's styles, resizes in
// place, then reports whether the client area came out exactly as asked. A false result means the
// size was clamped or refused.
bool set_client_size(Module &module, int width, int height) {
  RECT frame = {0, 0, width, height};
  AdjustWindowRectEx(&frame, TOOL_STYLE, FALSE, TOOL_EX_STYLE);
  SetWindowPos(module.tool_window, nullptr, 0, 0, frame.right - frame.left,
               frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  pump_messages();
  RECT client = {};
  GetClientRect(module.tool_window, &client);
  return client.left == 0 && client.top == 0 && client.right == width &&
         client.bottom == height;
}

// --- the module -------------------------------------------------------------

std::string file_name_of(const std::string &path) {
  // Splits at the last slash or backslash. A path with neither comes back whole, and a path ending
  // in a separator gives an empty name.
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Only the file name is searched, never the folders. "96" wins over "97", and anything else is 98:
// "x97.auf" gives 97, "plain.auf" gives 98.
int version_of_file(const std::string &path) {
  std::string file_name = file_name_of(path);
  if (file_name.find("96") != std::string::npos) {
    return 96;
  }
  return file_name.find("97") != std::string::npos ? 97 : 98;
}

static HWND create_tool_window(Module &module) {
  // The title comes from the name text in the module's table, and table words 1 and 2 give the
  // window's outer width and height.
  const uint32_t *table = reinterpret_cast<const uint32_t *>(module.table);
  HWND window = CreateWindowExA(
      TOOL_EX_STYLE, TOOL_CLASS,
      reinterpret_cast<const char *>(table[WORD_NAME_TEXT]), TOOL_STYLE, TOOL_X,
      TOOL_Y, static_cast<int>(table[1]), static_cast<int>(table[2]), nullptr,
      nullptr, GetModuleHandleA(nullptr), nullptr);
  // The Module must outlive the window, since tool_window_proc reaches it through this pointer.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&module));
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return window;
}

bool load_module(Module *module, const std::string &path) {
  if (service_table == nullptr) {
    service_table = make_service_table();
  }
  register_classes();
  *module = Module();
  module->path = path;
  module->file_name = file_name_of(path);
  module->version = version_of_file(path);
  // The exception chain head is sampled around LoadLibraryA, so a DLL_PROCESS_ATTACH that leaves
  // the chain changed is caught. The check runs even when loading fails.
  uint32_t chain_before = exception_chain_head();
  module->handle = LoadLibraryA(path.c_str());
  check_exception_chain("DLL_PROCESS_ATTACH", chain_before);
  if (module->handle == nullptr) {
    return false;
  }
  uintptr_t base = reinterpret_cast<uintptr_t>(module->handle);
  const IMAGE_DOS_HEADER *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
  const IMAGE_NT_HEADERS32 *nt =
      reinterpret_cast<IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
  module->image_start = base;
  // SizeOfImage from the PE header bounds both the range where faults are blamed on the module and
  // the range where GetFilterTable's result must lie.
  module->image_end = base + nt->OptionalHeader.SizeOfImage;
  watch_module_range(module->image_start, module->image_end);
  module->imports = hook_module_imports(module->handle);
  module->get_filter_table = u32(reinterpret_cast<void *>(
      GetProcAddress(module->handle, "GetFilterTable")));
  // Returning false from here on leaves the library loaded and its range watched, so the caller
  // still needs unload_module.
  if (module->get_filter_table == 0) {
    return false;
  }
  module->table = call_get_filter_table(*module);
  if (module->table == 0) {
    return false;
  }
  // The host works on a guarded copy of the module's table. It can then set the service and window
  // words without writing into the module's image, and a read past the record faults.
  module->record = reinterpret_cast<uint32_t *>(guarded_alloc(TABLE_WORDS * 4));
  memcpy(module->record, reinterpret_cast<void *>(module->table),
         TABLE_WORDS * 4);
  module->tool_window = create_tool_window(*module);
  // These words are filled only after the window exists, since the window handle is one of them.
  module->record[WORD_SERVICES] = u32(service_table);
  module->record[WORD_TOOL_WINDOW] = u32(module->tool_window);
  // Passes the tool window handle to the platform hooks.
  hook_tool_window = module->tool_window;
  pump_messages();
  return true;
}

// Switches to the module's own table as the record. The host's words are copied into it and the
// guarded copy is freed. unload_module then sees record equal to table and frees nothing.
void use_table_as_record(Module *module) {
  uint32_t *table = reinterpret_cast<uint32_t *>(module->table);
  table[WORD_SERVICES] = module->record[WORD_SERVICES];
  table[WORD_TOOL_WINDOW] = module->record[WORD_TOOL_WINDOW];
  guarded_free(module->record);
  module->record = table;
}

void unload_module(Module *module) {
  // Turned off first, so messages raised by DestroyWindow never reach the module while it is being
  // unloaded.
  module->routing = false;
  if (module->tool_window != nullptr) {
    DestroyWindow(module->tool_window);
  }
  pump_messages();
  if (module->handle != nullptr) {
    uint32_t chain_before = exception_chain_head();
    FreeLibrary(module->handle);
    check_exception_chain("DLL_PROCESS_DETACH", chain_before);
    // Unwatched only after FreeLibrary, so faults during DLL_PROCESS_DETACH are still blamed on
    // the module.
    unwatch_module_range(module->image_start);
  }
  if (module->record != nullptr &&
      module->record != reinterpret_cast<uint32_t *>(module->table)) {
    guarded_free(module->record);
  }
  // Only the path survives the reset, so the same module can be loaded again.
  std::string path = module->path;
  *module = Module();
  module->path = path;
}

// --- callbacks
// ----------------------------------------------------------------

static uint32_t callback(const Module &module, int word) {
  // Callback addresses are always read from the module's table, whatever record the module is
  // given.
  return reinterpret_cast<const uint32_t *>(module.table)[word];
}

static void expect_one(const char *name, uint32_t result) {
  if (result != 1) {
    add_violation("%s returned %u, expected 1", name, result);
  }
}

uint32_t call_get_filter_table(Module &module) {
  uint32_t table = call_checked("GetFilterTable", module.get_filter_table, {});
  // All TABLE_WORDS words must lie inside the image. A table starting exactly TABLE_WORDS*4 bytes
  // before image_end passes; one starting a byte later does not.
  if (table < module.image_start ||
      table + TABLE_WORDS * 4 > module.image_end) {
    add_violation("GetFilterTable returned 0x%08X, outside the module", table);
    return 0;
  }
  return table;
}

uint32_t call_on_init(Module &module) {
  // Each on_init begins a new walk of the filter list, so filter_at starts again at index 0.
  next_filter_index = 0;
  uint32_t result = call_checked("on_init", callback(module, WORD_ON_INIT),
                                 {u32(module.record)});
  expect_one("on_init", result);
  return result;
}

uint32_t call_on_exit(Module &module) {
  uint32_t result = call_checked("on_exit", callback(module, WORD_ON_EXIT),
                                 {u32(module.record)});
  expect_one("on_exit", result);
  return result;
}

static uint32_t call_on_process(Module &module, unsigned char *frame_record) {
  uint32_t result =
      call_checked("on_process", callback(module, WORD_ON_PROCESS),
                   {u32(module.record), u32(frame_record)});
  expect_one("on_process", result);
  return result;
}

// Only MSG_RESET, and in the newest host's module MSG_VISIBILITY, may answer
// 1; everything else answers 0.
static bool may_answer_one(const Module &module, UINT message) {
  return message == MSG_RESET ||
         (module.version == 98 && message == MSG_VISIBILITY);
}

uint32_t call_on_window_message(Module &module, HWND window, UINT message,
                                WPARAM wparam, LPARAM lparam) {
  uint32_t result = call_checked(
      "on_window_message", callback(module, WORD_ON_WINDOW_MESSAGE),
      {u32(window), message, static_cast<uint32_t>(wparam),
       static_cast<uint32_t>(lparam), scenario.edit, u32(module.record)});
  // An answer above 1 is a violation for every message.
  if (result > 1 || (result == 1 && !may_answer_one(module, message))) {
    add_violation("on_window_message(0x%04X) returned %u", message, result);
  }
  return result;
}

// A FrameProcInfo built from the scenario, ending at a guard page.
static unsigned char *make_frame_record() {
  // Fields not set below keep the 0xA5 filler.
  unsigned char *record = guarded_alloc(FRAME_RECORD_BYTES);
  memset(record, 0xA5, FRAME_RECORD_BYTES);
  const HostImage &shown = scenario.display;
  // Only a version 98 module with a processing image gets separate pixels. Width and height still
  // come from the display image either way.
  const bool separate = scenario.own != nullptr &&
                        scenario.own->version == 98 &&
                        scenario.processing.pixels != nullptr;
  uint32_t pixels = u32(separate ? scenario.processing.pixels : shown.pixels);
  memcpy(record + FRAME_WIDTH, &shown.width, 4);
  memcpy(record + FRAME_HEIGHT, &shown.height, 4);
  memcpy(record + FRAME_SOURCE_WIDTH, &scenario.source.width, 4);
  memcpy(record + FRAME_SOURCE_HEIGHT, &scenario.source.height, 4);
  memcpy(record + FRAME_PIXELS, &pixels, 4);
  memcpy(record + FRAME_EDIT, &scenario.edit, 4);
  return record;
}

static void free_frame_record(unsigned char *record) { guarded_free(record); }

uint32_t process_frame(Module &module) {
  unsigned char *record = make_frame_record();
  uint32_t result = call_on_process(module, record);
  free_frame_record(record);
  return result;
}

uint32_t deliver(Module &module, UINT message, WPARAM wparam, LPARAM lparam) {
  // If the window procedure does not route the message (no Module stored, or routing off), this
  // marker comes back instead of a module result.
  module.last_window_result = NOT_ROUTED;
  SendMessageA(module.tool_window, message, wparam, lparam);
  return module.last_window_result;
}
