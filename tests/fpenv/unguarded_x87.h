// The layout arithmetic in the x87 unit without the module's guard: what
// the modules would compute if they ran it in the host's x87 state.
#pragma once

#include "layout/layout.h"

ViewLayout unguarded_x87_layout(int32_t client_width, int32_t client_height,
                                int32_t source_width, int32_t source_height,
                                int32_t display_width, int32_t display_height);
