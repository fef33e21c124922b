// A host that calls back before it writes. From inside each service that
// on_process uses, before the service answers or writes what it was asked
// for, the host makes one of the changes of
// tests/cases/host_callback_behaviours.h (its frame record, its answers, or a
// window message to the plug-in), then finishes the service as asked: the
// source image at the size the record had when on_process was called, into
// the destination it was given. Afterwards it checks what a careful host
// would see: no write asked into a block the module gave back, every image
// drawn being the very image written at its size (the bytes handed to
// StretchDIBits, and the pixels on screen while the window shows), no block
// kept past a release; a fault ends the run naming the check.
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

// What a half drawn must be, and what it must not be.
struct HalfExpectation {
  const char *half;
  const HostImage *image;
  int colours;
  const HostImage *also; // another image the half may show, or null
  int also_colours;
  const HostImage *stale;
  int stale_colours;
  bool black_allowed;
};

} // namespace

static const int32_t SOURCE_WIDTH = 64;
static const int32_t SOURCE_HEIGHT = 32;
static const int32_t DISPLAY_WIDTH = 80;
static const int32_t DISPLAY_HEIGHT = 48;
// Past every buffer a module makes: frame memory here, or the legacy
// hosts' fixed size.
static const int32_t LARGER_WIDTH = 4096;
static const int32_t LARGER_HEIGHT = 2048;
static const int CLIENT_WIDTH = 320;
static const int CLIENT_HEIGHT = 140;

// Quadrant colours, one set per image of the play; none is black, the
// background colour or in another set, so a screen pixel tells which image
// it came from.
static const uint32_t COLOUR_SETS[][4] = {
    {0xA02020, 0x20A020, 0x2020A0, 0xA0A020}, // frame 1 source
    {0x804000, 0x008040, 0x400080, 0x808000}, // frame 1 display
    {0x106070, 0x701060, 0x607010, 0x102030}, // frame 1 moved
    {0xD06030, 0x30D060, 0x6030D0, 0xD0D060}, // frame 2 source
    {0xE0A040, 0x40E0A0, 0xA040E0, 0xE0E0A0}, // frame 2 display
    {0x20C0F0, 0xF020C0, 0xC0F020, 0x3060F0}, // frame 2 moved
    {0x50C0C0, 0xC050C0, 0xC0C050, 0x5050C0}, // frame 3 source
    {0x305030, 0x503050, 0x505030, 0x303050}, // frame 3 display
    {0x90F090, 0xF09090, 0x9090F0, 0xF0F090}, // frame 3 moved
};
static const int COLOUR_SET_COUNT =
    static_cast<int>(sizeof(COLOUR_SETS) / sizeof(COLOUR_SETS[0]));
static const int NO_COLOURS = -1;

static const ServiceStep SERVICES_98[] = {
    {CALLBACK_IN_EDIT_IS_OPEN, SLOT_EDIT_IS_OPEN, "edit_is_open"},
    {CALLBACK_IN_ACTIVE_QUERY, SLOT_ACTIVE_QUERY, "active_query"},
    {CALLBACK_IN_CURRENT_FRAME, SLOT_CURRENT_FRAME, "current_frame"},
    {CALLBACK_IN_SOURCE_FETCH, SLOT_SOURCE_IMAGE, "source_image"},
    {CALLBACK_IN_DISPLAY_IMAGE, SLOT_DISPLAY_IMAGE, "display_image"},
};

static const ServiceStep SERVICES_LEGACY[] = {
    {CALLBACK_IN_EDIT_IS_OPEN, SLOT_EDIT_IS_OPEN, "edit_is_open"},
    {CALLBACK_IN_ACTIVE_QUERY, SLOT_ACTIVE_QUERY, "active_query"},
    {CALLBACK_IN_CURRENT_FRAME, SLOT_CURRENT_FRAME, "current_frame"},
    {CALLBACK_IN_SOURCE_FETCH, SLOT_LEGACY_FRAME_IMAGE, "legacy_frame_image"},
};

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

// Frame n (1 to 3) uses colour sets 3n - 3 to 3n - 1.
static FrameImages make_frame_images(int frame) {
  int first = 3 * (frame - 1);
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
    set_record_sizes(LARGER_WIDTH, LARGER_HEIGHT, LARGER_WIDTH, LARGER_HEIGHT);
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

// Empty when the bytes handed to StretchDIBits are ones a sound module may
// show in that half.
static std::string drawn_bytes_problem(const PlatformEvent &draw,
                                       const HalfExpectation &e) {
  int32_t width = header_width(draw);
  int32_t height = header_height(draw);
  std::vector<unsigned char> bytes = drawn_bytes(draw);
  if (bytes_show(draw, bytes, e.image) || bytes_show(draw, bytes, e.also)) {
    return "";
  }
  char text[160];
  if (width < 0 || height < 0) {
    snprintf(text, sizeof(text), "a header of %dx%d handed to StretchDIBits",
             width, height);
  } else if (bytes.empty()) {
    snprintf(text, sizeof(text),
             "a %dx%d image drawn from outside a block the module holds", width,
             height);
  } else if (all_zero(bytes)) {
    if (e.black_allowed) {
      return "";
    }
    snprintf(text, sizeof(text), "black where the host wrote an image");
  } else if (bytes_show(draw, bytes, e.stale)) {
    snprintf(text, sizeof(text), "stale, the image of the frame before");
  } else if (width != e.image->width || height != e.image->height) {
    snprintf(text, sizeof(text),
             "a header of %dx%d over an image written at %dx%d", width, height,
             e.image->width, e.image->height);
  } else {
    snprintf(text, sizeof(text),
             "garbled, %dx%d bytes that are not the image written", width,
             height);
  }
  return std::string(e.half) + " half, bytes drawn: " + text;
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

// Empty when every pixel on screen in the drawn rectangle comes from one
// image the half may show, or is black where black may show.
static std::string screen_problem(const Screenshot &shot,
                                  const PlatformEvent &draw,
                                  const HalfExpectation &e) {
  int x0 = static_cast<int>(draw.word[0]);
  int y0 = static_cast<int>(draw.word[1]);
  int width = static_cast<int>(draw.word[2]);
  int height = static_cast<int>(draw.word[3]);
  int of_image = 0;
  int of_also = 0;
  int of_stale = 0;
  int black = 0;
  int total = 0;
  for (int y = y0; y < y0 + height; y++) {
    for (int x = x0; x < x0 + width; x++) {
      uint32_t pixel = pixel_at(shot, x, y);
      of_image += in_set(pixel, e.colours);
      of_also += in_set(pixel, e.also_colours);
      of_stale += in_set(pixel, e.stale_colours);
      black += pixel == 0;
      total++;
    }
  }
  if (total == 0 || of_image == total || of_also == total ||
      (e.black_allowed && black == total)) {
    return "";
  }
  char text[160];
  snprintf(text, sizeof(text),
           "%s half on screen: of %d pixels %d of the image written, %d of "
           "the frame before, %d black, %d other",
           e.half, total, of_image + of_also, of_stale, black,
           total - of_image - of_also - of_stale - black);
  return text;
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

// Checks every image on_process drew from mark on; strict for an
// undisturbed frame, whose two images must both show.
static void check_drawn(size_t mark, const FrameImages &now,
                        const FrameImages &before, bool strict,
                        const char *step) {
  // New buffers hold zeros: drawn before anything is copied into them, a
  // half shows black, as it may after the pair was made again.
  bool made_again = !strict && count_calls(CALL_VIRTUAL_ALLOC, mark) > 0;
  bool moved = play.made && play.change == CALLBACK_PIXELS_MOVED &&
               play.module->version != 98;
  HalfExpectation left = {
      "left",     &now.source,    now.source_colours,    nullptr,
      NO_COLOURS, &before.source, before.source_colours, made_again};
  HalfExpectation right = {"right",
                           &now.display,
                           now.display_colours,
                           moved ? &now.moved : nullptr,
                           moved ? now.moved_colours : NO_COLOURS,
                           &before.display,
                           before.display_colours,
                           made_again};
  bool visible = IsWindowVisible(play.module->tool_window) != 0;
  Screenshot shot =
      visible ? read_client(play.module->tool_window) : Screenshot{0, 0, {}};
  bool left_drawn = false;
  bool right_drawn = false;
  for (size_t i = mark; i < platform_log.size(); i++) {
    const PlatformEvent *draw = stretch_at(i);
    if (draw == nullptr || draws_nothing(*draw)) {
      continue;
    }
    bool on_left = is_left(*draw);
    (on_left ? left_drawn : right_drawn) = true;
    const HalfExpectation &e = on_left ? left : right;
    std::string problem = drawn_bytes_problem(*draw, e);
    expect(problem.empty(), "%s: %s", step, problem.c_str());
    problem = visible ? screen_problem(shot, *draw, e) : "";
    expect(problem.empty(), "%s: %s", step, problem.c_str());
  }
  expect(left_drawn || !(strict || source_must_show()),
         "%s: left half: background where the host wrote the source image "
         "into the buffer the module still holds",
         step);
  expect(right_drawn || !strict,
         "%s: right half: background where the host gave an image", step);
}

// Blocks kept past a release: after MSG_RELEASE (and, in Tandemis, after
// hiding) every block is given back by the time on_process returns;
// otherwise the pair stays. Frees of blocks the module does not hold are
// caught by the VirtualFree hook.
static void check_blocks(const char *step) {
  bool released =
      play.change == CALLBACK_RELEASED ||
      (play.change == CALLBACK_HIDDEN && play.module->version == 98);
  size_t expected = released ? 0 : 2;
  expect(live_allocations.size() == expected,
         "%s: %u blocks held when on_process returned, expected %u", step,
         static_cast<unsigned>(live_allocations.size()),
         static_cast<unsigned>(expected));
}

// --- the cases ---------------------------------------------------------------

static std::vector<ServiceStep> services_of(int version) {
  if (version == 98) {
    return std::vector<ServiceStep>(std::begin(SERVICES_98),
                                    std::end(SERVICES_98));
  }
  return std::vector<ServiceStep>(std::begin(SERVICES_LEGACY),
                                  std::end(SERVICES_LEGACY));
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
// is a step at which the host changes something.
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
  FrameImages first = make_frame_images(1);
  FrameImages second = make_frame_images(2);
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &first);
  run_on_process(1, first);
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &second);
  size_t mark = run_on_process(2, second);
  check_drawn(mark, second, first, true, "frame 2");
  for (const ServiceStep &service : services_of(module.version)) {
    int calls = play.seen[service.slot];
    expect(calls > 0, "on_process never called %s", service.name);
    for (int occurrence = 1; occurrence <= calls; occurrence++) {
      steps.push_back(CallbackStep{service, occurrence, calls});
    }
  }
  stop_play_module(&module, services);
  free_frame_images(&first);
  free_frame_images(&second);
  end_check();
  return steps;
}

// The window shown again, MSG_RESET, then frame 3: both images drawn
// whole, so that nothing the change left behind lasts.
static void check_resumes() {
  Module &module = *play.module;
  make_buffers_present(module);
  FrameImages third = make_frame_images(3);
  FrameImages second = make_frame_images(2);
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &third);
  size_t mark = run_on_process(3, third);
  check_drawn(mark, third, second, true, "frame 3 after MSG_RESET");
  forget_frame_images();
  free_frame_images(&third);
  free_frame_images(&second);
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
  FrameImages first = make_frame_images(1);
  FrameImages second = make_frame_images(2);
  start_play(-1, 0, behaviour.change, &first);
  run_on_process(1, first);
  start_play(step.service.slot, step.occurrence, behaviour.change, &second);
  size_t mark = run_on_process(2, second);
  expect(play.made, "frame 2: the host never reached the step");
  check_drawn(mark, second, first, false, "frame 2");
  check_blocks("frame 2");
  check_resumes();
  stop_play_module(&module, services);
  free_frame_images(&first);
  free_frame_images(&second);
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
