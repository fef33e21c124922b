// GetFilterTable and the filter table it hands to the host.
#include "registration.h"
#include "view_state.h"

// The flag word this filter registers with: bits 2, 13, 14, 15 and 18 set.
// What each bit selects is the host's business; nothing here depends on it.
static const uintptr_t FLAG_WORD = 0x0004E004;
static const Word WINDOW_WIDTH = 320;
static const Word WINDOW_HEIGHT = 106;

const char filter_name[] = "Duoscope";

// Constant-initialised from the callbacks and text this module links; the
// words left zero are the host's to fill in. The plug-in never writes the
// table, yet it lies in writable memory: a host may keep it as this
// plug-in's filter record and fill in services and tool_window right here.
static FilterTable filter_table = {
    FLAG_WORD,
    WINDOW_WIDTH,
    WINDOW_HEIGHT,
    filter_name,
    {},
    on_process,
    on_init,
    on_exit,
    0,
    on_window_message,
    {},
    info_text,
    {},
    nullptr,
    nullptr,
    {},
};

extern "C" const FilterTable *HOST_CALL GetFilterTable() {
  return &filter_table;
}
