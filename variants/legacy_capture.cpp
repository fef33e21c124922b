// on_process for the legacy hosts: the source image arrives as a pointer to
// copy, the displayed image is the one being processed.
#include "core/block_copy.h"
#include "core/capture.h"
#include "core/render.h"

// A null image leaves source_buffer as it is, yet the frame counts as
// fetched; an image that does not fit is not fetched at all.
static void copy_source_image(HostServices *services, EditHandle edit,
                              int32_t frame, const FrameProcInfo &info) {
  int64_t bytes = packed_image_bytes(info.source_width, info.source_height);
  if (bytes < 0 || bytes > view_state.source_capacity) {
    return;
  }
  const void *image = services->legacy_frame_image(edit, frame);
  if (image != nullptr) {
    block_copy(view_state.source_buffer, image, static_cast<size_t>(bytes));
  }
  view_state.last_frame = frame;
  fill_image_header(&view_state.source_header, info.source_width,
                    info.source_height);
}

int HOST_CALL on_process(FilterTable *filter, FrameProcInfo *info) {
  EditHandle edit = info->edit;
  if (!capture_gates_pass(filter, edit)) {
    return 1;
  }
  HostServices *services = filter->services;
  int32_t frame = services->current_frame(edit);
  if (frame != view_state.last_frame) {
    copy_source_image(services, edit, frame, *info);
  }
  capture_display_image(info->pixels, info->width, info->height);
  render_view(filter, edit);
  return 1;
}
