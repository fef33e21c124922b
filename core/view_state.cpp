// The module's one ViewState, in static storage for the module's lifetime.
#include "view_state.h"

// Buffers absent, headers zero, no frame cached, nothing drawn yet.
static constexpr ViewState INITIAL_VIEW_STATE = {
    nullptr, nullptr, 0, 0, 0, {}, {}, -1, 0, nullptr, {}, nullptr};

// Constant-initialised: the modules have no start-up code to run.
ViewState view_state = INITIAL_VIEW_STATE;

ViewState initial_view_state() { return INITIAL_VIEW_STATE; }
