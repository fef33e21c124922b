// Painting the tool window: both images side by side, or the background.
#pragma once

#include "view_state.h"

// The brush argument of every background fill: the system colour of active
// window borders, given as its index plus one.
static const int BACKGROUND_BRUSH = COLOR_ACTIVEBORDER + 1;

// filter may be null: the last answer of edit_is_open is used then.
void render_view(FilterTable *filter, EditHandle edit);
