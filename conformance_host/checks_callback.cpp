// A host that calls back before it writes. From inside each service that
// on_process uses, before the service answers or writes what it was asked
// for, the host makes one of the changes of
// tests/cases/host_callback_behaviours.h (its frame record, its answers, or a
// window message to the plug-in), then finishes the service as asked: the
// source image at the size the record had when on_process was called, into
// the destination it was given. Afterwards it checks what a careful host
// would see after any call: no write asked into a block the module gave
// back, every image drawn being the very image written at the sizes at
// entry (the bytes handed to StretchDIBits, and the pixels on screen while
// the window shows), the pair or no block left; a fault ends the run naming
// the check. After the first call of each service it also holds the module
// to the table's outcome: what each half shows, whether the pair is left,
// whether the frame counts as fetched.
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/cases/host_callback_behaviours.h"

#include "checks.h"
#include "guarded.h"
#include "platform_hooks.h"
#include "report.h"

namespace {

struct ServiceStep {
  HostCallbackService service;
  int slot;
  const char *name;
};

// One step of the play: the change made at the nth call of a service.
struct CallbackStep {
  ServiceStep service;
  int occurrence;
  int calls; // calls of the service in an undisturbed on_process
};

// The images of one frame: the source, the displayed image, and the image
// the record's pixels is moved to.
struct FrameImages {
  HostImage source;
  HostImage display;
  HostImage moved;
  int source_colours;
  int display_colours;
  int moved_colours;
};

// What the host did and saw during one on_process.
struct Play {
  Module *module;
  int slot;
  int occurrence;
  HostCallbackChange change;
  int seen[SERVICE_SLOTS];
  bool changing;
  bool made;
  bool edit_closed;
  bool answered_closed;
  bool delivered;
  size_t fetch_started_at;
  const FrameImages *images;
  unsigned char *record;
};

// What a half drawn may be, and what it must not be.
struct HalfExpectation {
  const char *half;
  const HostImage *image;
  int colours;
  const HostImage *stale;
  int stale_colours;
  const HostImage *moved; // what pixels points at after the change
};

} // namespace

static const int32_t SOURCE_WIDTH = 64;
static const int32_t SOURCE_HEIGHT = 32;
static const int32_t DISPLAY_WIDTH = 80;
static const int32_t DISPLAY_HEIGHT = 48;
static const int CLIENT_WIDTH = 320;
static const int CLIENT_HEIGHT = 140;

// Quadrant colours, one set per image of the play; none is black, the
// background colour or in another set, so a screen pixel tells which image
// it came from.
static const uint32_t COLOUR_SETS[][4] = {
    {0xA02020, 0x20A020, 0x2020A0, 0xA0A020}, // the frame before: source
    {0x804000, 0x008040, 0x400080, 0x808000}, // display
    {0x106070, 0x701060, 0x607010, 0x102030}, // moved
    {0xD06030, 0x30D060, 0x6030D0, 0xD0D060}, // the frame now: source
    {0xE0A040, 0x40E0A0, 0xA040E0, 0xE0E0A0}, // display
    {0x20C0F0, 0xF020C0, 0xC0F020, 0x3060F0}, // moved
    {0x50C0C0, 0xC050C0, 0xC0C050, 0x5050C0}, // the frame after: source
    {0x305030, 0x503050, 0x505030, 0x303050}, // display
    {0x90F090, 0xF09090, 0x9090F0, 0xF0F090}, // moved
};
static const int COLOUR_SET_COUNT =
    static_cast<int>(sizeof(COLOUR_SETS) / sizeof(COLOUR_SETS[0]));
static const int NO_COLOURS = -1;

static Play play;

static uint32_t u32(const void *pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// --- images ------------------------------------------------------------------

struct ColourShape {
  int32_t width;
  int32_t height;
  int set;
};

static uint32_t set_colour(int32_t x, int32_t y, void *context) {
  const ColourShape *shape = static_cast<const ColourShape *>(context);
  int quadrant =
      (y < shape->height / 2 ? 0 : 2) + (x < shape->width / 2 ? 0 : 1);
  return COLOUR_SETS[shape->set][quadrant];
}

static HostImage make_set_image(int32_t width, int32_t height, int set) {
  ColourShape shape = {width, height, set};
  return make_image(width, height, set_colour, &shape);
}

// The frame before, the frame now and the one after each use three colour
// sets of their own.
static FrameImages make_frame_images(int frame) {
  int first = 3 * (frame - HOST_CALLBACK_FRAME_BEFORE);
  return FrameImages{make_set_image(SOURCE_WIDTH, SOURCE_HEIGHT, first),
                     make_set_image(DISPLAY_WIDTH, DISPLAY_HEIGHT, first + 1),
                     make_set_image(DISPLAY_WIDTH, DISPLAY_HEIGHT, first + 2),
                     first,
                     first + 1,
                     first + 2};
}

static void free_frame_images(FrameImages *images) {
  free_image(&images->source);
  free_image(&images->display);
  free_image(&images->moved);
}

// The scenario's images become the frame's, so that make_frame_record
// describes them; the images stay owned by the play.
static void show_frame_images(const FrameImages &images) {
  scenario.source = images.source;
  scenario.display = images.display;
  scenario.processing = HostImage();
}

static void forget_frame_images() {
  scenario.source = HostImage();
  scenario.display = HostImage();
  scenario.processing = HostImage();
}

// --- the services ------------------------------------------------------------

static void send_from_service(UINT message) {
  Module &module = *play.module;
  call_on_window_message(module, module.tool_window, message, 0, 0);
}

static void put_int(unsigned char *record, int offset, int32_t value) {
  memcpy(record + offset, &value, 4);
}

static void set_record_sizes(int32_t width, int32_t height,
                             int32_t source_width, int32_t source_height) {
  put_int(play.record, FRAME_WIDTH, width);
  put_int(play.record, FRAME_HEIGHT, height);
  put_int(play.record, FRAME_SOURCE_WIDTH, source_width);
  put_int(play.record, FRAME_SOURCE_HEIGHT, source_height);
}

// The host hides its window itself, as it does before it tells the
// plug-in; the window procedure is not routed meanwhile, so that the
// plug-in meets MSG_VISIBILITY alone.
static void hide_tool_window() {
  Module &module = *play.module;
  module.routing = false;
  ShowWindow(module.tool_window, SW_HIDE);
  module.routing = true;
}

static void make_change(HostCallbackChange change) {
  switch (change) {
  case CALLBACK_SIZES_LARGER:
    set_record_sizes(HOST_CALLBACK_LARGER_WIDTH, HOST_CALLBACK_LARGER_HEIGHT,
                     HOST_CALLBACK_LARGER_WIDTH, HOST_CALLBACK_LARGER_HEIGHT);
    break;
  case CALLBACK_SIZES_NEGATIVE:
    set_record_sizes(-DISPLAY_WIDTH, -DISPLAY_HEIGHT, -SOURCE_WIDTH,
                     -SOURCE_HEIGHT);
    break;
  case CALLBACK_PIXELS_MOVED:
    put_int(play.record, FRAME_PIXELS,
            static_cast<int32_t>(u32(play.images->moved.pixels)));
    break;
  case CALLBACK_EDIT_CLOSED:
    play.edit_closed = true;
    break;
  case CALLBACK_RELEASED:
    send_from_service(MSG_RELEASE);
    break;
  case CALLBACK_HIDDEN:
    hide_tool_window();
    send_from_service(MSG_VISIBILITY);
    break;
  case CALLBACK_RELEASED_AND_MADE_AGAIN:
    send_from_service(MSG_RELEASE);
    send_from_service(play.module->version == 98 ? MSG_RESET : MSG_PREPARE);
    break;
  }
}

// Counts the plug-in's own calls of a service; the calls it makes while it
// answers the host's change are no steps of on_process.
static void change_if_due(int slot) {
  if (play.changing) {
    return;
  }
  int seen = ++play.seen[slot];
  if (slot != play.slot || seen != play.occurrence) {
    return;
  }
  play.made = true;
  play.changing = true;
  make_change(play.change);
  play.changing = false;
}

static void log_play_service(int slot, uint32_t a = 0, uint32_t b = 0,
                             uint32_t c = 0, uint32_t d = 0) {
  service_log.push_back({slot, {a, b, c, d}});
}

static void expect_edit(const char *service, uint32_t edit) {
  expect(edit == scenario.edit, "%s asked about edit 0x%08X", service, edit);
}

static void expect_frame(const char *service, int32_t frame) {
  expect(frame == scenario.frame,
         "%s asked for frame %d while the current frame is %d", service, frame,
         scenario.frame);
}

static int __cdecl play_edit_is_open(uint32_t edit) {
  HostSideScope host_side("host service", SLOT_EDIT_IS_OPEN);
  log_play_service(SLOT_EDIT_IS_OPEN, edit);
  expect_edit("edit_is_open", edit);
  change_if_due(SLOT_EDIT_IS_OPEN);
  if (play.edit_closed && !play.changing) {
    play.answered_closed = true;
  }
  return play.edit_closed ? 0 : 1;
}

static int __cdecl play_active_query(uint32_t edit) {
  HostSideScope host_side("host service", SLOT_ACTIVE_QUERY);
  log_play_service(SLOT_ACTIVE_QUERY, edit);
  expect_edit("active_query", edit);
  change_if_due(SLOT_ACTIVE_QUERY);
  return 1;
}

static int __cdecl play_current_frame(uint32_t edit) {
  HostSideScope host_side("host service", SLOT_CURRENT_FRAME);
  log_play_service(SLOT_CURRENT_FRAME, edit);
  expect_edit("current_frame", edit);
  change_if_due(SLOT_CURRENT_FRAME);
  return scenario.frame;
}

// Where in the platform log the plug-in asked for the source, before the
// host's change: the pair it was asked for must last from there to the
// drawing for the image to be owed on screen.
static void note_fetch_start() {
  if (!play.changing) {
    play.fetch_started_at = platform_log.size();
  }
}

static void note_delivery() {
  if (!play.changing) {
    play.delivered = true;
  }
}

static uint32_t __cdecl play_legacy_frame_image(uint32_t edit, int32_t frame) {
  HostSideScope host_side("host service", SLOT_LEGACY_FRAME_IMAGE);
  log_play_service(SLOT_LEGACY_FRAME_IMAGE, edit, static_cast<uint32_t>(frame));
  expect_edit("legacy_frame_image", edit);
  expect_frame("legacy_frame_image", frame);
  note_fetch_start();
  change_if_due(SLOT_LEGACY_FRAME_IMAGE);
  note_delivery();
  return u32(play.images->source.pixels);
}

static uint32_t __cdecl play_display_image(uint32_t edit, int32_t selector) {
  HostSideScope host_side("host service", SLOT_DISPLAY_IMAGE);
  log_play_service(SLOT_DISPLAY_IMAGE, edit, static_cast<uint32_t>(selector));
  expect_edit("display_image", edit);
  expect(selector == 0, "display_image with selector %d", selector);
  change_if_due(SLOT_DISPLAY_IMAGE);
  return u32(play.images->display.pixels);
}

static bool freed_since(uintptr_t address, size_t from) {
  for (size_t i = from; i < platform_log.size(); i++) {
    const PlatformEvent &event = platform_log[i];
    if (event.call == CALL_VIRTUAL_FREE && event.word[0] == address) {
      return true;
    }
  }
  return false;
}

// The pages from address on, bytes long, are committed: what the system
// itself says, whatever the module's bookkeeping.
static bool committed(const unsigned char *address, size_t bytes) {
  MEMORY_BASIC_INFORMATION info = {};
  if (VirtualQuery(address, &info, sizeof(info)) != sizeof(info)) {
    return false;
  }
  uintptr_t region_end =
      reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  return info.State == MEM_COMMIT &&
         reinterpret_cast<uintptr_t>(address) + bytes <= region_end;
}

// The host writes the whole source image, as the record described it when
// on_process was called, into the destination it was handed. It checks
// first that the block is still there and still the module's, since a
// write into a block given back meanwhile would land in freed memory, or in
// whatever the system put there since.
static int __cdecl play_source_image(uint32_t edit, int32_t frame,
                                     unsigned char *destination,
                                     int32_t selector) {
  HostSideScope host_side("host service", SLOT_SOURCE_IMAGE);
  log_play_service(SLOT_SOURCE_IMAGE, edit, static_cast<uint32_t>(frame),
                   u32(destination), static_cast<uint32_t>(selector));
  expect_edit("source_image", edit);
  expect_frame("source_image", frame);
  expect(selector == 0, "source_image with selector %d", selector);
  note_fetch_start();
  size_t asked_at = platform_log.size();
  change_if_due(SLOT_SOURCE_IMAGE);
  const HostImage &image = play.images->source;
  size_t bytes = static_cast<size_t>(image.width) * image.height * 3;
  uintptr_t address = reinterpret_cast<uintptr_t>(destination);
  const Allocation *block = allocation_at(address);
  bool given_back = freed_since(address, asked_at);
  if (!expect(!given_back && committed(destination, bytes) &&
                  block != nullptr && block->size >= bytes,
              "at the write of source_image: the destination %p was %s; the "
              "host's %u bytes would land in memory the module gave back",
              static_cast<void *>(destination),
              given_back ? "given back by VirtualFree while the host held it"
                         : "not a committed block of the module that large",
              static_cast<unsigned>(bytes))) {
    return 0;
  }
  memcpy(destination, image.pixels, bytes);
  note_delivery();
  return 1;
}

// The plug-in reads the service table from its record at every call, so
// the play's table goes there: a copy of the host's, with the services of
// on_process replaced.
static uint32_t *make_play_services(const Module &module) {
  uint32_t *table =
      reinterpret_cast<uint32_t *>(guarded_alloc(SERVICE_SLOTS * 4));
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  memcpy(table, reinterpret_cast<const void *>(module.record[WORD_SERVICES]),
         SERVICE_SLOTS * 4);
  table[SLOT_LEGACY_FRAME_IMAGE] =
      u32(reinterpret_cast<void *>(play_legacy_frame_image));
  table[SLOT_EDIT_IS_OPEN] = u32(reinterpret_cast<void *>(play_edit_is_open));
  table[SLOT_CURRENT_FRAME] = u32(reinterpret_cast<void *>(play_current_frame));
  table[SLOT_ACTIVE_QUERY] = u32(reinterpret_cast<void *>(play_active_query));
  table[SLOT_DISPLAY_IMAGE] = u32(reinterpret_cast<void *>(play_display_image));
  table[SLOT_SOURCE_IMAGE] = u32(reinterpret_cast<void *>(play_source_image));
  return table;
}

// --- one on_process ----------------------------------------------------------

static void start_play(int slot, int occurrence, HostCallbackChange change,
                       const FrameImages *images) {
  Module *module = play.module;
  play = Play();
  play.module = module;
  play.slot = slot;
  play.occurrence = occurrence;
  play.change = change;
  play.images = images;
}

// on_process for frame with its images; the change, if any, was set by
// start_play. Returns where in the platform log the call began.
static size_t run_on_process(int32_t frame, const FrameImages &images) {
  scenario.frame = frame;
  show_frame_images(images);
  play.record = make_frame_record();
  size_t mark = platform_log.size();
  call_on_process(*play.module, play.record);
  free_frame_record(play.record);
  play.record = nullptr;
  return mark;
}

// --- what was drawn ----------------------------------------------------------

static const PlatformEvent *stretch_at(size_t index) {
  const PlatformEvent &event = platform_log[index];
  return event.call == CALL_STRETCH_DIBITS ? &event : nullptr;
}

static int32_t header_width(const PlatformEvent &draw) {
  return static_cast<int32_t>(draw.word[9]);
}

static int32_t header_height(const PlatformEvent &draw) {
  return static_cast<int32_t>(draw.word[10]);
}

// An empty header stands for no image: it draws nothing.
static bool draws_nothing(const PlatformEvent &draw) {
  return header_width(draw) == 0 || header_height(draw) == 0;
}

static bool is_left(const PlatformEvent &draw) {
  int32_t x = static_cast<int32_t>(draw.word[0]);
  int32_t width = static_cast<int32_t>(draw.word[2]);
  return 2 * x + width < CLIENT_WIDTH;
}

// The module's bytes behind a drawing, read after on_process: nothing runs
// between the drawing and the return. Empty when the block is gone or too
// small for the header.
static std::vector<unsigned char> drawn_bytes(const PlatformEvent &draw) {
  const Allocation *block = allocation_at(draw.word[8]);
  int32_t width = header_width(draw);
  int32_t height = header_height(draw);
  uint64_t bytes =
      3ull * static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  if (block == nullptr || width <= 0 || height <= 0 || bytes > block->size) {
    return {};
  }
  const unsigned char *start =
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      reinterpret_cast<const unsigned char *>(block->address);
  return std::vector<unsigned char>(start, start + bytes);
}

static bool bytes_show(const PlatformEvent &draw,
                       const std::vector<unsigned char> &bytes,
                       const HostImage *image) {
  return image != nullptr && image->pixels != nullptr &&
         header_width(draw) == image->width &&
         header_height(draw) == image->height &&
         bytes.size() ==
             static_cast<size_t>(image->width) * image->height * 3 &&
         memcmp(bytes.data(), image->pixels, bytes.size()) == 0;
}

static bool all_zero(const std::vector<unsigned char> &bytes) {
  for (unsigned char byte : bytes) {
    if (byte != 0) {
      return false;
    }
  }
  return true;
}

static std::string half_text(const HalfExpectation &e, const char *what) {
  return std::string(e.half) + " half, bytes drawn: " + what;
}

// Empty when the bytes handed to StretchDIBits are ones a sound module may
// show in that half: the image written, at the sizes at entry. A buffer
// made again holds no image until one is copied into it, so even then it
// is never drawn as one.
static std::string drawn_bytes_problem(const PlatformEvent &draw,
                                       const HalfExpectation &e) {
  int32_t width = header_width(draw);
  int32_t height = header_height(draw);
  std::vector<unsigned char> bytes = drawn_bytes(draw);
  if (bytes_show(draw, bytes, e.image)) {
    return "";
  }
  char text[160];
  if (width < 0 || height < 0) {
    snprintf(text, sizeof(text), "a header of %dx%d handed to StretchDIBits",
             width, height);
  } else if (width != e.image->width || height != e.image->height) {
    snprintf(text, sizeof(text),
             "a header of %dx%d over an image written at %dx%d", width, height,
             e.image->width, e.image->height);
  } else if (bytes.empty()) {
    snprintf(text, sizeof(text),
             "a %dx%d image drawn from outside a block the module holds", width,
             height);
  } else if (all_zero(bytes)) {
    snprintf(text, sizeof(text), "black where the host wrote an image");
  } else if (bytes_show(draw, bytes, e.stale)) {
    snprintf(text, sizeof(text), "stale, the image of the frame before");
  } else if (bytes_show(draw, bytes, e.moved)) {
    snprintf(text, sizeof(text),
             "the image pixels was moved to, not the one it pointed at on "
             "entry");
  } else {
    snprintf(text, sizeof(text),
             "garbled, %dx%d bytes that are not the image written", width,
             height);
  }
  return half_text(e, text);
}

static bool in_set(uint32_t pixel, int set) {
  if (set < 0 || set >= COLOUR_SET_COUNT) {
    return false;
  }
  for (uint32_t colour : COLOUR_SETS[set]) {
    if (pixel == colour) {
      return true;
    }
  }
  return false;
}

struct PixelCount {
  int of_image;
  int of_stale;
  int black;
  int background;
  int total;
};

static PixelCount count_pixels(const Screenshot &shot, const Rect &rect,
                               int colours, int stale_colours) {
  PixelCount count = {0, 0, 0, 0, 0};
  for (int y = rect.y; y < rect.y + rect.height; y++) {
    for (int x = rect.x; x < rect.x + rect.width; x++) {
      uint32_t pixel = pixel_at(shot, x, y);
      count.of_image += in_set(pixel, colours);
      count.of_stale += in_set(pixel, stale_colours);
      count.black += pixel == 0;
      count.background += pixel == BORDER_RGB;
      count.total++;
    }
  }
  return count;
}

static Rect drawn_rect(const PlatformEvent &draw) {
  return Rect{static_cast<int>(draw.word[0]), static_cast<int>(draw.word[1]),
              static_cast<int>(draw.word[2]), static_cast<int>(draw.word[3])};
}

static std::string describe_pixels(const char *half, const PixelCount &c) {
  char text[200];
  snprintf(text, sizeof(text),
           "%s half on screen: of %d pixels %d of the image written, %d of the "
           "frame before, %d black, %d background, %d other",
           half, c.total, c.of_image, c.of_stale, c.black, c.background,
           c.total - c.of_image - c.of_stale - c.black - c.background);
  return text;
}

// Empty when every pixel on screen in the drawn rectangle comes from the
// image the half may show.
static std::string screen_problem(const Screenshot &shot,
                                  const PlatformEvent &draw,
                                  const HalfExpectation &e) {
  PixelCount c =
      count_pixels(shot, drawn_rect(draw), e.colours, e.stale_colours);
  if (c.total == 0 || c.of_image == c.total) {
    return "";
  }
  return describe_pixels(e.half, c);
}

// The source the host wrote or handed while the pair stayed as it was from
// the request up to the drawing must be on screen: shown as background it
// is a frame fetched and lost, as when the sizes are read again after the
// call.
static bool pair_changed_since(size_t from) {
  return count_calls(CALL_VIRTUAL_ALLOC, from) > 0 ||
         count_calls(CALL_VIRTUAL_FREE, from) > 0;
}

static bool source_must_show() {
  return play.delivered && !play.answered_closed &&
         !pair_changed_since(play.fetch_started_at);
}

// The image drawn last in each half between two places in the log, or
// null.
struct Drawn {
  const PlatformEvent *left;
  const PlatformEvent *right;
};

static Drawn drawn_images(size_t from, size_t to) {
  Drawn drawn = {nullptr, nullptr};
  for (size_t i = from; i < to; i++) {
    const PlatformEvent *draw = stretch_at(i);
    if (draw != nullptr && !draws_nothing(*draw)) {
      (is_left(*draw) ? drawn.left : drawn.right) = draw;
    }
  }
  return drawn;
}

static bool tool_window_shows() {
  return IsWindowVisible(play.module->tool_window) != 0;
}

static Screenshot client_shot() {
  return tool_window_shows() ? read_client(play.module->tool_window)
                             : Screenshot{0, 0, {}};
}

// Checks every image on_process drew from mark on; strict for an
// undisturbed frame, whose two images must both show.
static void check_drawn(size_t mark, const FrameImages &now,
                        const FrameImages &before, bool strict,
                        const std::string &step) {
  HalfExpectation left = {
      "left",         &now.source,           now.source_colours,
      &before.source, before.source_colours, nullptr};
  HalfExpectation right = {
      "right",         &now.display,           now.display_colours,
      &before.display, before.display_colours, &now.moved};
  bool visible = tool_window_shows();
  Screenshot shot = client_shot();
  for (size_t i = mark; i < platform_log.size(); i++) {
    const PlatformEvent *draw = stretch_at(i);
    if (draw == nullptr || draws_nothing(*draw)) {
      continue;
    }
    const HalfExpectation &e = is_left(*draw) ? left : right;
    std::string problem = drawn_bytes_problem(*draw, e);
    expect(problem.empty(), "%s: %s", step.c_str(), problem.c_str());
    problem = visible ? screen_problem(shot, *draw, e) : "";
    expect(problem.empty(), "%s: %s", step.c_str(), problem.c_str());
  }
  Drawn drawn = drawn_images(mark, platform_log.size());
  expect(drawn.left != nullptr || !(strict || source_must_show()),
         "%s: left half: background where the host wrote the source image "
         "into the buffer the module still holds",
         step.c_str());
  expect(drawn.right != nullptr || !strict,
         "%s: right half: background where the host gave an image",
         step.c_str());
}

// --- what the table expects --------------------------------------------------

// Whether a fill or an image was put into the left (or right) half from
// mark on.
static bool touched(size_t mark, bool left_half) {
  const int middle = CLIENT_WIDTH / 2;
  for (size_t i = mark; i < platform_log.size(); i++) {
    const PlatformEvent &event = platform_log[i];
    int from = 0;
    int to = 0;
    if (event.call == CALL_FILL_RECT) {
      from = static_cast<int>(event.word[0]);
      to = static_cast<int>(event.word[2]);
    } else if (event.call == CALL_STRETCH_DIBITS && !draws_nothing(event)) {
      from = static_cast<int>(event.word[0]);
      to = from + static_cast<int>(event.word[2]);
    } else {
      continue;
    }
    if (left_half ? from < middle && to > 0
                  : to > middle && from < CLIENT_WIDTH) {
      return true;
    }
  }
  return false;
}

static const Rect LEFT_HALF = {0, 0, CLIENT_WIDTH / 2, CLIENT_HEIGHT};
static const Rect RIGHT_HALF = {CLIENT_WIDTH / 2, 0, CLIENT_WIDTH / 2,
                                CLIENT_HEIGHT};

// Where the window shows, a half of background colour only.
static bool background_on_screen(const Screenshot &shot, const Rect &half) {
  if (!tool_window_shows()) {
    return true;
  }
  PixelCount c = count_pixels(shot, half, NO_COLOURS, NO_COLOURS);
  return c.background == c.total;
}

// Where the window shows, the image drawn before still there.
static bool before_on_screen(const Screenshot &shot,
                             const PlatformEvent *before_draw, int colours) {
  if (!tool_window_shows() || before_draw == nullptr) {
    return true;
  }
  PixelCount c =
      count_pixels(shot, drawn_rect(*before_draw), colours, NO_COLOURS);
  return c.of_image == c.total;
}

static bool left_as_expected(HostCallbackLeft left, size_t mark,
                             const Drawn &drawn, const Drawn &before,
                             const FrameImages &now, const FrameImages &old) {
  Screenshot shot = client_shot();
  switch (left) {
  case LEFT_AS_BEFORE:
    return !touched(mark, true) &&
           before_on_screen(shot, before.left, old.source_colours);
  case LEFT_BACKGROUND:
    return drawn.left == nullptr && touched(mark, true) &&
           background_on_screen(shot, LEFT_HALF);
  default:
    return drawn.left != nullptr &&
           bytes_show(*drawn.left, drawn_bytes(*drawn.left), &now.source);
  }
}

static bool right_as_expected(HostCallbackRight right, size_t mark,
                              const Drawn &drawn, const Drawn &before,
                              const FrameImages &now, const FrameImages &old) {
  Screenshot shot = client_shot();
  switch (right) {
  case RIGHT_AS_BEFORE:
    return !touched(mark, false) &&
           before_on_screen(shot, before.right, old.display_colours);
  case RIGHT_BACKGROUND:
    return drawn.right == nullptr && touched(mark, false) &&
           background_on_screen(shot, RIGHT_HALF);
  default:
    return drawn.right != nullptr &&
           bytes_show(*drawn.right, drawn_bytes(*drawn.right), &now.display);
  }
}

// before_mark: where the frame before's on_process began in the log.
static void check_outcome(const HostCallbackOutcome &outcome, size_t mark,
                          size_t before_mark, const FrameImages &now,
                          const FrameImages &old) {
  Drawn drawn = drawn_images(mark, platform_log.size());
  Drawn before = drawn_images(before_mark, mark);
  expect(left_as_expected(outcome.left, mark, drawn, before, now, old),
         "frame %d: left half is not %s", HOST_CALLBACK_FRAME_NOW,
         host_callback_left_name(outcome.left));
  expect(right_as_expected(outcome.right, mark, drawn, before, now, old),
         "frame %d: right half is not %s", HOST_CALLBACK_FRAME_NOW,
         host_callback_right_name(outcome.right));
}

// Blocks kept past a release: exactly the blocks of the pair are left,
// both or none (expected: 2, 0, or -1 for either). Frees of blocks the
// module does not hold are caught by the VirtualFree hook.
static void check_blocks(int expected) {
  unsigned held = static_cast<unsigned>(live_allocations.size());
  expect(host_callback_blocks_as_expected(held, expected),
         "frame %d: %u blocks held when on_process returned, expected %s",
         HOST_CALLBACK_FRAME_NOW, held, host_callback_blocks_name(expected));
}

// --- the cases ---------------------------------------------------------------

static bool legacy_module() { return play.module->version != 98; }

static int slot_of(HostCallbackService service, bool legacy) {
  switch (service) {
  case CALLBACK_IN_EDIT_IS_OPEN:
    return SLOT_EDIT_IS_OPEN;
  case CALLBACK_IN_ACTIVE_QUERY:
    return SLOT_ACTIVE_QUERY;
  case CALLBACK_IN_CURRENT_FRAME:
    return SLOT_CURRENT_FRAME;
  case CALLBACK_IN_SOURCE_FETCH:
    return legacy ? SLOT_LEGACY_FRAME_IMAGE : SLOT_SOURCE_IMAGE;
  default:
    return SLOT_DISPLAY_IMAGE;
  }
}

// Starts the module with its window at the play's size, both buffers
// present and the play's services in its record.
static bool start_play_module(Module *module, const std::string &path,
                              uint32_t **services) {
  if (!expect(start_module(module, path), "the module could not be loaded")) {
    return false;
  }
  set_client_size(*module, CLIENT_WIDTH, CLIENT_HEIGHT);
  make_buffers_present(*module);
  *services = make_play_services(*module);
  module->record[WORD_SERVICES] = u32(*services);
  play = Play();
  play.module = module;
  return true;
}

static void stop_play_module(Module *module, uint32_t *services) {
  forget_frame_images();
  stop_module(module);
  guarded_free(services);
  play = Play();
}

// Every call of each service in an undisturbed on_process of a new frame
// is a step at which the host changes something; the table's expectations
// are for the first.
static std::vector<CallbackStep> find_steps(const std::string &path) {
  std::vector<CallbackStep> steps;
  Module module;
  uint32_t *services = nullptr;
  begin_check("host callback " + file_name_of(path) +
              ": undisturbed frames call every service the host plays and "
              "draw both images");
  if (!start_play_module(&module, path, &services)) {
    end_check();
    return steps;
  }
  FrameImages before = make_frame_images(HOST_CALLBACK_FRAME_BEFORE);
  FrameImages now = make_frame_images(HOST_CALLBACK_FRAME_NOW);
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &before);
  run_on_process(HOST_CALLBACK_FRAME_BEFORE, before);
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &now);
  size_t mark = run_on_process(HOST_CALLBACK_FRAME_NOW, now);
  check_drawn(mark, now, before, true, "the frame now");
  bool legacy = module.version != 98;
  for (const HostCallbackServiceRow &row : HOST_CALLBACK_SERVICES) {
    const char *name = legacy ? row.legacy_name : row.newest_name;
    if (name == nullptr) {
      continue;
    }
    ServiceStep service = {row.service, slot_of(row.service, legacy), name};
    int calls = play.seen[service.slot];
    expect(calls > 0, "on_process never called %s", name);
    for (int occurrence = 1; occurrence <= calls; occurrence++) {
      steps.push_back(CallbackStep{service, occurrence, calls});
    }
  }
  stop_play_module(&module, services);
  free_frame_images(&before);
  free_frame_images(&now);
  end_check();
  return steps;
}

// Whether the frame counts as fetched: on_process once more, undisturbed,
// for the frame that tells (the frame before where the table expects it
// kept, the frame now otherwise) asks for the source exactly where the
// table says no frame is kept or another. A pair made anew forgets the
// frame in every module, so without a pair it cannot tell.
static void check_last_frame(const HostCallbackOutcome &outcome) {
  if (outcome.pair == PAIR_ABSENT) {
    return;
  }
  int32_t frame = outcome.last_frame == LAST_FRAME_BEFORE
                      ? HOST_CALLBACK_FRAME_BEFORE
                      : HOST_CALLBACK_FRAME_NOW;
  bool expect_asked = outcome.last_frame == LAST_FRAME_NONE;
  FrameImages images = make_frame_images(frame);
  int slot = slot_of(CALLBACK_IN_SOURCE_FETCH, legacy_module());
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &images);
  run_on_process(frame, images);
  bool asked = play.seen[slot] > 0;
  expect(asked == expect_asked,
         "the frame kept: on_process for frame %d %s for its source", frame,
         asked ? "asked again" : "did not ask");
  forget_frame_images();
  free_frame_images(&images);
}

// The window shown again, MSG_RESET, then a new frame: both images drawn
// whole, so that nothing the change left behind lasts.
static void check_resumes() {
  const int next = HOST_CALLBACK_FRAME_NOW + 1;
  make_buffers_present(*play.module);
  FrameImages images = make_frame_images(next);
  FrameImages before = make_frame_images(HOST_CALLBACK_FRAME_NOW);
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &images);
  size_t mark = run_on_process(next, images);
  char step[64];
  snprintf(step, sizeof(step), "frame %d after MSG_RESET", next);
  check_drawn(mark, images, before, true, step);
  forget_frame_images();
  free_frame_images(&images);
  free_frame_images(&before);
}

static void run_case(const std::string &path, const CallbackStep &step,
                     const HostCallbackCase &behaviour) {
  char name[200];
  snprintf(name, sizeof(name),
           "host callback %s: %s inside %s (call %d of %d), before it answers",
           file_name_of(path).c_str(), behaviour.name, step.service.name,
           step.occurrence, step.calls);
  begin_check(name);
  Module module;
  uint32_t *services = nullptr;
  if (!start_play_module(&module, path, &services)) {
    end_check();
    return;
  }
  bool first_call = step.occurrence == 1;
  HostCallbackOutcome outcome = host_callback_outcome(
      behaviour.change, step.service.service, module.version != 98);
  FrameImages before = make_frame_images(HOST_CALLBACK_FRAME_BEFORE);
  FrameImages now = make_frame_images(HOST_CALLBACK_FRAME_NOW);
  start_play(-1, 0, behaviour.change, &before);
  size_t before_mark = run_on_process(HOST_CALLBACK_FRAME_BEFORE, before);
  start_play(step.service.slot, step.occurrence, behaviour.change, &now);
  size_t mark = run_on_process(HOST_CALLBACK_FRAME_NOW, now);
  char frame_step[32];
  snprintf(frame_step, sizeof(frame_step), "frame %d", HOST_CALLBACK_FRAME_NOW);
  expect(play.made, "%s: the host never reached the step", frame_step);
  check_drawn(mark, now, before, false, frame_step);
  if (first_call) {
    check_outcome(outcome, mark, before_mark, now, before);
  }
  check_blocks(!first_call ? -1 : outcome.pair == PAIR_PRESENT ? 2 : 0);
  if (first_call) {
    check_last_frame(outcome);
  }
  check_resumes();
  stop_play_module(&module, services);
  free_frame_images(&before);
  free_frame_images(&now);
  end_check();
}

void check_host_callbacks(const std::string &path) {
  std::vector<CallbackStep> steps = find_steps(path);
  for (const CallbackStep &step : steps) {
    for (const HostCallbackCase &behaviour : HOST_CALLBACK_CASES) {
      run_case(path, step, behaviour);
    }
  }
}
