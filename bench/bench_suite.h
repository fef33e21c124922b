// The benchmark groups, registered in main in a fixed order.
#pragma once

#include <stdint.h>

void register_module_benchmarks();
void register_pair_benchmarks();
void register_copy_benchmarks();
void register_geometry_benchmarks();

// The frame every benchmark of a frame already fetched shows.
static const int32_t FIRST_FRAME = 1;

// The frame number on_process sees at the call-th call when every call is
// a new frame: two numbers in turn.
int32_t alternate_frame(uint64_t call);
