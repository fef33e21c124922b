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

void mark_source_fetched(int32_t frame, const FrameRequest &request) {
  view_state.last_frame = frame;
  fill_image_header(&view_state.source_header, request.source_width,
                    request.source_height);
}

// The buffer may still hold an earlier frame, possibly of another video:
// an empty header keeps it off the screen. Once it is not described, no
// frame may count as cached either, or a later call for that frame, or for
// this one after the buffers grew, would not fetch it and would show
// background where the image belongs.
void mark_source_missing() {
  view_state.last_frame = -1;
  fill_image_header(&view_state.source_header, 0, 0);
}

// The host writes or hands over the source image without being told the
// buffer's size, so an image that does not fit source_capacity (0 while the
// buffer is absent) is not asked for and leaves the source missing.
static void fetch_source_if_it_fits(FilterTable *filter, int32_t frame,
                                    const FrameRequest &request) {
  int64_t bytes = request.source_bytes;
  if (bytes < 0 || bytes > view_state.source_capacity) {
    mark_source_missing();
    return;
  }
  fetch_source_image(filter, frame, request);
}

// An image that does not fit display_buffer leaves a header describing an
// empty image, so the right half shows background rather than stale or
// foreign bytes, and the renderer lays out a view_area without height, in
// which no press is forwarded. The buffer is looked at only now, after the host
// call that produced the image: a buffer released meanwhile is skipped as an
// absent one would be.
static void copy_display_image(const unsigned char *image,
                               const FrameRequest &request) {
  if (view_state.display_buffer == nullptr) {
    return;
  }
  int64_t bytes = request.display_bytes;
  if (image == nullptr || bytes < 0 || bytes > view_state.display_capacity) {
    fill_image_header(&view_state.display_header, 0, 0);
    return;
  }
  block_copy(view_state.display_buffer, image, static_cast<size_t>(bytes));
  fill_image_header(&view_state.display_header, request.width, request.height);
}

static FrameRequest take_request(const FrameProcInfo &info) {
  FrameRequest request;
  request.edit = info.edit;
  request.width = info.width;
  request.height = info.height;
  request.source_width = info.source_width;
  request.source_height = info.source_height;
  request.pixels = info.pixels;
  request.display_bytes = packed_image_bytes(request.width, request.height);
  request.source_bytes =
      packed_image_bytes(request.source_width, request.source_height);
  return request;
}

// Any service may re-enter the plug-in, so last_frame and the buffers are
// read after each call, never before it; the frame record is read once,
// here, before the first.
int HOST_CALL on_process(FilterTable *filter, FrameProcInfo *info) {
  const FrameRequest request = take_request(*info);
  if (!capture_gates_pass(filter, request.edit)) {
    return 1;
  }
  int32_t frame = filter->services->current_frame(request.edit);
  if (frame != view_state.last_frame) {
    fetch_source_if_it_fits(filter, frame, request);
  }
  copy_display_image(displayed_image(filter, request), request);
  render_view(filter, request.edit);
  return 1;
}
