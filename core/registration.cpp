// GetFilterTable and the filter table it hands to the host.
#include "view_state.h"

static const uintptr_t FLAG_WORD = 0x0004E004;
static const Word WINDOW_WIDTH = 320;
static const Word WINDOW_HEIGHT = 106;

static const char FILTER_NAME[] = "Duoscope";

// Constant-initialised from the callbacks and text this module links; the
// words left zero are the host's to fill in its own copy.
static const FilterTable filter_table = {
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
