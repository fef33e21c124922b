// The shared driver: decodes an input into host calls and world changes,
// plays each call against the module through its platform's port, and
// after every call compares with the model what any platform can see: the
// result, the results of the calls back, the call log, the live blocks and
// what the model's buffers hold. A difference names the module, its place,
// the input and the step, and ends the run through the port.
#include "replay.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "decode.h"
#include "sim/sim.h"
#include "sim/sim_host.h"

static const int MAX_STEPS = 64;
// Room for calls back to nest: a call back inside a service that the
// plug-in calls while it answers an earlier call back needs the outer
// call's earlier services passed first, each of which takes the next entry.
static const int MAX_REENTRY = 16;

static World world;
static Model model;
static const ModulePort *port = nullptr;
static const char *input_name = "";
// Set while an input is played against the model alone, with the bytes
// the model has the module copy so far.
static bool model_only = false;
static uint64_t model_copied_bytes = 0;

// The calls back into the plug-in on the real side.
static Reentry real_reentry;
static std::vector<int> real_reentry_results;

static std::vector<std::string> problems;

void replay_problem(const std::string &what) { problems.push_back(what); }

// The step of the input under way: a failure of any kind, whether in the
// plug-in, the simulated platform, the port's checks or the model, names
// the module and this step.
struct StepUnderWay {
  int step = 0;
  const char *change = nullptr;
  Callback call;
};

static StepUnderWay under_way;

const char *callback_kind_name(CallbackKind kind) {
  switch (kind) {
  case CALL_INIT:
    return "on_init";
  case CALL_PROCESS:
    return "on_process";
  case CALL_MESSAGE:
    return "on_window_message";
  case CALL_EXIT:
    return "on_exit";
  case CALL_HOST_CHANGE:
    return "a change by the host";
  }
  return "?";
}

static const char *change_name(HostCallbackChange change) {
  for (const HostCallbackCase &row : HOST_CALLBACK_CASES) {
    if (row.change == change) {
      return row.name;
    }
  }
  return "?";
}

static std::string describe(const Callback &call) {
  char text[160];
  if (call.kind == CALL_HOST_CHANGE) {
    snprintf(text, sizeof(text), "the host's change %s",
             change_name(call.change));
    return text;
  }
  snprintf(text, sizeof(text), "%s(message 0x%X, wparam 0x%llX, lparam 0x%llX)",
           callback_kind_name(call.kind), call.message,
           static_cast<unsigned long long>(call.wparam),
           static_cast<unsigned long long>(call.lparam));
  return text;
}

void fuzz_name_the_failure() {
  if (port == nullptr) {
    return; // no input has started: the failure is the platform's own
  }
  const char *change = under_way.change;
  fprintf(stderr, "%s in %s: input %s fails at step %d, %s\n",
          port->variant->name, port->where, input_name, under_way.step,
          change != nullptr ? change : describe(under_way.call).c_str());
}

static void platform_failure(const char *reason) {
  fprintf(stderr, "simulated platform: %s\n", reason);
  fuzz_name_the_failure();
  port->stop();
}

static std::string call_line(const SimCall &call) {
  std::string line = call.name + "(";
  for (size_t i = 0; i < call.args.size(); i++) {
    line += (i == 0 ? "" : ", ") + std::to_string(call.args[i]);
  }
  return line + ")";
}

static int real_call(const Callback &call) {
  FilterTable *record = &world.host.record;
  if (call.kind == CALL_HOST_CHANGE) {
    for (const Callback &sent :
         world_change_host(&world, call.change, port->variant->legacy)) {
      real_call(sent);
    }
    return 0;
  }
  if (call.kind == CALL_PROCESS) {
    world.host.info.edit = call.edit;
    sim_host_hand_over_pixels(&world.host);
  }
  return port->call_module(call, record, &world.host.info);
}

std::vector<Callback> fuzz_change_host(HostCallbackChange change) {
  return world_change_host(&world, change, port->variant->legacy);
}

// What a change by the host alters of the world. The model meets the
// changes first; the world is set back before the module meets them too.
struct HostRecord {
  FrameProcInfo info;
  int edit_open;
  int window_shown;
  bool record_changed;
  FrameProcInfo described;
};

static HostRecord host_record() {
  const SimHost &host = world.host;
  return HostRecord{host.info, host.edit_open, host.window_shown,
                    host.record_changed, host.described};
}

static void set_host_record(const HostRecord &record) {
  SimHost &host = world.host;
  host.info = record.info;
  host.edit_open = record.edit_open;
  host.window_shown = record.window_shown;
  host.record_changed = record.record_changed;
  host.described = record.described;
}

// Runs the next call back into the plug-in, if any is left. The call may
// come while a drawing is under way, whose context is still held, so the
// nested call must leave open exactly the contexts it found open.
static void deliver_next_real() {
  if (real_reentry.next >= real_reentry.calls.size()) {
    return;
  }
  Callback nested = real_reentry.calls[real_reentry.next++];
  int open_before = sim_open_dcs();
  real_reentry_results.push_back(real_call(nested));
  if (sim_open_dcs() != open_before) {
    fprintf(stderr, "a device context is left unreleased after %s\n",
            describe(nested).c_str());
    fuzz_name_the_failure();
    port->stop();
  }
}

// Every window answers a sent message by running the next call back into
// the plug-in, as a partner filter may make the host do.
static LRESULT partner_window_proc(HWND, UINT, WPARAM, LPARAM) {
  deliver_next_real();
  return 0;
}

// The host calls back from inside its services when the input says so.
static void service_calls_back(const std::string & /*service*/) {
  if (real_reentry.from_services) {
    deliver_next_real();
  }
}

// --- comparison -----------------------------------------------------------

static void compare_calls() {
  const std::vector<SimCall> &actual = sim_calls();
  const std::vector<SimCall> &expected = model.expected_calls;
  size_t count =
      actual.size() > expected.size() ? actual.size() : expected.size();
  for (size_t i = 0; i < count; i++) {
    if (i < actual.size() && i < expected.size() &&
        actual[i].name == expected[i].name &&
        actual[i].args == expected[i].args) {
      continue;
    }
    // The first call that differs, or is missing on one side.
    std::string difference = "call ";
    difference += std::to_string(i);
    difference += ": expected ";
    difference += i < expected.size() ? call_line(expected[i]) : "-";
    difference += ", made ";
    difference += i < actual.size() ? call_line(actual[i]) : "-";
    replay_problem(difference);
    return;
  }
}

// Whether the host wrote the image at data before handing it over: a copy
// of an image never written would match it whatever its pattern.
static bool image_written(const unsigned char *data) {
  const HostImage *images[] = {&world.host.display, &world.host.pixels,
                               &world.host.legacy_source,
                               &world.host.moved_pixels};
  for (const HostImage *image : images) {
    if (image->data == data) {
      return image->written;
    }
  }
  return false;
}

// The source image the host last wrote into a buffer, compared once after
// each write: the host's bytes repeat every 256, so the first 256 are
// compared with what the host writes and the rest with the bytes 256
// before them.
static const uint64_t SOURCE_PERIOD = 256;
static ModelBuffer last_source_compared;

static void compare_written_source(const std::string &label,
                                   const ModelBuffer &expected,
                                   const unsigned char *block) {
  if (!expected.holds_source ||
      (last_source_compared.holds_source &&
       last_source_compared.id == expected.id &&
       last_source_compared.source_frame == expected.source_frame &&
       last_source_compared.source_bytes == expected.source_bytes)) {
    return;
  }
  last_source_compared = expected;
  uint64_t bytes = expected.source_bytes;
  uint64_t head = bytes < SOURCE_PERIOD ? bytes : SOURCE_PERIOD;
  bool same = bytes <= expected.capacity;
  for (uint64_t i = 0; same && i < head; i++) {
    same = block[i] == sim_source_byte(expected.source_frame, i);
  }
  if (same && bytes > head) {
    same = memcmp(block + head, block, static_cast<size_t>(bytes - head)) == 0;
  }
  if (!same) {
    replay_problem(label + " does not hold the source of frame " +
                   std::to_string(expected.source_frame) +
                   " the host wrote into it");
  }
}

// A buffer the model expects, found by its block id among the platform's
// live blocks: its size, and the bytes of the image last copied into it.
static void compare_buffer_block(const char *name,
                                 const ModelBuffer &expected) {
  std::string label = name;
  if (!expected.present) {
    return;
  }
  uint64_t size = 0;
  const unsigned char *block = sim_block_with_id(expected.id, &size);
  if (block == nullptr) {
    replay_problem(label + " should be live block " +
                   std::to_string(expected.id) + ", which is not live");
    return;
  }
  if (size != expected.capacity) {
    replay_problem(label + " block " + std::to_string(expected.id) + " holds " +
                   std::to_string(size) + " bytes, expected " +
                   std::to_string(expected.capacity));
    return;
  }
  compare_written_source(label, expected, block);
  if (expected.copied_from == nullptr) {
    return;
  }
  if (!image_written(expected.copied_from)) {
    replay_problem(label + " holds a copy of an image the host never handed "
                           "over");
    return;
  }
  if (memcmp(block, expected.copied_from,
             static_cast<size_t>(expected.copied_bytes)) != 0) {
    replay_problem(label + " does not hold the image copied into it");
  }
}

void replay_compare_value(const char *name, int64_t actual, int64_t expected) {
  if (actual != expected) {
    replay_problem(std::string(name) + " is " + std::to_string(actual) +
                   ", expected " + std::to_string(expected));
  }
}

static void compare_state() {
  compare_buffer_block("source_buffer", model.source);
  compare_buffer_block("display_buffer", model.display);
  replay_compare_value("open device contexts", sim_open_dcs(), 0);
  replay_compare_value("live blocks", sim_live_blocks(),
                       model.platform.live_blocks);
  if (port->compare_inside != nullptr) {
    port->compare_inside(model);
  }
}

static void report_and_stop(int step, const Callback &call) {
  fprintf(stderr, "%s in %s: input %s, step %d, %s differs from the model:\n",
          port->variant->name, port->where, input_name, step,
          describe(call).c_str());
  for (const std::string &what : problems) {
    fprintf(stderr, "  %s\n", what.c_str());
  }
  fprintf(stderr, "expected calls:\n");
  for (const SimCall &entry : model.expected_calls) {
    fprintf(stderr, "  %s\n", call_line(entry).c_str());
  }
  fprintf(stderr, "made calls:\n");
  for (const SimCall &entry : sim_calls()) {
    fprintf(stderr, "  %s\n", call_line(entry).c_str());
  }
  port->stop();
}

static bool tracing() {
  static const bool on = getenv("FUZZ_TRACE") != nullptr;
  return on;
}

// The copies the model has the module make into its buffers during one
// top-level call, counted once they are done.
static void count_model_copies() {
  for (ModelBuffer *buffer : {&model.source, &model.display}) {
    if (buffer->copied_from != nullptr) {
      model_copied_bytes += buffer->copied_bytes;
    }
    buffer->copied_from = nullptr;
  }
}

static void run_top_level(int step, const Callback &call,
                          const Reentry &reentry) {
  under_way.step = step;
  under_way.change = nullptr;
  under_way.call = call;
  HostRecord before = host_record();
  int expected = model_top_level_call(&model, call, reentry);
  if (model_only) {
    count_model_copies();
    return;
  }
  set_host_record(before);
  sim_clear_calls();
  real_reentry = reentry;
  real_reentry.next = 0;
  real_reentry_results.clear();
  // Cleared before the call: the port reports what it checks on every
  // call, the nested ones included, while the call is under way.
  problems.clear();
  int actual = real_call(call);
  replay_compare_value("result", actual, expected);
  if (real_reentry_results != model.reentry_results) {
    replay_problem("the results of the calls back into the plug-in differ");
  }
  compare_calls();
  compare_state();
  if (tracing()) {
    fprintf(stderr, "step %d: %s -> %d, %zu calls\n", step,
            describe(call).c_str(), actual, sim_calls().size());
  }
  if (!problems.empty()) {
    report_and_stop(step, call);
  }
  // The host images may be replaced before the next call; what was copied
  // has been checked.
  model.source.copied_from = nullptr;
  model.display.copied_from = nullptr;
}

// --- world changes --------------------------------------------------------

static void change_frame(ByteReader *reader) {
  int32_t width = take_extent(reader);
  int32_t height = take_extent(reader);
  int32_t source_width = take_extent(reader);
  int32_t source_height = take_extent(reader);
  uint8_t flags = take_byte(reader);
  world.host.display_null = (flags & 0x01) != 0;
  world.pixels_null = (flags & 0x02) != 0;
  world.host.legacy_null = (flags & 0x04) != 0;
  world_set_frame(&world, width, height, source_width, source_height,
                  take_byte(reader));
}

static void change_answer(ByteReader *reader) {
  SimHost &host = world.host;
  switch (take_byte(reader) % 4) {
  case 0:
    host.edit_open = take_answer(reader);
    break;
  case 1:
    host.active = take_answer(reader);
    break;
  case 2:
    host.window_shown = take_answer(reader);
    break;
  default:
    host.frame = take_frame_number(reader);
    break;
  }
}

static void change_sys_info(ByteReader *reader) {
  world.host.fill_sys_info = take_byte(reader) % 8 != 0;
  world.host.frame_mem_width = take_extent(reader);
  world.host.frame_mem_height = take_extent(reader);
}

static void change_allocations(ByteReader *reader) {
  uint8_t choice = take_byte(reader);
  switch (choice % 3) {
  case 0: {
    int n = take_byte(reader) % 5;
    sim_fail_alloc_at(n);
    model_fail_alloc_at(&model, n);
    break;
  }
  default: {
    bool fail = choice % 3 == 1;
    sim_fail_all_allocs(fail);
    model_fail_all_allocs(&model, fail);
    break;
  }
  }
}

static void change_window(ByteReader *reader) {
  WindowSlot slot = static_cast<WindowSlot>(SLOT_OWN + take_byte(reader) % 3);
  WindowFacts facts;
  facts.client_width = take_extent(reader);
  facts.client_height = take_extent(reader);
  uint8_t flags = take_byte(reader);
  facts.visible = (flags & 0x01) == 0;
  facts.fail_client_rect = (flags & 0x06) == 0x06;
  world_set_window(&world, slot, facts);
}

static void change_filter_list(ByteReader *reader) {
  std::vector<FilterTable *> &list = world.host.filters;
  list.clear();
  int count = take_byte(reader) % (MAX_FILTER_RECORDS + 1);
  for (int i = 0; i < count; i++) {
    uint8_t kind = take_byte(reader) % 8;
    if (kind == 0) {
      list.push_back(nullptr);
      continue;
    }
    if (kind == 1) {
      list.push_back(&world.host.record);
      continue;
    }
    char text[16];
    size_t length = take_filter_name(reader, text, sizeof(text));
    world.names[i].reset(new char[length + 1]);
    memcpy(world.names[i].get(), text, length + 1);
    FilterTable &record = world.records[i];
    record = FilterTable();
    record.name_text = world.names[i].get();
    record.tool_window = world.windows[take_window_slot(reader)];
    list.push_back(&record);
  }
}

static void change_own_record(ByteReader *reader) {
  world.host.record.tool_window = world.windows[take_window_slot(reader)];
}

// --- one input ------------------------------------------------------------

static void start_run() {
  under_way = StepUnderWay();
  last_source_compared = ModelBuffer();
  under_way.change = "the start of the run";
  const FilterTable *table = port->fresh_module();
  world_reset(&world, table, port->variant->legacy);
  sim_set_failure_handler(platform_failure);
  for (int slot = SLOT_OWN; slot <= SLOT_SECOND_PARTNER; slot++) {
    sim_set_window_proc(world.windows[slot], partner_window_proc);
  }
  world.host.on_service = service_calls_back;
  model_reset(&model, port->variant, &world, HOST_IMAGE_LIMIT);
}

// One change of the call-back table, put among the calls back at the
// position the input names.
static void add_host_change(ByteReader *reader, Reentry *reentry) {
  Callback change;
  change.kind = CALL_HOST_CHANGE;
  change.change =
      HOST_CALLBACK_CASES[take_byte(reader) % HOST_CALLBACK_CASE_COUNT].change;
  size_t at = take_byte(reader) % (reentry->calls.size() + 1);
  reentry->calls.insert(reentry->calls.begin() + static_cast<long>(at), change);
}

// The count byte's top bit lets the host's services call back as well as
// the partners; the next bit adds one change of the host's among the calls
// back (a bit the count itself never reads).
static void call_step(ByteReader *reader, int step, bool with_reentry) {
  Callback call = take_callback(reader, world);
  Reentry reentry;
  if (with_reentry) {
    uint8_t count_byte = take_byte(reader);
    reentry.from_services = (count_byte & 0x80) != 0;
    int count = 1 + (count_byte & 0x3F) % MAX_REENTRY;
    for (int i = 0; i < count; i++) {
      reentry.calls.push_back(take_callback(reader, world));
    }
    if ((count_byte & 0x40) != 0) {
      add_host_change(reader, &reentry);
    }
  }
  run_top_level(step, call, reentry);
}

// What the steps that change the world change, by their choice 8 to 14.
static const char *const CHANGES[] = {"a new frame",
                                      "a new host answer",
                                      "new frame-memory sizes",
                                      "new allocation failures",
                                      "a window's new facts",
                                      "a new filter list",
                                      "a new own tool window"};

static void run_step(ByteReader *reader, int step) {
  uint8_t choice = take_byte(reader) % 16;
  under_way.step = step;
  under_way.change =
      choice >= 8 && choice <= 14 ? CHANGES[choice - 8] : nullptr;
  switch (choice) {
  case 8:
    change_frame(reader);
    return;
  case 9:
    change_answer(reader);
    return;
  case 10:
    change_sys_info(reader);
    return;
  case 11:
    change_allocations(reader);
    return;
  case 12:
    change_window(reader);
    return;
  case 13:
    change_filter_list(reader);
    return;
  case 14:
    change_own_record(reader);
    return;
  case 15:
    call_step(reader, step, true);
    return;
  default:
    call_step(reader, step, false);
    return;
  }
}

// Plays the input's steps and on_exit, then leaves nothing behind.
static void play(const uint8_t *data, size_t size) {
  start_run();
  ByteReader reader = {data, size, 0};
  for (int step = 0; step < MAX_STEPS && !reader_done(reader); step++) {
    run_step(&reader, step);
  }
  // The host unloads the module: on_exit, then nothing may be left.
  Callback exit_call;
  exit_call.kind = CALL_EXIT;
  run_top_level(MAX_STEPS, exit_call, Reentry());
  // Leave nothing behind: each input frees what it allocated, which keeps
  // a fuzzer from suspecting leaks.
  world_clear(&world);
  model = Model();
  real_reentry = Reentry();
  real_reentry_results = std::vector<int>();
  problems = std::vector<std::string>();
}

void replay_input(const ModulePort &module_port, const uint8_t *data,
                  size_t size, const char *name) {
  port = &module_port;
  input_name = name != nullptr ? name : "?";
  play(data, size);
}

uint64_t replay_model_copies(const ModulePort &module_port, const uint8_t *data,
                             size_t size, const char *name) {
  port = &module_port;
  input_name = name != nullptr ? name : "?";
  model_only = true;
  model_copied_bytes = 0;
  play(data, size);
  model_only = false;
  return model_copied_bytes;
}
