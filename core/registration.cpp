// GetFilterTable and the filter table it hands to the host.
#include "registration.h"
#include "view_state.h"

// The five bits of the flag word this filter sets. What each one selects
// is the host's business and nothing here depends on it, so they are named
// by position rather than by a meaning this code could not check.
static const uintptr_t FLAG_BIT_2 = uintptr_t{1} << 2;
static const uintptr_t FLAG_BIT_13 = uintptr_t{1} << 13;
static const uintptr_t FLAG_BIT_14 = uintptr_t{1} << 14;
static const uintptr_t FLAG_BIT_15 = uintptr_t{1} << 15;
static const uintptr_t FLAG_BIT_18 = uintptr_t{1} << 18;
static const uintptr_t FLAG_WORD =
    FLAG_BIT_2 | FLAG_BIT_13 | FLAG_BIT_14 | FLAG_BIT_15 | FLAG_BIT_18;
static const Word WINDOW_WIDTH = 320;
static const Word WINDOW_HEIGHT = 106;

static const char FILTER_NAME[] = "Duoscope";

// Constant-initialised from the callbacks and text this module links; the
// words left zero are the host's to fill in. The plug-in never writes the
// table, yet it lies in writable memory: a host may keep it as this
// plug-in's filter record and fill in services and tool_window right here.
static FilterTable filter_table = {
    FLAG_WORD,
    WINDOW_WIDTH,
    WINDOW_HEIGHT,
    FILTER_NAME,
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
