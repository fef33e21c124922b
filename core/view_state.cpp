// The module's one ViewState, in static storage for the module's lifetime.
#include "view_state.h"

// constexpr so that the compiler proves the defaults constant: the module's
// state is then initialised by its image, and the modules have no start-up
// code to run.
static constexpr ViewState INITIAL_VIEW_STATE = {};

ViewState view_state = INITIAL_VIEW_STATE;

ViewState initial_view_state() { return INITIAL_VIEW_STATE; }
