// The conformance host playing the host for one real module file: its filter
// record, its tool window and the service table, answered from a scripted
// scenario.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "images.h"
#include "win32.h"

// The host's record layouts, in 32-bit words or bytes, as the host sees
// them; written out here rather than taken from the plug-in's own headers.
enum {
  TABLE_WORDS = 35,
  WORD_NAME_TEXT = 3,
  WORD_ON_PROCESS = 12,
  WORD_ON_INIT = 13,
  WORD_ON_EXIT = 14,
  WORD_ON_WINDOW_MESSAGE = 16,
  WORD_INFO_TEXT = 21,
  WORD_SERVICES = 24,
  WORD_TOOL_WINDOW = 25,
};

enum ServiceSlot {
  SLOT_LEGACY_FRAME_IMAGE = 2,
  SLOT_EDIT_IS_OPEN = 4,
  SLOT_CURRENT_FRAME = 6,
  SLOT_FILTER_WINDOW_SHOWN = 22,
  SLOT_ACTIVE_QUERY = 25,
  SLOT_QUERY_SYS_INFO = 40,
  SLOT_FILTER_AT = 41,
  SLOT_DISPLAY_IMAGE = 47,
  SLOT_SOURCE_IMAGE = 48,
  SERVICE_SLOTS = 49,
};

enum {
  FRAME_WIDTH = 12,
  FRAME_HEIGHT = 16,
  FRAME_SOURCE_WIDTH = 36,
  FRAME_SOURCE_HEIGHT = 40,
  FRAME_PIXELS = 56,
  FRAME_EDIT = 60,
  FRAME_RECORD_BYTES = 64,
  SYS_INFO_BYTES = 76,
  SYS_FRAME_MEM_WIDTH = 44,
  SYS_FRAME_MEM_HEIGHT = 48,
};

enum : UINT {
  MSG_RESET = 0x0465,
  MSG_RELEASE = 0x0466,
  MSG_PREPARE = 0x0467,
  MSG_VISIBILITY = 0x046E,
  MSG_REDRAW = 0x0470,
  FWD_MOUSE_DOWN = 0x0478,
  FWD_MOUSE_UP = 0x0479,
  FWD_MOUSE_MOVE = 0x047A,
};

struct Module {
  std::string path;
  std::string file_name;
  int version; // 98, 97 or 96
  HMODULE handle;
  uintptr_t image_start;
  uintptr_t image_end;
  uint32_t get_filter_table;
  uint32_t table;
  uint32_t *record; // the host's filter record of this plug-in
  HWND tool_window;
  bool routing;
  uint32_t last_window_result;
  std::vector<std::string> imports;
};

// What the services answer. Images are owned by the scenario's user.
struct Scenario {
  uint32_t edit;
  int edit_open;
  int active;
  int32_t frame;
  int32_t frame_mem_width;
  int32_t frame_mem_height;
  HostImage source;     // source_image and legacy_frame_image
  HostImage display;    // display_image
  HostImage processing; // FrameProcInfo.pixels
  bool legacy_image_null;
  std::vector<uint32_t *> filters; // filter_at; null past the end
  Module *own;
};

extern Scenario scenario;
Scenario default_scenario(Module *own);

// Makes the service in slot call back into the plug-in with message just
// before it returns, once per call; slot -1 for none. count tells how often
// it did.
struct ServiceReentry {
  int slot;
  UINT message;
  int count;
};
extern ServiceReentry service_reentry;

struct ServiceCall {
  int slot;
  uint32_t arg[4];
};
extern std::vector<ServiceCall> service_log;
size_t count_service(int slot, size_t from = 0);

// Partner windows record every message they receive.
struct PartnerMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
extern std::vector<PartnerMessage> partner_log;

struct PartnerWindows {
  HWND vantiq;
  HWND orrelin;
  HWND stale_vantiq; // an earlier record with the same name
  HWND decoy;        // "Vantiq(改)", which must match neither name
};
extern PartnerWindows partners;

// Called by a partner window procedure for each forwarded message, before it
// returns; lets a check make the host act in the middle of a send.
extern void (*partner_reaction)(HWND window, UINT message);

void create_partner_windows();
void destroy_partner_windows();

// Filter lists for filter_at: the full list with both partners, stale and
// decoy records; an empty list; and records ending at guard pages.
std::vector<uint32_t *> full_filter_list(Module &own);
uint32_t *make_filter_record(const char *name, HWND window);

// The forwarded messages (FWD_*) logged since index from.
std::vector<PartnerMessage> forwarded_since(size_t from);

// The file name of a module path, and the host version it is built for.
std::string file_name_of(const std::string &path);
int version_of_file(const std::string &path);

bool load_module(Module *module, const std::string &path);
// From now on the host keeps the table GetFilterTable returned as the
// plug-in's record: services and tool_window are written into it there.
void use_table_as_record(Module *module);
void unload_module(Module *module);

// Callbacks, each through the checking thunk, each result checked against
// what the contract allows for it.
uint32_t call_get_filter_table(Module &module);
uint32_t call_on_init(Module &module);
uint32_t call_on_exit(Module &module);
uint32_t call_on_window_message(Module &module, HWND window, UINT message,
                                WPARAM wparam, LPARAM lparam);

// Runs on_process for the scenario's current frame, on a FrameProcInfo
// built from the scenario that ends at a guard page.
uint32_t process_frame(Module &module);

// Sends a message to the tool window, whose procedure routes it to the
// plug-in; returns the plug-in's result.
uint32_t deliver(Module &module, UINT message, WPARAM wparam = 0,
                 LPARAM lparam = 0);

// Dispatches whatever is queued for this thread.
void pump_messages();

// Sizes the tool window so its client area is width x height; false when
// the system would not.
bool set_client_size(Module &module, int width, int height);
