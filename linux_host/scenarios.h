// The host's play, in the order a host would go through it.
#pragma once

#include <stdint.h>

#include "host.h"
#include "pe_image.h"

// Loading: the entry point with DLL_PROCESS_ATTACH, GetFilterTable and the
// table it returns. Returns the table's address.
const uint32_t *attach_module(const PeImage &image);

// on_init and the first MSG_RESET, which allocates the two buffers.
void start_module();

// Every worked layout drawn from a frame, with its pixels.
void check_worked_layouts();

// Pointer messages over the drawn display image, and what reaches the
// partners.
void check_pointer_sends();

// MSG_RELEASE, a press over the emptied view, on_exit.
void stop_module();

// The faults the module's own frames handled: exactly one illegal
// instruction at probe_rva where the system refuses SSE (probe_rva not 0),
// none otherwise.
void check_handled_faults(const PeImage &image, uint32_t probe_rva);
