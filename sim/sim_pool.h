// The memory behind the simulated platform's blocks and the simulated
// host's images: one reserved region whose pages are kept from piece to
// piece, so that natively handing out megabytes costs no page faults, no
// mapping and no unmapping. Everything in the region that is not handed
// out is poisoned, and every piece lies between 64 KiB of poison on each
// side: a read or write past a live piece, of a piece given back or of an
// earlier frame's image stops the run (natively at the first byte, under
// AddressSanitizer; on Windows once it leaves the page the piece ends on,
// as pages are committed only under pieces: see pool_region.h). A piece given back is not handed
// out again until half the region has been handed out since, or the
// platform starts afresh.
#pragma once

#include <stdint.h>

// A piece of exactly bytes (0 allowed) at an address no live piece shares,
// aligned to 64 bytes. Zeroed when zeroed is set, else holding whatever
// the region held. Pieces too large for the region come from the heap.
unsigned char *sim_pool_take(uint64_t bytes, bool zeroed);

// Gives back a piece sim_pool_take handed out; null is ignored.
void sim_pool_give_back(unsigned char *piece);

// Looks for room from the start of the region again: a fresh platform
// holds no pointer into what went before, and reusing the same few
// megabytes for each fuzz input keeps them in the processor's caches.
void sim_pool_rewind();

// Asks for the region at address (a hint, as the system may place it
// elsewhere) when it is first reserved: a 32-bit loader puts it above
// 2 GB, where a host may hand out memory too. Returns where the region
// is, or null when it cannot be reserved.
unsigned char *sim_pool_reserve_at(uintptr_t address);
