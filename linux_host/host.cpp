// The host's records and services as the modules rely on them.
#include "host.h"

#include <string.h>

#include "call_log.h"
#include "checks.h"
#include "exceptions.h"
#include "hostile_call.h"
#include "image_reduction.h"
#include "win32_imports.h"

// The one host state all the services and callbacks read. start_host fills it before any callback,
// and process_frame replaces its images and frame record on each new frame.
HostState host;

// Indexes of 32-bit words in the module's table and in each filter record. start_host reads the
// callbacks from words 12, 13, 14 and 16, and sets the name, services and tool window words in its
// own copy.
static const uint32_t WORD_NAME = 3;
static const uint32_t WORD_ON_PROCESS = 12;
static const uint32_t WORD_ON_INIT = 13;
static const uint32_t WORD_ON_EXIT = 14;
static const uint32_t WORD_ON_WINDOW_MESSAGE = 16;
static const uint32_t WORD_SERVICES = 24;
static const uint32_t WORD_TOOL_WINDOW = 25;
// These are byte offsets, not word indexes: query_sys_info writes at info+44 and info+48, so info
// must hold at least 52 bytes.
static const uint32_t SYS_INFO_MEM_WIDTH = 44;
static const uint32_t SYS_INFO_MEM_HEIGHT = 48;

// The host's filter list: our own filter, both partners, a near miss of the
// first partner's name and a second record with that name, which must win.
static const char OWN_NAME[] = "Duoscope";
static const char VANTIQ_NAME[] = "Vantiq(\x89\xfc";
static const char ORRELIN_NAME[] = "Orrelin\x89\xfc";
static const char NEAR_MISS_NAME[] = "Vantiq(\x89\xfc)";
// Four records of 35 words each, the same size as the own record. filter_list holds the own
// record, these four, and then a null entry that ends the list.
static uint32_t other_records[4][35];
static uint32_t *filter_list[6];

// Hands back the host's own source bytes rather than copying them. The frame argument is only
// logged.
static uint32_t legacy_frame_image(uint32_t edit, int32_t frame) {
  log_call("host.legacy_frame_image", {edit, static_cast<uint32_t>(frame)});
  return address_of(host.source.bytes.data());
}

static int32_t edit_is_open(uint32_t edit) {
  log_call("host.edit_is_open", {edit});
  return host.edit_open;
}

static int32_t current_frame(uint32_t edit) {
  log_call("host.current_frame", {edit});
  return host.frame;
}

static int32_t filter_window_shown(uint32_t filter) {
  log_call("host.filter_window_shown", {filter});
  return host.window_shown;
}

static int32_t active_query(uint32_t edit) {
  log_call("host.active_query", {edit});
  return host.active;
}

static int32_t query_sys_info(uint32_t edit, unsigned char *info) {
  log_call("host.query_sys_info", {edit, address_of(info)});
  // Only these two 4-byte fields are written. The rest of info stays as the module left it.
  memcpy(info + SYS_INFO_MEM_WIDTH, &host.frame_mem_width, 4);
  memcpy(info + SYS_INFO_MEM_HEIGHT, &host.frame_mem_height, 4);
  return 1;
}

static uint32_t filter_at(int32_t index) {
  log_call("host.filter_at", {static_cast<uint32_t>(index)});
  // Index 5 is in range but answers 0, because that entry is the null end of the list. Negative
  // indexes and indexes of 6 or more also answer 0.
  if (index < 0 || index >= 6) {
    return 0;
  }
  return address_of(filter_list[index]);
}

static uint32_t display_image(uint32_t edit, int32_t selector) {
  log_call("host.display_image", {edit, static_cast<uint32_t>(selector)});
  // The selector is only logged. The answer is always the display image made by the last
  // process_frame.
  return address_of(host.display.bytes.data());
}

// Writes only into a block the module holds, and only as much as it holds.
static int32_t source_image(uint32_t edit, int32_t frame,
                            unsigned char *destination, int32_t selector) {
  log_call("host.source_image",
           {edit, static_cast<uint32_t>(frame), address_of(destination),
            static_cast<uint32_t>(selector)});
  uint32_t count = host.source.byte_count();
  // The whole source is copied or nothing is. For example, a 6912-byte source offered a 4096-byte
  // block leaves the block untouched, and the service still answers 1.
  if (count <= allocation_size(address_of(destination))) {
    memcpy(destination, host.source.bytes.data(), count);
  }
  return 1;
}

template <typename Function>
static void set_service(uint32_t slot, Function function) {
  // The function's address is narrowed to a 32-bit word and stored in host.services at slot.
  host.services[slot] = address_of(reinterpret_cast<void *>(function));
}

static void fill_services() {
  // Every slot is cleared first, so any slot not set below holds 0 when the module reads it.
  memset(host.services, 0, sizeof host.services);
  set_service(2, legacy_frame_image);
  set_service(4, edit_is_open);
  set_service(6, current_frame);
  set_service(22, filter_window_shown);
  set_service(25, active_query);
  set_service(40, query_sys_info);
  set_service(41, filter_at);
  set_service(47, display_image);
  set_service(48, source_image);
}

static void fill_record(uint32_t *record, const char *name, uint32_t window) {
  // Each record starts all zero, and only its name and tool window words are set.
  memset(record, 0, 35 * sizeof(uint32_t));
  record[WORD_NAME] = address_of(name);
  record[WORD_TOOL_WINDOW] = window;
}

static void fill_filter_list() {
  fill_record(other_records[0], VANTIQ_NAME, 0x0000A201u);
  fill_record(other_records[1], ORRELIN_NAME, ORRELIN_WINDOW);
  fill_record(other_records[2], NEAR_MISS_NAME, 0x0000A203u);
  // Of the two records named the same, the one at index 3 carries the window the module must use.
  // A search that stops at the first match finds 0x0000A201 instead.
  fill_record(other_records[3], VANTIQ_NAME, VANTIQ_WINDOW);
  filter_list[0] = host.own_record;
  for (int i = 0; i < 4; i++) {
    filter_list[i + 1] = other_records[i];
  }
  filter_list[5] = nullptr;
}

void start_host(HostVersion version, const uint32_t *table,
                const RunPlan &plan) {
  host.version = version;
  host.image_divisor = plan.image_divisor;
  host.callbacks =
      Callbacks{table[WORD_ON_PROCESS], table[WORD_ON_INIT],
                table[WORD_ON_EXIT], table[WORD_ON_WINDOW_MESSAGE]};
  // The host keeps a record of the table's layout with its own words set.
  memcpy(host.own_record, table, sizeof host.own_record);
  host.own_record[WORD_NAME] = address_of(OWN_NAME);
  host.own_record[WORD_SERVICES] = address_of(host.services);
  host.own_record[WORD_TOOL_WINDOW] = OWN_WINDOW;
  fill_services();
  fill_filter_list();
  host.edit_open = 1;
  host.active = 1;
  host.window_shown = 1;
  // The frame starts at 100, so the first process_frame makes it 101 and seeds the source and
  // display images with 202 and 203.
  host.frame = 100;
  host.frame_mem_width = 720;
  host.frame_mem_height = 480;
}

uint32_t call_callback(const std::string &phase, uint32_t callback,
                       std::initializer_list<uint32_t> args) {
  // The phase is set before the call so that a fault reports it. The log is cleared so that
  // calls_named afterwards sees only this callback's calls.
  set_fault_phase(phase);
  clear_calls();
  std::vector<uint32_t> words(args);
  next_hostile_mxcsr();
  uint32_t result = hostile_call(pointer_at<const void>(callback), words.data(),
                                 static_cast<uint32_t>(words.size()));
  // Checked first, so that a call not stepped to its return ends the run before the state
  // comparisons below.
  require_call_stepped_to_its_return();
  std::string x87 = x87_state_changes();
  std::string mxcsr = mxcsr_changes();
  std::string registers = register_changes(0);
  std::string chain = exception_chain_changes();
  check(x87.empty(), phase + ": x87 state kept", x87);
  check(mxcsr.empty(), phase + ": MXCSR kept", mxcsr);
  check(registers.empty(), phase + ": stack and registers kept", registers);
  check(chain.empty(), phase + ": exception chain kept", chain);
  return result;
}

uint32_t send_window_message(const std::string &phase, uint32_t message,
                             uint32_t wparam, uint32_t lparam) {
  // The arguments are the own window, the message, wparam, lparam, the edit handle and the address
  // of the own record.
  return call_callback(phase, host.callbacks.on_window_message,
                       {OWN_WINDOW, message, wparam, lparam, EDIT_HANDLE,
                        address_of(host.own_record)});
}

// Bytes that differ from their neighbours and from image to image, so that
// a shifted, truncated or swapped copy shows.
static HostImage make_image(int32_t width, int32_t height, uint32_t seed) {
  HostImage image{width, height, {}};
  uint32_t count = image.byte_count();
  // A buffer of fewer than 16 bytes is padded to 16. An empty image still gets a buffer, so data()
  // points at real bytes.
  image.bytes.resize(count < 16 ? 16 : count);
  uint32_t x = seed * 2654435761u + 1;
  for (unsigned char &byte : image.bytes) {
    // A 32-bit xorshift step. Only the top byte of each state is kept, so neighbouring bytes
    // differ.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<unsigned char>(x >> 24);
  }
  return image;
}

static void fill_frame_info(int32_t width, int32_t height) {
  // Words 3 and 4 hold the display size, 9 and 10 the source size, 14 the display bytes and 15 the
  // edit handle. Every other word is 0.
  memset(host.frame_info, 0, sizeof host.frame_info);
  host.frame_info[3] = static_cast<uint32_t>(width);
  host.frame_info[4] = static_cast<uint32_t>(height);
  host.frame_info[9] = static_cast<uint32_t>(host.source.width);
  host.frame_info[10] = static_cast<uint32_t>(host.source.height);
  host.frame_info[14] = address_of(host.display.bytes.data());
  host.frame_info[15] = EDIT_HANDLE;
}

uint32_t process_frame(const std::string &phase, int32_t source_width,
                       int32_t source_height, int32_t width, int32_t height) {
  // Incremented before the images are made, so each new frame gets fresh seeds. The source always
  // gets an even seed and the display an odd one, so the two images never share one.
  host.frame++;
  ImageSize source =
      reduced_image(source_width, source_height, host.image_divisor);
  ImageSize display = reduced_image(width, height, host.image_divisor);
  host.source = make_image(source.width, source.height, 2 * host.frame);
  host.display = make_image(display.width, display.height, 2 * host.frame + 1);
  fill_frame_info(display.width, display.height);
  return process_same_frame(phase);
}

uint32_t process_same_frame(const std::string &phase) {
  // Leaves the frame number, images and frame record as they are, so the module sees the same
  // frame again.
  return call_callback(
      phase, host.callbacks.on_process,
      {address_of(host.own_record), address_of(host.frame_info)});
}
