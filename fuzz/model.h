// A small executable model of the plug-in's contract with its host and the
// platform, written apart from the code under test. For each call from the
// host it predicts the result, every call the plug-in makes to the host and
// the platform (with its arguments), and the state left behind.
#pragma once

#include <stdint.h>
#include <vector>

#include "callback.h"
#include "world.h"

// What sets the three modules apart, as far as the contract goes.
struct VariantFacts {
  const char *name;
  // Legacy capture from pointers, fixed-capacity buffers, legacy dispatch.
  bool legacy;
  // The three pointer rows and the partner lookup in on_init.
  bool forwarding;
};

struct ModelBuffer {
  bool present = false;
  int64_t id = 0;
  uint32_t capacity = 0;
  // The host image last copied into the buffer and how many bytes; null
  // when nothing checkable was copied since the buffer was allocated.
  const unsigned char *copied_from = nullptr;
  uint64_t copied_bytes = 0;
  // A source the host wrote into the buffer itself: the frame whose source
  // image it wrote, and how many bytes, from the front.
  bool holds_source = false;
  int32_t source_frame = 0;
  uint64_t source_bytes = 0;
};

struct ModelHeldBlock {
  int64_t id = 0;
  bool released = false;
};

// An image header: all zero until described, then a 24-bit bottom-up
// header of width x height.
struct ModelHeader {
  bool described = false;
  int32_t width = 0;
  int32_t height = 0;
};

struct ModelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The simulated platform's own bookkeeping that shows in its call log.
struct ModelPlatform {
  int64_t next_dc_id = 101;
  int64_t next_block_id = 1001;
  int alloc_countdown = 0;
  bool fail_all_allocs = false;
  uint64_t alloc_limit = 0;
  int live_blocks = 0;
};

struct Model {
  const VariantFacts *variant = nullptr;
  const World *world = nullptr;
  ModelPlatform platform;
  ModelBuffer source;
  ModelBuffer display;
  ModelHeader source_header;
  ModelHeader display_header;
  int32_t last_frame = -1;
  int edit_open = 0;
  HWND own_window = nullptr;
  ModelRect view_area;
  // Counts every allocation and release: a source fetch counts only if
  // the pair did not change while the host had control.
  uint64_t buffer_generation = 0;
  // The blocks handed to source_image calls still under way, innermost
  // last, and whether each was released meanwhile: such a block is freed
  // only when the outermost call holding it returns.
  std::vector<ModelHeldBlock> held;
  HWND vantiq_window = nullptr;
  HWND orrelin_window = nullptr;
  // Filled while one top-level call is modelled.
  std::vector<SimCall> expected_calls;
  std::vector<int> reentry_results;
  Reentry reentry;
};

void model_reset(Model *model, const VariantFacts *variant, const World *world,
                 uint64_t alloc_limit);

// Models one top-level call with the calls back into the plug-in taken
// from reentry; returns the expected result.
int model_top_level_call(Model *model, const Callback &call,
                         const Reentry &reentry);

// Mirrors the failure settings given to the platform.
void model_fail_alloc_at(Model *model, int n);
void model_fail_all_allocs(Model *model, bool fail);

// The log id the platform gives an edit handle.
int64_t model_edit_id(EditHandle edit);

// The bytes of a header the model expects for a described image.
BITMAPINFO model_header_bytes(const ModelHeader &header);

// Makes one change of the call-back table to the world, as the host does
// from inside a service, and returns the notifications it sends; the fuzz
// target defines it, so that the world can be set back before the module
// meets the same change.
std::vector<Callback> fuzz_change_host(HostCallbackChange change);

// Names the module and the step of the input under way on stderr; the fuzz
// target defines it, the model calls it before it gives up on an input.
void fuzz_name_the_failure();
