// A host that calls back before it writes. From inside each service that
// on_process uses, before the service answers or writes what it was asked
// for, the host makes one of the changes of
// tests/cases/host_callback_behaviours.h (its frame record, its answers, or a
// window message to the module), then finishes the service as asked: the
// source image at the size the record had when on_process was called, into
// the destination it was given. Afterwards it checks what a careful host
// would see after any call: no write asked into a block the module gave
// back, every image drawn being the very image written at the sizes at
// entry, the pair or no block left, no fault. After the first call of each
// service it also holds the module to the table's outcome: what each half
// shows, whether the pair is left, whether the frame counts as fetched.
#include <string.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "tests/cases/host_callback_behaviours.h"

#include "address.h"
#include "call_log.h"
#include "checks.h"
#include "exceptions.h"
#include "host.h"
#include "scenarios.h"
#include "win32_imports.h"

namespace {

// Host memory whose last byte lies just before an inaccessible page, so
// that a read past it faults at once and the fault names the case.
struct GuardedBytes {
  unsigned char *data = nullptr;
  uint32_t size = 0;
  void *base = nullptr;
  uint32_t mapped = 0;
};

struct HostPicture {
  int32_t width;
  int32_t height;
  GuardedBytes bytes;
};

// The images of one frame: the source, the displayed image, and the image
// the record's pixels is moved to.
struct FrameImages {
  HostPicture source;
  HostPicture display;
  HostPicture moved;
};

struct ServiceStep {
  HostCallbackService service;
  uint32_t slot;
  const char *name; // as the module's host calls it
};

// One step of the play: the change made at the nth call of a service.
struct CallbackStep {
  ServiceStep service;
  int occurrence;
  int calls; // calls of the service in an undisturbed on_process
};

// What the host did and saw during one on_process.
struct Play {
  int slot;
  int occurrence;
  HostCallbackChange change;
  int seen[64];
  bool changing;
  bool made;
  bool edit_closed;
  bool answered_closed;
  bool delivered;
  size_t fetch_started_at;
  const FrameImages *images;
  uint32_t *record;
  std::vector<std::string> problems;
};

} // namespace

static const uint32_t PAGE = 4096;
static const uint32_t SLOT_LEGACY_FRAME_IMAGE = 2;
static const uint32_t SLOT_EDIT_IS_OPEN = 4;
static const uint32_t SLOT_CURRENT_FRAME = 6;
static const uint32_t SLOT_ACTIVE_QUERY = 25;
static const uint32_t SLOT_DISPLAY_IMAGE = 47;
static const uint32_t SLOT_SOURCE_IMAGE = 48;
static const uint32_t SERVICE_WORDS = 64;
static const uint32_t WORD_SERVICES = 24;
static const uint32_t MSG_PREPARE = 0x0467;
static const uint32_t MSG_VISIBILITY = 0x046E;

// The frame record's words, as the host lays them out.
static const uint32_t RECORD_WORDS = 16;
static const uint32_t RECORD_WIDTH = 3;
static const uint32_t RECORD_HEIGHT = 4;
static const uint32_t RECORD_SOURCE_WIDTH = 9;
static const uint32_t RECORD_SOURCE_HEIGHT = 10;
static const uint32_t RECORD_PIXELS = 14;
static const uint32_t RECORD_EDIT = 15;

// Widths whose rows need no padding, so the bytes drawn are the bytes
// written, row for row.
static const int32_t SOURCE_WIDTH = 64;
static const int32_t SOURCE_HEIGHT = 32;
static const int32_t DISPLAY_WIDTH = 80;
static const int32_t DISPLAY_HEIGHT = 48;
static const int32_t CLIENT_WIDTH = 320;
static const int32_t CLIENT_HEIGHT = 140;

static Play play;
static uint32_t play_services[SERVICE_WORDS];

// --- host memory ---------------------------------------------------------

static GuardedBytes guarded_bytes(uint32_t size) {
  GuardedBytes block;
  uint32_t pages = (size + PAGE - 1) / PAGE;
  block.mapped = (pages + 1) * PAGE;
  void *base = mmap(nullptr, block.mapped, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) {
    fail_and_exit("host memory for the callback play");
  }
  unsigned char *guard = static_cast<unsigned char *>(base) + pages * PAGE;
  mprotect(guard, PAGE, PROT_NONE);
  block.base = base;
  block.data = guard - size;
  block.size = size;
  return block;
}

static void free_guarded(GuardedBytes *block) {
  if (block->base != nullptr) {
    munmap(block->base, block->mapped);
  }
  *block = GuardedBytes();
}

// Bytes that differ from their neighbours and from picture to picture, so
// that a shifted, truncated, swapped or earlier image shows.
static HostPicture make_picture(int32_t width, int32_t height, uint32_t seed) {
  HostPicture picture = {width, height, guarded_bytes(3u * width * height)};
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < picture.bytes.size; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    picture.bytes.data[i] = static_cast<unsigned char>(x >> 24);
  }
  return picture;
}

static FrameImages make_frame_images(int32_t frame) {
  uint32_t seed = 3u * static_cast<uint32_t>(frame) + 17u;
  return FrameImages{make_picture(SOURCE_WIDTH, SOURCE_HEIGHT, seed),
                     make_picture(DISPLAY_WIDTH, DISPLAY_HEIGHT, seed + 1),
                     make_picture(DISPLAY_WIDTH, DISPLAY_HEIGHT, seed + 2)};
}

static void free_frame_images(FrameImages *images) {
  free_guarded(&images->source.bytes);
  free_guarded(&images->display.bytes);
  free_guarded(&images->moved.bytes);
}

// --- the services ----------------------------------------------------------

typedef uint32_t WindowCallback(uint32_t window, uint32_t message,
                                uint32_t wparam, uint32_t lparam, uint32_t edit,
                                uint32_t filter);

// A window message from inside a service: called straight, not through the
// hostile thunk, whose calls do not nest.
static void send_from_service(uint32_t message) {
  WindowCallback *callback =
      pointer_at<WindowCallback>(host.callbacks.on_window_message);
  callback(OWN_WINDOW, message, 0, 0, EDIT_HANDLE, address_of(host.own_record));
}

static void set_record_sizes(int32_t width, int32_t height,
                             int32_t source_width, int32_t source_height) {
  play.record[RECORD_WIDTH] = static_cast<uint32_t>(width);
  play.record[RECORD_HEIGHT] = static_cast<uint32_t>(height);
  play.record[RECORD_SOURCE_WIDTH] = static_cast<uint32_t>(source_width);
  play.record[RECORD_SOURCE_HEIGHT] = static_cast<uint32_t>(source_height);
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
    play.record[RECORD_PIXELS] = address_of(play.images->moved.bytes.data);
    break;
  case CALLBACK_EDIT_CLOSED:
    play.edit_closed = true;
    break;
  case CALLBACK_RELEASED:
    send_from_service(MSG_RELEASE);
    break;
  case CALLBACK_HIDDEN:
    host.window_shown = 0;
    send_from_service(MSG_VISIBILITY);
    break;
  case CALLBACK_RELEASED_AND_MADE_AGAIN:
    send_from_service(MSG_RELEASE);
    send_from_service(host.version == HostVersion::V98 ? MSG_RESET
                                                       : MSG_PREPARE);
    break;
  }
}

// Counts the module's own calls of a service; the calls it makes while it
// answers the host's change are not steps of on_process.
static void change_if_due(uint32_t slot) {
  if (play.changing) {
    return;
  }
  int seen = ++play.seen[slot];
  if (static_cast<int>(slot) != play.slot || seen != play.occurrence) {
    return;
  }
  play.made = true;
  play.changing = true;
  make_change(play.change);
  play.changing = false;
}

static void expect_edit(const char *service, uint32_t edit) {
  if (edit != EDIT_HANDLE) {
    play.problems.push_back(format("%s asked about edit 0x%x", service, edit));
  }
}

static void expect_frame(const char *service, int32_t frame) {
  if (frame != host.frame) {
    play.problems.push_back(format("%s asked for frame %d while the current "
                                   "frame is %d",
                                   service, frame, host.frame));
  }
}

static int32_t play_edit_is_open(uint32_t edit) {
  log_call("host.edit_is_open", {edit});
  expect_edit("edit_is_open", edit);
  change_if_due(SLOT_EDIT_IS_OPEN);
  if (play.edit_closed && !play.changing) {
    play.answered_closed = true;
  }
  return play.edit_closed ? 0 : 1;
}

static int32_t play_active_query(uint32_t edit) {
  log_call("host.active_query", {edit});
  expect_edit("active_query", edit);
  change_if_due(SLOT_ACTIVE_QUERY);
  return 1;
}

static int32_t play_current_frame(uint32_t edit) {
  log_call("host.current_frame", {edit});
  expect_edit("current_frame", edit);
  change_if_due(SLOT_CURRENT_FRAME);
  return host.frame;
}

// Where in the call log the module asked for the source, before the
// host's change: the pair it was asked for must last from there to the
// drawing for the image to be owed on screen.
static void note_fetch_start() {
  if (!play.changing) {
    play.fetch_started_at = calls().size();
  }
}

static void note_delivery() {
  if (!play.changing) {
    play.delivered = true;
  }
}

static uint32_t play_legacy_frame_image(uint32_t edit, int32_t frame) {
  log_call("host.legacy_frame_image", {edit, static_cast<uint32_t>(frame)});
  expect_edit("legacy_frame_image", edit);
  expect_frame("legacy_frame_image", frame);
  note_fetch_start();
  change_if_due(SLOT_LEGACY_FRAME_IMAGE);
  note_delivery();
  return address_of(play.images->source.bytes.data);
}

static uint32_t play_display_image(uint32_t edit, int32_t selector) {
  log_call("host.display_image", {edit, static_cast<uint32_t>(selector)});
  expect_edit("display_image", edit);
  change_if_due(SLOT_DISPLAY_IMAGE);
  return address_of(play.images->display.bytes.data);
}

static bool freed_since(uint32_t address, size_t from) {
  for (size_t i = from; i < calls().size(); i++) {
    const Call &call = calls()[i];
    if (call.name == "VirtualFree" && call.args[0] == address) {
      return true;
    }
  }
  return false;
}

// The host writes the whole source image, as the record described it when
// on_process was called, into the destination it was handed. It checks
// first that the block is still there and still the module's, since a
// write into a block given back meanwhile would land in freed memory, or in
// whatever the system put there since.
static int32_t play_source_image(uint32_t edit, int32_t frame,
                                 unsigned char *destination, int32_t selector) {
  log_call("host.source_image",
           {edit, static_cast<uint32_t>(frame), address_of(destination),
            static_cast<uint32_t>(selector)});
  expect_edit("source_image", edit);
  expect_frame("source_image", frame);
  if (selector != 0) {
    play.problems.push_back(format("source_image with selector %d", selector));
  }
  note_fetch_start();
  size_t asked_at = calls().size();
  change_if_due(SLOT_SOURCE_IMAGE);
  const GuardedBytes &image = play.images->source.bytes;
  uint32_t room = allocation_size(address_of(destination));
  bool given_back = freed_since(address_of(destination), asked_at);
  if (given_back || room < image.size) {
    play.problems.push_back(format(
        "at the write of source_image: the destination 0x%x %s; the host's "
        "%u bytes would land in memory the module gave back",
        address_of(destination),
        given_back ? "was given back by VirtualFree while the host held it"
                   : "is not in a block the module holds that large",
        image.size));
    return 0;
  }
  memcpy(destination, image.data, image.size);
  note_delivery();
  return 1;
}

template <typename Function>
static void set_play_service(uint32_t slot, Function function) {
  play_services[slot] = address_of(reinterpret_cast<void *>(function));
}

// The module reads the service table from its filter record at every
// call, so the play's table goes there, over a copy of the host's.
static void install_play_services() {
  memcpy(play_services, host.services, sizeof play_services);
  set_play_service(SLOT_LEGACY_FRAME_IMAGE, play_legacy_frame_image);
  set_play_service(SLOT_EDIT_IS_OPEN, play_edit_is_open);
  set_play_service(SLOT_CURRENT_FRAME, play_current_frame);
  set_play_service(SLOT_ACTIVE_QUERY, play_active_query);
  set_play_service(SLOT_DISPLAY_IMAGE, play_display_image);
  set_play_service(SLOT_SOURCE_IMAGE, play_source_image);
  host.own_record[WORD_SERVICES] = address_of(play_services);
}

static void remove_play_services() {
  host.own_record[WORD_SERVICES] = address_of(host.services);
}

// --- one on_process ----------------------------------------------------------

static void start_play(int slot, int occurrence, HostCallbackChange change,
                       const FrameImages *images, uint32_t *record) {
  play.slot = slot;
  play.occurrence = occurrence;
  play.change = change;
  memset(play.seen, 0, sizeof play.seen);
  play.changing = false;
  play.made = false;
  play.edit_closed = false;
  play.answered_closed = false;
  play.delivered = false;
  play.fetch_started_at = 0;
  play.images = images;
  play.record = record;
}

static void fill_record(uint32_t *record, const FrameImages &images) {
  memset(record, 0, RECORD_WORDS * 4);
  record[RECORD_WIDTH] = static_cast<uint32_t>(images.display.width);
  record[RECORD_HEIGHT] = static_cast<uint32_t>(images.display.height);
  record[RECORD_SOURCE_WIDTH] = static_cast<uint32_t>(images.source.width);
  record[RECORD_SOURCE_HEIGHT] = static_cast<uint32_t>(images.source.height);
  record[RECORD_PIXELS] = address_of(images.display.bytes.data);
  record[RECORD_EDIT] = EDIT_HANDLE;
}

// on_process for frame with its images; the change, if any, was set by
// start_play. The call log holds this call alone afterwards.
static void run_on_process(const std::string &phase, int32_t frame,
                           const FrameImages &images, uint32_t *record) {
  host.frame = frame;
  fill_record(record, images);
  uint32_t result =
      call_callback(phase, host.callbacks.on_process,
                    {address_of(host.own_record), address_of(record)});
  if (result != 1) {
    play.problems.push_back(format("on_process answered %u", result));
  }
}

// --- what was drawn ----------------------------------------------------------

struct HalfExpectation {
  const char *half;
  const HostPicture *image;
  const HostPicture *stale;
  const HostPicture *moved; // what pixels points at after the change
};

static int32_t header_word(const Call &call, uint32_t offset) {
  int32_t value = 0;
  if (call.header.size() >= offset + 4) {
    memcpy(&value, call.header.data() + offset, 4);
  }
  return value;
}

static bool shows(const Call &call, const HostPicture *picture) {
  return picture != nullptr && header_word(call, 4) == picture->width &&
         header_word(call, 8) == picture->height &&
         call.pixels.size() == picture->bytes.size &&
         memcmp(call.pixels.data(), picture->bytes.data, picture->bytes.size) ==
             0;
}

static bool all_zero(const std::vector<unsigned char> &bytes) {
  for (unsigned char byte : bytes) {
    if (byte != 0) {
      return false;
    }
  }
  return true;
}

// A black image at the sizes of image: what a new block drawn before
// anything is copied into it shows. Never right; named apart in failures.
static bool shows_black(const Call &call, const HostPicture &image) {
  return header_word(call, 4) == image.width &&
         header_word(call, 8) == image.height && !call.pixels.empty() &&
         all_zero(call.pixels);
}

// Empty when the half drawn by call is one a sound module may show: the
// image written, at the sizes at entry. A buffer made again holds no image
// until one is copied into it, so even then it is never drawn as one.
static std::string drawn_half_problem(const Call &call,
                                      const HalfExpectation &e) {
  int32_t width = header_word(call, 4);
  int32_t height = header_word(call, 8);
  if (shows(call, e.image)) {
    return "";
  }
  if (width < 0 || height < 0) {
    return format("%s half: a header of %dx%d handed to StretchDIBits", e.half,
                  width, height);
  }
  if (width != e.image->width || height != e.image->height) {
    return format("%s half: a header of %dx%d over an image written at %dx%d",
                  e.half, width, height, e.image->width, e.image->height);
  }
  if (call.pixels.empty()) {
    return format("%s half: a %dx%d image read past the block it was drawn "
                  "from",
                  e.half, width, height);
  }
  if (all_zero(call.pixels)) {
    return format("%s half: black where the host wrote an image", e.half);
  }
  if (shows(call, e.stale)) {
    return format("%s half: stale, the image of the frame before", e.half);
  }
  if (shows(call, e.moved)) {
    return format("%s half: the image pixels was moved to, not the one it "
                  "pointed at on entry",
                  e.half);
  }
  return format("%s half: garbled, %dx%d bytes that are not the image "
                "written",
                e.half, width, height);
}

// An empty header stands for no image: it draws nothing.
static bool draws_nothing(const Call &call) {
  return header_word(call, 4) == 0 || header_word(call, 8) == 0;
}

static bool is_left(const Call &call) {
  int32_t x = static_cast<int32_t>(call.args[1]);
  int32_t width = static_cast<int32_t>(call.args[3]);
  return 2 * x + width < world.client_width;
}

static size_t count_after(const char *name, size_t from) {
  size_t count = 0;
  for (size_t i = from; i < calls().size(); i++) {
    count += calls()[i].name == name;
  }
  return count;
}

// The source the host wrote or handed while the pair stayed as it was from
// the request up to the drawing must be on screen: shown as background it
// is a frame fetched and lost, as when the sizes are read again after the
// call.
static bool source_must_show() {
  return play.delivered && !play.answered_closed &&
         count_after("VirtualAlloc", play.fetch_started_at) == 0 &&
         count_after("VirtualFree", play.fetch_started_at) == 0;
}

// The image drawn in each half, or null.
struct Drawn {
  const Call *left;
  const Call *right;
};

static Drawn drawn_images() {
  Drawn drawn = {nullptr, nullptr};
  for (const Call *call : calls_named("StretchDIBits")) {
    if (!draws_nothing(*call)) {
      (is_left(*call) ? drawn.left : drawn.right) = call;
    }
  }
  return drawn;
}

// Every image drawn must be one a sound module may show. strict: an
// undisturbed frame, whose two images must both show.
static void check_drawn(const FrameImages &now, const FrameImages &before,
                        bool strict) {
  HalfExpectation left = {"left", &now.source, &before.source, nullptr};
  HalfExpectation right = {"right", &now.display, &before.display, &now.moved};
  for (const Call *call : calls_named("StretchDIBits")) {
    if (draws_nothing(*call)) {
      continue;
    }
    std::string problem =
        drawn_half_problem(*call, is_left(*call) ? left : right);
    if (!problem.empty()) {
      play.problems.push_back(problem);
    }
  }
  Drawn drawn = drawn_images();
  if (drawn.left == nullptr && (strict || source_must_show())) {
    play.problems.push_back("left half: background where the host wrote the "
                            "source image into the buffer the module still "
                            "holds");
  }
  if (drawn.right == nullptr && strict) {
    play.problems.push_back("right half: background where the host gave an "
                            "image");
  }
}

// --- what the table expects ----------------------------------------------

// Whether a fill or an image was put into the left (or right) half.
static bool touched(bool left_half) {
  int32_t middle = world.client_width / 2;
  for (const Call &call : calls()) {
    int32_t from = 0;
    int32_t to = 0;
    if (call.name == "FillRect") {
      from = static_cast<int32_t>(call.args[1]);
      to = static_cast<int32_t>(call.args[3]);
    } else if (call.name == "StretchDIBits" && !draws_nothing(call)) {
      from = static_cast<int32_t>(call.args[1]);
      to = from + static_cast<int32_t>(call.args[3]);
    } else {
      continue;
    }
    if (left_half ? from < middle && to > 0
                  : to > middle && from < world.client_width) {
      return true;
    }
  }
  return false;
}

// What the left half shows: its image is the one drawn there last.
static HostCallbackSeen left_seen(const Call *drawn, const FrameImages &now) {
  if (!touched(true)) {
    return SEEN_UNTOUCHED;
  }
  if (drawn == nullptr) {
    return SEEN_BACKGROUND;
  }
  if (shows(*drawn, &now.source)) {
    return SEEN_SOURCE;
  }
  return shows_black(*drawn, now.source) ? SEEN_BLACK : SEEN_OTHER_IMAGE;
}

static HostCallbackSeen right_seen(const Call *drawn, const FrameImages &now) {
  if (!touched(false)) {
    return SEEN_UNTOUCHED;
  }
  if (drawn == nullptr) {
    return SEEN_BACKGROUND;
  }
  return shows(*drawn, &now.display) ? SEEN_DISPLAY : SEEN_OTHER_IMAGE;
}

static void check_outcome(const HostCallbackOutcome &outcome,
                          const FrameImages &now) {
  Drawn drawn = drawn_images();
  if (!host_callback_left_shows(outcome.left, left_seen(drawn.left, now))) {
    play.problems.push_back(
        format("left half is not %s", host_callback_left_name(outcome.left)));
  }
  if (!host_callback_right_shows(outcome.right, right_seen(drawn.right, now))) {
    play.problems.push_back(format("right half is not %s",
                                   host_callback_right_name(outcome.right)));
  }
}

// Blocks freed that the module did not hold, and blocks kept past a
// release: exactly the blocks of the pair are left, both or none.
static void check_blocks(uint32_t held_before, int expected) {
  uint32_t held = held_blocks();
  size_t allocs = count_after("VirtualAlloc", 0);
  size_t frees = count_after("VirtualFree", 0);
  size_t kept = held_before + allocs - held;
  if (frees > kept) {
    play.problems.push_back(
        format("%u VirtualFree of blocks the module did not hold",
               static_cast<unsigned>(frees - kept)));
  }
  if (!host_callback_blocks_as_expected(held, expected)) {
    play.problems.push_back(format("%u blocks held when on_process returned, "
                                   "expected %s",
                                   held, host_callback_blocks_name(expected)));
  }
}

// --- the cases ---------------------------------------------------------------

static bool legacy_host() { return host.version != HostVersion::V98; }

static uint32_t slot_of(HostCallbackService service) {
  switch (service) {
  case CALLBACK_IN_EDIT_IS_OPEN:
    return SLOT_EDIT_IS_OPEN;
  case CALLBACK_IN_ACTIVE_QUERY:
    return SLOT_ACTIVE_QUERY;
  case CALLBACK_IN_CURRENT_FRAME:
    return SLOT_CURRENT_FRAME;
  case CALLBACK_IN_SOURCE_FETCH:
    return legacy_host() ? SLOT_LEGACY_FRAME_IMAGE : SLOT_SOURCE_IMAGE;
  default:
    return SLOT_DISPLAY_IMAGE;
  }
}

static void make_buffers(const std::string &phase) {
  host.window_shown = 1;
  send_window_message(phase + ": MSG_RESET", MSG_RESET, 0, 0);
}

static std::string joined_problems() {
  std::string text;
  for (const std::string &problem : play.problems) {
    text += (text.empty() ? "" : "; ") + problem;
  }
  return text;
}

// Every call of each service in an undisturbed on_process of a new frame
// is a step at which the host changes something; the table's expectations
// are for the first.
static std::vector<CallbackStep> find_steps(const std::string &module,
                                            uint32_t *record) {
  std::vector<CallbackStep> steps;
  std::string phase = module + ": undisturbed frames";
  make_buffers(phase);
  FrameImages before = make_frame_images(HOST_CALLBACK_FRAME_BEFORE);
  FrameImages now = make_frame_images(HOST_CALLBACK_FRAME_NOW);
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &before, record);
  run_on_process(phase, HOST_CALLBACK_FRAME_BEFORE, before, record);
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &now, record);
  play.problems.clear();
  run_on_process(phase, HOST_CALLBACK_FRAME_NOW, now, record);
  std::string missing;
  for (const HostCallbackServiceRow &row : HOST_CALLBACK_SERVICES) {
    const char *name = legacy_host() ? row.legacy_name : row.newest_name;
    if (name == nullptr) {
      continue;
    }
    ServiceStep service = {row.service, slot_of(row.service), name};
    int calls = play.seen[service.slot];
    if (calls == 0) {
      missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    for (int occurrence = 1; occurrence <= calls; occurrence++) {
      steps.push_back(CallbackStep{service, occurrence, calls});
    }
  }
  check_drawn(now, before, true);
  check(missing.empty() && play.problems.empty(),
        phase + ": on_process calls every service the host plays, and draws "
                "both images",
        missing.empty() ? joined_problems() : "never called: " + missing);
  free_frame_images(&before);
  free_frame_images(&now);
  return steps;
}

static std::string case_name(const std::string &module, const CallbackStep &s,
                             const HostCallbackCase &c) {
  return format("%s: host callback %s inside %s (call %d of %d), before it "
                "answers",
                module.c_str(), c.name, s.service.name, s.occurrence, s.calls);
}

static void add_problems_after(size_t from, const std::string &step) {
  for (size_t i = from; i < play.problems.size(); i++) {
    play.problems[i] = step + ": " + play.problems[i];
  }
}

// Whether the frame counts as fetched: on_process once more, undisturbed,
// for the frame that tells (the frame before where the table expects it
// kept, this frame otherwise) asks for the source exactly where the table
// says no frame is kept or another. A pair made anew forgets the frame in
// every module, so without a pair it cannot tell.
static void check_last_frame(const std::string &name,
                             const HostCallbackOutcome &outcome,
                             uint32_t *record) {
  if (outcome.pair == PAIR_ABSENT) {
    return;
  }
  int32_t frame = outcome.last_frame == LAST_FRAME_BEFORE
                      ? HOST_CALLBACK_FRAME_BEFORE
                      : HOST_CALLBACK_FRAME_NOW;
  bool expect_asked = outcome.last_frame == LAST_FRAME_NONE;
  FrameImages images = make_frame_images(frame);
  size_t problems_before = play.problems.size();
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &images, record);
  run_on_process(name + ", the frame kept", frame, images, record);
  bool asked = play.seen[slot_of(CALLBACK_IN_SOURCE_FETCH)] > 0;
  play.problems.resize(problems_before);
  if (asked != expect_asked) {
    play.problems.push_back(
        format("the frame kept: on_process for frame %d %s for its source",
               frame, asked ? "asked again" : "did not ask"));
  }
  free_frame_images(&images);
}

// MSG_RESET with the window shown, then a new frame: both images drawn
// whole, so that nothing the change left behind lasts.
static void check_resumes(const std::string &name, uint32_t *record) {
  const int32_t next = HOST_CALLBACK_FRAME_NOW + 1;
  make_buffers(name + ", then");
  FrameImages images = make_frame_images(next);
  FrameImages before = make_frame_images(HOST_CALLBACK_FRAME_NOW);
  start_play(-1, 0, CALLBACK_EDIT_CLOSED, &images, record);
  size_t problems_before = play.problems.size();
  run_on_process(name + ", then the next frame", next, images, record);
  check_drawn(images, before, true);
  add_problems_after(problems_before, format("frame %d after MSG_RESET", next));
  free_frame_images(&images);
  free_frame_images(&before);
}

static void run_case(const std::string &module, const CallbackStep &step,
                     const HostCallbackCase &behaviour, uint32_t *record) {
  std::string name = case_name(module, step, behaviour);
  bool first_call = step.occurrence == 1;
  HostCallbackOutcome outcome = host_callback_outcome(
      behaviour.change, step.service.service, legacy_host());
  make_buffers(name);
  FrameImages before = make_frame_images(HOST_CALLBACK_FRAME_BEFORE);
  FrameImages now = make_frame_images(HOST_CALLBACK_FRAME_NOW);
  start_play(-1, 0, behaviour.change, &before, record);
  run_on_process(name + ", the frame before", HOST_CALLBACK_FRAME_BEFORE,
                 before, record);
  play.problems.clear();
  start_play(static_cast<int>(step.service.slot), step.occurrence,
             behaviour.change, &now, record);
  uint32_t held_before = held_blocks();
  run_on_process(name + format(", frame %d", HOST_CALLBACK_FRAME_NOW),
                 HOST_CALLBACK_FRAME_NOW, now, record);
  if (!play.made) {
    play.problems.push_back("the host never reached the step");
  }
  check_drawn(now, before, false);
  if (first_call) {
    check_outcome(outcome, now);
  }
  int pair = outcome.pair == PAIR_PRESENT ? 2 : 0;
  check_blocks(held_before, first_call ? pair : -1);
  add_problems_after(0, format("frame %d", HOST_CALLBACK_FRAME_NOW));
  if (first_call) {
    check_last_frame(name, outcome, record);
  }
  check_resumes(name, record);
  check(play.problems.empty(), name, joined_problems());
  free_frame_images(&before);
  free_frame_images(&now);
}

static bool played_in_this_run(const CallbackStep &step, const RunPlan &plan) {
  return plan.changes_in_every_service ||
         step.service.service == CALLBACK_IN_SOURCE_FETCH;
}

void check_host_callbacks(const std::string &module, const RunPlan &plan) {
  world.client_width = CLIENT_WIDTH;
  world.client_height = CLIENT_HEIGHT;
  GuardedBytes record_bytes = guarded_bytes(RECORD_WORDS * 4);
  uint32_t *record = reinterpret_cast<uint32_t *>(record_bytes.data);
  install_play_services();
  std::vector<CallbackStep> steps = find_steps(module, record);
  for (const CallbackStep &step : steps) {
    if (!played_in_this_run(step, plan)) {
      continue;
    }
    for (const HostCallbackCase &behaviour : HOST_CALLBACK_CASES) {
      run_case(module, step, behaviour, record);
    }
  }
  remove_play_services();
  make_buffers(module + ": after the host callbacks");
  free_guarded(&record_bytes);
}
