// on_process: captures the frame's source and displayed images and redraws.
#include "capture.h"
#include "render.h"

// The host writes the source image straight into source_buffer without
// being told its size, so it is asked only when the image fits.
static void fetch_source_image(HostServices *services, EditHandle edit,
                               int32_t frame, const FrameProcInfo &info) {
  int64_t bytes = packed_image_bytes(info.source_width, info.source_height);
  if (bytes < 0 || bytes > view_state.source_capacity) {
    return;
  }
  services->source_image(edit, frame, view_state.source_buffer, 0);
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
    fetch_source_image(services, edit, frame, *info);
  }
  const unsigned char *image =
      static_cast<const unsigned char *>(services->display_image(edit, 0));
  capture_display_image(image, info->width, info->height);
  render_view(filter, edit);
  return 1;
}
