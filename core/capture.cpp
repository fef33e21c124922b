// on_process, the same in every module: the gates, the source fetch once per
// frame number, the display copy and the redraw.
#include "capture.h"

#include "image_header.h"
#include "render.h"
#include "runtime/block_copy.h"

static bool buffers_present() {
  return view_state.source_buffer != nullptr &&
         view_state.display_buffer != nullptr;
}

// An open edit, both buffers, and the host's consent, asked in this order.
static bool capture_gates_pass(FilterTable *filter, EditHandle edit) {
  if (filter->services->edit_is_open(edit) == 0) {
    return false;
  }
  if (!buffers_present()) {
    return false;
  }
  return filter->services->active_query(edit) != 0;
}

void mark_source_fetched(int32_t frame, int32_t width, int32_t height) {
  view_state.last_frame = frame;
  fill_image_header(&view_state.source_header, width, height);
}

// The buffer may still hold an earlier frame, possibly of another video:
// an empty header keeps it off the screen. Once it is not described, no
// frame may count as cached either, or a later call for that frame, or for
// this one after the buffers grew, would not fetch it and would show
// background where the image belongs.
static void mark_source_missing() {
  view_state.last_frame = -1;
  fill_image_header(&view_state.source_header, 0, 0);
}

// The host writes or hands over the source image without being told the
// buffer's size, so an image that does not fit source_capacity (0 while the
// buffer is absent) is not asked for and leaves the source missing.
static void fetch_source_if_it_fits(FilterTable *filter, EditHandle edit,
                                    int32_t frame, const FrameProcInfo &info) {
  int64_t bytes = packed_image_bytes(info.source_width, info.source_height);
  if (bytes < 0 || bytes > view_state.source_capacity) {
    mark_source_missing();
    return;
  }
  fetch_source_image(filter, edit, frame, info, bytes);
}

// An image that does not fit display_buffer leaves a header describing an
// empty image, so the right half shows background rather than stale or
// foreign bytes, and the renderer lays out a view_area without height, in
// which no press is forwarded. The buffer is looked at only now, after the host
// call that produced the image: a buffer released meanwhile is skipped as an
// absent one would be.
static void copy_display_image(const unsigned char *image,
                               const FrameProcInfo &info) {
  if (view_state.display_buffer == nullptr) {
    return;
  }
  int32_t width = info.width;
  int32_t height = info.height;
  int64_t bytes = packed_image_bytes(width, height);
  if (image == nullptr || bytes < 0 || bytes > view_state.display_capacity) {
    fill_image_header(&view_state.display_header, 0, 0);
    return;
  }
  block_copy(view_state.display_buffer, image, static_cast<size_t>(bytes));
  fill_image_header(&view_state.display_header, width, height);
}

// Any service may re-enter the plug-in, so last_frame and the buffers are
// read after each call, never before it.
int HOST_CALL on_process(FilterTable *filter, FrameProcInfo *info) {
  EditHandle edit = info->edit;
  if (!capture_gates_pass(filter, edit)) {
    return 1;
  }
  int32_t frame = filter->services->current_frame(edit);
  if (frame != view_state.last_frame) {
    fetch_source_if_it_fits(filter, edit, frame, *info);
  }
  copy_display_image(displayed_image(filter, edit, *info), *info);
  render_view(filter, edit);
  return 1;
}
