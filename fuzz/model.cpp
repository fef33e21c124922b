// The reference model: for each call from the host, the result, the host
// services and platform functions the plug-in must call, in order and with
// their arguments, and the view state and buffers it must leave behind,
// including what it does with images that do not fit their buffer, null
// images and partners that call back. It calls none of the code under test.
#include "model.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Numbers as the contract gives them, spelled out here on purpose rather
// than taken from the plug-in's headers.
static const UINT PAINT = 0x000F;
static const UINT MOUSE_MOVE = 0x0200;
static const UINT BUTTON_DOWN = 0x0201;
static const UINT BUTTON_UP = 0x0202;
static const UINT RESET = 0x0465;
static const UINT RELEASE = 0x0466;
static const UINT PREPARE = 0x0467;
static const UINT VISIBILITY = 0x046E;
static const UINT REDRAW = 0x0470;
static const int64_t SENT_DOWN = 0x0478;
static const int64_t SENT_UP = 0x0479;
static const int64_t SENT_MOVE = 0x047A;
static const int64_t COMMIT = 0x1000;
static const int64_t READ_WRITE = 0x04;
static const int64_t RELEASE_PAGES = 0x8000;
static const int64_t BACKGROUND = 11;
static const int64_t STRETCH_MODE = 3;
static const int64_t COPY_ROP = 0x00CC0020;
static const uint32_t LEGACY_CAPACITY = 1534464;
static const uint64_t LARGEST_BLOCK = 0x7FFFFFFF;

// Partner names as code page 932 bytes.
static const unsigned char FIRST_PARTNER[] = {'V', 'a', 'n',  't',  'i',
                                              'q', '(', 0x89, 0xFC, 0};
static const unsigned char SECOND_PARTNER[] = {'O', 'r', 'r',  'e',  'l',
                                               'i', 'n', 0x89, 0xFC, 0};

static void model_gap(const char *what) {
  fprintf(stderr, "model: %s\n", what);
  fuzz_name_the_failure();
  abort();
}

static void expect(Model *model, const char *name, std::vector<int64_t> args) {
  model->expected_calls.push_back(SimCall{name, std::move(args)});
}

static int model_call(Model *model, const Callback &call);

// The next call back into the plug-in, if any is left.
static void deliver_next(Model *model) {
  Reentry &reentry = model->reentry;
  if (reentry.next < reentry.calls.size()) {
    Callback nested = reentry.calls[reentry.next++];
    model->reentry_results.push_back(model_call(model, nested));
  }
}

// A host service: logged, then, when the input says so, it calls back into
// the plug-in before it returns. Whatever the plug-in reads after it must
// come from the state the call back left.
static void expect_service(Model *model, const char *name,
                           std::vector<int64_t> args) {
  expect(model, name, std::move(args));
  if (model->reentry.from_services) {
    deliver_next(model);
  }
}

int64_t model_edit_id(EditHandle edit) {
  if (edit == sim_edit_handle()) {
    return 1;
  }
  return edit == nullptr ? 0 : -1;
}

BITMAPINFO model_header_bytes(const ModelHeader &header) {
  BITMAPINFO bytes;
  memset(&bytes, 0, sizeof(bytes));
  if (header.described) {
    bytes.bmiHeader.biSize = 40;
    bytes.bmiHeader.biWidth = header.width;
    bytes.bmiHeader.biHeight = header.height;
    bytes.bmiHeader.biPlanes = 1;
    bytes.bmiHeader.biBitCount = 24;
  }
  return bytes;
}

static ModelHeader described(int32_t width, int32_t height) {
  ModelHeader header;
  header.described = true;
  header.width = width;
  header.height = height;
  return header;
}

void model_reset(Model *model, const VariantFacts *variant, const World *world,
                 uint64_t alloc_limit) {
  *model = Model();
  model->variant = variant;
  model->world = world;
  model->platform.alloc_limit = alloc_limit;
}

void model_fail_alloc_at(Model *model, int n) {
  model->platform.alloc_countdown = n;
}

void model_fail_all_allocs(Model *model, bool fail) {
  model->platform.fail_all_allocs = fail;
}

// --- memory ---------------------------------------------------------------

static bool allocation_fails(ModelPlatform *platform, uint32_t bytes) {
  bool injected = false;
  if (platform->alloc_countdown > 0) {
    platform->alloc_countdown--;
    injected = platform->alloc_countdown == 0;
  }
  return injected || platform->fail_all_allocs || bytes == 0 ||
         bytes > platform->alloc_limit;
}

// True when a block was made.
static bool allocate(Model *model, ModelBuffer *buffer, uint32_t bytes) {
  if (buffer->present) {
    return false;
  }
  expect(model, "VirtualAlloc", {0, bytes, COMMIT, READ_WRITE});
  if (allocation_fails(&model->platform, bytes)) {
    return false;
  }
  *buffer = ModelBuffer();
  buffer->present = true;
  buffer->id = model->platform.next_block_id++;
  buffer->capacity = bytes;
  model->platform.live_blocks++;
  model->buffer_generation++;
  return true;
}

static bool held_by_host(const Model &model, int64_t id) {
  for (const ModelHeldBlock &held : model.held) {
    if (held.id == id) {
      return true;
    }
  }
  return false;
}

static void free_block(Model *model, int64_t id) {
  expect(model, "VirtualFree", {id, 0, RELEASE_PAGES});
  model->platform.live_blocks--;
}

// A block the host is writing into leaves the pair at once but stays
// committed until the host is done with it. True when a block left.
static bool release(Model *model, ModelBuffer *buffer) {
  if (!buffer->present) {
    return false;
  }
  if (held_by_host(*model, buffer->id)) {
    for (ModelHeldBlock &held : model->held) {
      held.released = held.released || held.id == buffer->id;
    }
  } else {
    free_block(model, buffer->id);
  }
  *buffer = ModelBuffer();
  model->buffer_generation++;
  return true;
}

// A buffer given up or made anew holds no image: its header describes an
// empty one, and presses are no longer mapped into the display image.
static void display_holds_nothing(Model *model) {
  model->display_header = described(0, 0);
  model->view_area = ModelRect();
}

static void release_pair(Model *model) {
  if (release(model, &model->source)) {
    model->source_header = described(0, 0);
  }
  if (release(model, &model->display)) {
    display_holds_nothing(model);
  }
}

// Room for a frame-memory image read as a bottom-up DIB (rows padded to 4
// bytes); 0 when a dimension is not positive or the size passes 2^31 - 1.
static uint32_t frame_memory_capacity(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    return 0;
  }
  uint64_t row = (3 * static_cast<uint64_t>(width) + 3) / 4 * 4;
  uint64_t total = row * static_cast<uint64_t>(height);
  return total > LARGEST_BLOCK ? 0 : static_cast<uint32_t>(total);
}

static void ensure_pair(Model *model) {
  uint32_t capacity = LEGACY_CAPACITY;
  if (!model->variant->legacy) {
    expect_service(model, "query_sys_info", {0});
    const SimHost &host = model->world->host;
    // The record is cleared before the query: an unfilled one reads 0.
    int32_t width = host.fill_sys_info ? host.frame_mem_width : 0;
    int32_t height = host.fill_sys_info ? host.frame_mem_height : 0;
    capacity = frame_memory_capacity(width, height);
    if (capacity == 0) {
      return;
    }
  }
  // A new source buffer also forgets the frame: it is asked for again.
  if (allocate(model, &model->source, capacity)) {
    model->source_header = described(0, 0);
    model->last_frame = -1;
  }
  if (allocate(model, &model->display, capacity)) {
    display_holds_nothing(model);
  }
}

// --- layout ---------------------------------------------------------------

struct Fill {
  int64_t left, top, right, bottom;
};

struct ModelLayout {
  ModelRect source;
  ModelRect display;
  std::vector<Fill> fills;
};

static int64_t truncate_extent(double value) {
  if (value != value) {
    return 0;
  }
  // The plug-in holds an extent beyond the 32-bit range at its nearest end.
  if (value >= 2147483647.0) {
    return INT32_MAX;
  }
  if (value <= -2147483648.0) {
    return INT32_MIN;
  }
  return static_cast<int64_t>(value);
}

static int32_t in_range(int64_t value) {
  if (value < INT32_MIN || value > INT32_MAX) {
    model_gap("a layout coordinate leaves the 32-bit range");
  }
  return static_cast<int32_t>(value);
}

static ModelRect rect(int64_t x, int64_t y, int64_t width, int64_t height) {
  ModelRect r;
  r.x = in_range(x);
  r.y = in_range(y);
  r.width = in_range(width);
  r.height = in_range(height);
  return r;
}

static void add_fill(ModelLayout *layout, int64_t left, int64_t top,
                     int64_t right, int64_t bottom) {
  layout->fills.push_back(
      Fill{in_range(left), in_range(top), in_range(right), in_range(bottom)});
}

// The left half in double precision, the right half compared and scaled
// with the two ratios rounded to single precision. A negative client extent
// is taken as 0: such a window has no area to lay anything out in.
static ModelLayout layout_for(int32_t client_width, int32_t client_height,
                              const ModelHeader &source,
                              const ModelHeader &display) {
  ModelLayout layout;
  int64_t w = client_width < 0 ? 0 : client_width;
  int64_t h = client_height < 0 ? 0 : client_height;
  int64_t half = w / 2;
  double source_ratio = static_cast<double>(source.width) / source.height;
  double display_ratio = static_cast<double>(display.width) / display.height;
  double half_ratio = (static_cast<double>(w) * 0.5) / static_cast<double>(h);
  if (half_ratio > source_ratio) {
    int64_t width = truncate_extent(static_cast<double>(h) * source_ratio);
    layout.source = rect(half - width, 0, width, h);
    add_fill(&layout, 0, 0, half - width, h);
  } else {
    int64_t height = truncate_extent(static_cast<double>(half) / source_ratio);
    int64_t top = (h - height) / 2;
    layout.source = rect(0, top, half, height);
    add_fill(&layout, 0, 0, half, top);
    add_fill(&layout, 0, top + height, half, h);
  }
  float display_ratio32 = static_cast<float>(display_ratio);
  float half_ratio32 = static_cast<float>(half_ratio);
  if (half_ratio32 > display_ratio32) {
    int64_t width = truncate_extent(static_cast<double>(h) *
                                    static_cast<double>(display_ratio32));
    layout.display = rect(half, 0, width, h);
    add_fill(&layout, half + width, 0, w, h);
  } else {
    int64_t height = truncate_extent(static_cast<double>(half) /
                                     static_cast<double>(display_ratio32));
    int64_t top = (h - height) / 2;
    layout.display = rect(half, top, half, height);
    add_fill(&layout, half, 0, w, top);
    add_fill(&layout, half, top + height, w, h);
    // With an odd width the right half is one column wider than the image;
    // that column beside the image is painted too.
    if (w - half > half && height > 0) {
      add_fill(&layout, 2 * half, top, w, top + height);
    }
  }
  return layout;
}

// --- drawing --------------------------------------------------------------

static void expect_fill(Model *model, int64_t dc, const Fill &fill) {
  expect(model, "FillRect",
         {dc, fill.left, fill.top, fill.right, fill.bottom, BACKGROUND});
}

static uint64_t padded_dib_bytes(const ModelHeader &header) {
  if (header.width < 0 || header.height < 0) {
    model_gap("a header describes a negative size");
  }
  uint64_t row = (3 * static_cast<uint64_t>(header.width) + 3) / 4 * 4;
  return row * static_cast<uint64_t>(header.height);
}

// An image whose padded rows would reach past its buffer is not drawn; its
// rectangle shows the background instead.
static void draw_image(Model *model, int64_t dc, const ModelRect &area,
                       const ModelBuffer &buffer, const ModelHeader &header) {
  if (padded_dib_bytes(header) > buffer.capacity) {
    expect_fill(model, dc,
                Fill{area.x, area.y, static_cast<int64_t>(area.x) + area.width,
                     static_cast<int64_t>(area.y) + area.height});
    return;
  }
  expect(model, "StretchDIBits",
         {dc, area.x, area.y, area.width, area.height, 0, 0, header.width,
          header.height, buffer.id, header.width, header.height, 0, COPY_ROP});
}

static void draw_both(Model *model, int64_t dc, const WindowFacts &client) {
  expect(model, "SetStretchBltMode", {dc, STRETCH_MODE});
  ModelLayout layout = layout_for(client.client_width, client.client_height,
                                  model->source_header, model->display_header);
  for (const Fill &fill : layout.fills) {
    expect_fill(model, dc, fill);
  }
  // Presses count only over a display image that is drawn.
  bool display_drawn =
      padded_dib_bytes(model->display_header) <= model->display.capacity;
  model->view_area = display_drawn ? layout.display : ModelRect();
  draw_image(model, dc, layout.source, model->source, model->source_header);
  draw_image(model, dc, layout.display, model->display, model->display_header);
}

static void render(Model *model, EditHandle edit) {
  HWND own = model->own_window;
  if (own == nullptr) {
    model->view_area = ModelRect();
    return;
  }
  expect(model, "GetClientRect", {sim_id(own)});
  const WindowFacts *client = world_window_facts(*model->world, own);
  if (client == nullptr || client->fail_client_rect) {
    model->view_area = ModelRect();
    return;
  }
  int64_t dc = model->platform.next_dc_id++;
  expect(model, "GetDC", {sim_id(own)});
  expect_service(model, "edit_is_open", {model_edit_id(edit)});
  model->edit_open = model->world->host.edit_open;
  if (!model->source.present || !model->display.present ||
      model->edit_open == 0) {
    model->view_area = ModelRect();
    expect_fill(model, dc,
                Fill{0, 0, client->client_width, client->client_height});
  } else {
    draw_both(model, dc, *client);
  }
  expect(model, "ReleaseDC", {sim_id(own), dc});
}

// --- capture --------------------------------------------------------------

// No source image is described and no frame counts as fetched.
static void source_missing(Model *model) {
  model->last_frame = -1;
  model->source_header = described(0, 0);
}

// The legacy image is copied after the host call, into the buffer as it is
// then: none left, or no image, means nothing is fetched.
static bool take_legacy_source(Model *model, EditHandle edit, int32_t frame,
                               uint64_t bytes) {
  const SimHost &host = model->world->host;
  expect_service(model, "legacy_frame_image", {model_edit_id(edit), frame});
  if (host.legacy_null || !model->source.present ||
      bytes > model->source.capacity) {
    return false;
  }
  model->source.copied_from = host.legacy_source.data;
  model->source.copied_bytes = bytes;
  return true;
}

// The host writes into the buffer it is given, which stays committed until
// the service returns; the fetch counts only if the pair is unchanged then.
static bool take_written_source(Model *model, EditHandle edit, int32_t frame) {
  if (!model->source.present) {
    return false;
  }
  // The host writes the image of the record it described, whatever the
  // record says once it has changed it.
  const SimHost &host = model->world->host;
  const FrameProcInfo written =
      host.record_changed ? host.described : host.info;
  uint64_t generation = model->buffer_generation;
  int64_t id = model->source.id;
  model->held.push_back(ModelHeldBlock{id, false});
  expect_service(model, "source_image",
                 {model_edit_id(edit), frame, model->source.id, 0});
  ModelHeldBlock held = model->held.back();
  model->held.pop_back();
  if (held.released && !held_by_host(*model, id)) {
    free_block(model, id);
  }
  if (model->buffer_generation != generation) {
    return false;
  }
  model->source.copied_from = nullptr;
  uint64_t bytes =
      claimed_image_bytes(written.source_width, written.source_height);
  model->source.holds_source = bytes != UINT64_MAX;
  model->source.source_frame = frame;
  model->source.source_bytes = bytes;
  return true;
}

// An image larger than the buffer (none counts as 0 bytes) is not asked
// for, and one that does not arrive counts the same: the header then
// describes an empty image, so that the left half shows background rather
// than what the buffer held before, and no frame counts as cached. The
// sizes are the record's as on_process was entered.
static void take_source(Model *model, EditHandle edit, int32_t frame,
                        const FrameProcInfo &entry) {
  uint64_t bytes = claimed_image_bytes(entry.source_width, entry.source_height);
  bool fetched =
      bytes <= model->source.capacity &&
      (model->variant->legacy ? take_legacy_source(model, edit, frame, bytes)
                              : take_written_source(model, edit, frame));
  if (!fetched) {
    source_missing(model);
    return;
  }
  model->last_frame = frame;
  model->source_header = described(entry.source_width, entry.source_height);
}

static void take_display(Model *model, EditHandle edit,
                         const FrameProcInfo &entry) {
  const SimHost &host = model->world->host;
  const unsigned char *image = entry.pixels;
  if (!model->variant->legacy) {
    expect_service(model, "display_image", {model_edit_id(edit), 0});
    image = host.display_null ? nullptr : host.display.data;
  }
  // A buffer released while the host had control is skipped, header and
  // all, as an absent one would be.
  if (!model->display.present) {
    return;
  }
  uint64_t bytes = claimed_image_bytes(entry.width, entry.height);
  if (image == nullptr || bytes > model->display.capacity) {
    model->display_header = described(0, 0);
    return;
  }
  model->display.copied_from = image;
  model->display.copied_bytes = bytes;
  model->display_header = described(entry.width, entry.height);
}

// The host may change its record from inside any service; the sizes and
// pixels that count are those the record held on entry.
static int process(Model *model, EditHandle edit) {
  const SimHost &host = model->world->host;
  const FrameProcInfo entry = host.info;
  int64_t edit_id = model_edit_id(edit);
  expect_service(model, "edit_is_open", {edit_id});
  if (host.edit_open == 0 || !model->source.present ||
      !model->display.present) {
    return 1;
  }
  expect_service(model, "active_query", {edit_id});
  if (host.active == 0) {
    return 1;
  }
  expect_service(model, "current_frame", {edit_id});
  int32_t frame = host.frame;
  if (frame != model->last_frame) {
    take_source(model, edit, frame, entry);
  }
  take_display(model, edit, entry);
  render(model, edit);
  return 1;
}

// --- partners -------------------------------------------------------------

static bool name_is(const char *name, const unsigned char *partner) {
  return strcmp(name, reinterpret_cast<const char *>(partner)) == 0;
}

static void find_partners(Model *model) {
  model->vantiq_window = nullptr;
  model->orrelin_window = nullptr;
  const std::vector<FilterTable *> &list = model->world->host.filters;
  for (int64_t index = 0;; index++) {
    expect_service(model, "filter_at", {index});
    const FilterTable *record =
        index < static_cast<int64_t>(list.size()) ? list[index] : nullptr;
    if (record == nullptr) {
      return;
    }
    expect(model, "lstrcmpA", {});
    if (name_is(record->name_text, FIRST_PARTNER)) {
      model->vantiq_window = record->tool_window;
    }
    expect(model, "lstrcmpA", {});
    if (name_is(record->name_text, SECOND_PARTNER)) {
      model->orrelin_window = record->tool_window;
    }
  }
}

static int init(Model *model) {
  model->own_window = model->world->host.record.tool_window;
  if (model->variant->forwarding) {
    find_partners(model);
  }
  return 1;
}

static void send_if_visible(Model *model, HWND window, int64_t message,
                            WPARAM wparam, int64_t lparam) {
  if (window == nullptr) {
    return;
  }
  expect(model, "IsWindowVisible", {sim_id(window)});
  const WindowFacts *facts = world_window_facts(*model->world, window);
  if (facts == nullptr || !facts->visible) {
    return;
  }
  expect(model, "SendMessageA",
         {sim_id(window), message, static_cast<int64_t>(wparam), lparam});
  deliver_next(model);
}

// Display-image pixel of a client offset: the ratio of the extents is
// rounded to double first, then scaled; the integer part is cut to its low
// 16 bits, read as signed.
static int16_t image_coordinate(int32_t image_extent, int32_t area_extent,
                                int64_t offset) {
  double ratio = static_cast<double>(image_extent) / area_extent;
  int64_t whole = truncate_extent(ratio * static_cast<double>(offset));
  return static_cast<int16_t>(static_cast<uint16_t>(whole & 0xFFFF));
}

static void forward(Model *model, UINT message, WPARAM wparam, LPARAM lparam) {
  uint32_t position = static_cast<uint32_t>(lparam);
  int64_t x = position & 0xFFFF;
  int64_t y = position >> 16;
  const ModelRect area = model->view_area;
  if (x < area.x || x >= static_cast<int64_t>(area.x) + area.width ||
      y < area.y || y >= static_cast<int64_t>(area.y) + area.height) {
    return;
  }
  int16_t image_x =
      image_coordinate(model->display_header.width, area.width, x - area.x);
  int16_t image_y =
      image_coordinate(model->display_header.height, area.height, y - area.y);
  uint32_t packed = static_cast<uint32_t>(
      static_cast<int64_t>(image_y) * 65536 + static_cast<int64_t>(image_x));
  int64_t sent_lparam = static_cast<int32_t>(packed);
  int64_t sent = message == BUTTON_DOWN ? SENT_DOWN
                 : message == BUTTON_UP ? SENT_UP
                                        : SENT_MOVE;
  send_if_visible(model, model->vantiq_window, sent, wparam, sent_lparam);
  // Read only now: a call back during the first send may have changed it.
  send_if_visible(model, model->orrelin_window, sent, wparam, sent_lparam);
}

// --- window messages ------------------------------------------------------

// Returns true when message is a pointer row, which then has been handled.
static bool pointer_row(Model *model, const Callback &call) {
  if (!model->variant->forwarding) {
    return false;
  }
  if (call.message == MOUSE_MOVE) {
    if ((call.wparam & 1) != 0) {
      forward(model, call.message, call.wparam, call.lparam);
    }
    return true;
  }
  if (call.message == BUTTON_DOWN || call.message == BUTTON_UP) {
    forward(model, call.message, call.wparam, call.lparam);
    return true;
  }
  return false;
}

static bool shown_prepare(Model *model) {
  model->last_frame = -1;
  expect_service(model, "filter_window_shown", {1});
  if (model->world->host.window_shown == 0) {
    return false;
  }
  ensure_pair(model);
  return true;
}

static int sized_message(Model *model, const Callback &call) {
  switch (call.message) {
  case PAINT:
  case REDRAW:
    render(model, call.edit);
    return 0;
  case RESET:
    return shown_prepare(model) ? 1 : 0;
  case VISIBILITY:
    if (shown_prepare(model)) {
      return 1;
    }
    release_pair(model);
    return 0;
  case RELEASE:
    release_pair(model);
    render(model, call.edit);
    return 0;
  default:
    return 0;
  }
}

static int legacy_message(Model *model, const Callback &call) {
  switch (call.message) {
  case PAINT:
    render(model, call.edit);
    return 0;
  case RESET:
    model->last_frame = -1;
    ensure_pair(model);
    return 1;
  case RELEASE:
    release_pair(model);
    render(model, call.edit);
    return 0;
  case PREPARE:
    ensure_pair(model);
    return 0;
  default:
    return 0;
  }
}

static int window_message(Model *model, const Callback &call) {
  if (pointer_row(model, call)) {
    return 0;
  }
  return model->variant->legacy ? legacy_message(model, call)
                                : sized_message(model, call);
}

static int model_call(Model *model, const Callback &call) {
  switch (call.kind) {
  case CALL_INIT:
    return init(model);
  case CALL_PROCESS:
    return process(model, call.edit);
  case CALL_MESSAGE:
    return window_message(model, call);
  case CALL_EXIT:
    release_pair(model);
    return 1;
  case CALL_HOST_CHANGE:
    for (const Callback &sent : fuzz_change_host(call.change)) {
      window_message(model, sent);
    }
    return 0;
  }
  model_gap("unknown callback");
  return 0;
}

int model_top_level_call(Model *model, const Callback &call,
                         const Reentry &reentry) {
  model->expected_calls.clear();
  model->reentry_results.clear();
  model->reentry = reentry;
  model->reentry.next = 0;
  return model_call(model, call);
}
