// Pieces shared by the frame captures of every module.
#pragma once

#include "view_state.h"

// The four gates every capture passes in order: an open edit, both buffers,
// and the host's consent. Returns false at the first that fails.
bool capture_gates_pass(FilterTable *filter, EditHandle edit);

// Copies the displayed image when it fits display_buffer and describes it in
// display_header; otherwise the header describes an empty image, so the
// right half shows background rather than stale or foreign bytes.
void capture_display_image(const unsigned char *image, int32_t width,
                           int32_t height);
