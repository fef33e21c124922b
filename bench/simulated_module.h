// One Tandemis module at work inside the simulated host, at one frame size,
// kept between benchmarks so that every measurement of a size uses the same
// buffers.
#pragma once

#include <benchmark/benchmark.h>
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "runtime/block_copy.h"
#include "sim/sim_host.h"

struct FrameSize {
  int32_t width;
  int32_t height;
};

// The sizes every per-frame figure is measured at.
extern const FrameSize FRAME_SIZES[3];

struct BenchModule {
  FrameSize size;
  HWND window;
  SimHost host;
  size_t image_bytes;
  // The displayed image once more, placed so that display_buffer lies 16
  // bytes past it within a page: the worst placement for streaming stores.
  std::vector<unsigned char> near_source_storage;
  const unsigned char *near_source;
};

// The frame every benchmark of a frame already fetched shows.
static const int32_t FIRST_FRAME = 1;

// The frame number on_process sees at the call-th call when every call is
// a new frame: two numbers in turn, both prepared by the host.
int32_t alternate_frame(uint64_t call);

// The module with both buffers allocated for size and a frame of that size
// (source and display alike) described by the host; set up anew only when
// the size changes. Drawing is off.
BenchModule &bench_module(FrameSize size);

// Keeps every block of a frame's size in its own mapping, page aligned plus
// the allocator's header, whatever was freed before: the placement of the
// buffers relative to each other is then the same in every run.
void fix_allocator_placement();

// Sends MSG_RESET, as the host does when the video changes: the next
// on_process fetches the source anew. The copy benchmarks write into the
// buffers behind the plug-in's back; this makes it forget what they hold.
void reset_capture(BenchModule &module);

// Calls on_process with the host reporting frame as the current one.
void process_frame(BenchModule &module, int32_t frame);

// Clears both buffers, has on_process capture frame afresh and marks the
// benchmark failed unless both headers describe the frame's size and both
// buffers hold its images.
void check_capture(benchmark::State &state, BenchModule &module, int32_t frame);

// Clears destination, copies once more and marks the benchmark failed
// unless destination then holds count bytes of source.
void check_copy(benchmark::State &state, CopyRoutine copy,
                unsigned char *destination, const unsigned char *source,
                size_t count);

// The simulated platform logs every call; this empties the log every eight
// calls. Its cost is part of the measurement, but a log left to grow for
// hundreds of frames costs another 2 us a frame in cache misses, which is
// the simulation's doing and not the plug-in's.
void trim_call_log(uint64_t iteration);

// "640x480"
std::string size_name(FrameSize size);
