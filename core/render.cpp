// render_view: lays out and draws the two images into the tool window.
#include "render.h"

#include "fp_env.h"
#include "image_header.h"

static HBRUSH background_brush() {
  // The system takes a colour index plus one in place of a brush handle.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HBRUSH>(static_cast<intptr_t>(BACKGROUND_BRUSH));
}

static void fill_background(HDC dc, const RECT &rect) {
  FillRect(dc, &rect, background_brush());
}

static RECT margin_rect(const Margin &margin) {
  RECT rect = {margin.left, margin.top, margin.right, margin.bottom};
  return rect;
}

static RECT image_rect(const ViewRect &area) {
  RECT rect = {area.x, area.y, area.x + area.width, area.y + area.height};
  return rect;
}

// A size below zero is laid out as 0: an image the host reported so is
// shown empty, and a client rectangle so has no area to lay anything out
// in (the layout's sums would leave the 32-bit range for such extents).
static int32_t shown_extent(int32_t extent) { return extent < 0 ? 0 : extent; }

static bool image_fits(const BITMAPINFO &header, uint32_t capacity) {
  int64_t needed =
      dib_bytes(header.bmiHeader.biWidth, header.bmiHeader.biHeight);
  return needed >= 0 && needed <= capacity;
}

// Stretches a whole image into area; an image whose rows would reach past
// its buffer is never handed to the system, its area shows background.
static void draw_image(HDC dc, const ViewRect &area,
                       const unsigned char *buffer, uint32_t capacity,
                       const BITMAPINFO &header) {
  if (!image_fits(header, capacity)) {
    fill_background(dc, image_rect(area));
    return;
  }
  StretchDIBits(dc, area.x, area.y, area.width, area.height, 0, 0,
                header.bmiHeader.biWidth, header.bmiHeader.biHeight, buffer,
                &header, DIB_RGB_COLORS, SRCCOPY);
}

static void draw_images(HDC dc, const RECT &client) {
  SetStretchBltMode(dc, COLORONCOLOR);
  const BITMAPINFOHEADER &source = view_state.source_header.bmiHeader;
  const BITMAPINFOHEADER &display = view_state.display_header.bmiHeader;
  ViewLayout layout = guarded_compute_layout(
      shown_extent(client.right), shown_extent(client.bottom),
      shown_extent(source.biWidth), shown_extent(source.biHeight),
      shown_extent(display.biWidth), shown_extent(display.biHeight));
  for (int32_t i = 0; i < layout.margin_count; i++) {
    fill_background(dc, margin_rect(layout.margins[i]));
  }
  if (!margin_is_empty(layout.odd_column)) {
    fill_background(dc, margin_rect(layout.odd_column));
  }
  // A press is forwarded only over a display image that is on screen; one
  // left out for its buffer's sake shows background, and the partners must
  // not be sent points of an image the user cannot see.
  bool display_drawn =
      image_fits(view_state.display_header, view_state.display_capacity);
  view_state.view_area = display_drawn ? layout.display_rect : ViewRect();
  draw_image(dc, layout.source_rect, view_state.source_buffer,
             view_state.source_capacity, view_state.source_header);
  draw_image(dc, layout.display_rect, view_state.display_buffer,
             view_state.display_capacity, view_state.display_header);
}

void render_view(FilterTable *filter, EditHandle edit) {
  RECT client;
  // Without our own window there is nothing to measure, and GetDC(NULL)
  // would hand out the whole screen.
  if (view_state.own_window == nullptr ||
      !GetClientRect(view_state.own_window, &client)) {
    view_state.view_area = ViewRect();
    return;
  }
  // The context stays in a local as well: a re-entry during edit_is_open
  // cannot take it away from this drawing.
  HWND window = view_state.own_window;
  HDC dc = GetDC(window);
  view_state.paint_dc = dc;
  if (filter != nullptr) {
    view_state.edit_open = filter->services->edit_is_open(edit);
  }
  // A pair that is only half allocated is shown like an absent one.
  if (view_state.source_buffer == nullptr ||
      view_state.display_buffer == nullptr || view_state.edit_open == 0) {
    view_state.view_area = ViewRect();
    fill_background(dc, client);
  } else {
    draw_images(dc, client);
  }
  ReleaseDC(window, dc);
  view_state.paint_dc = nullptr;
}
