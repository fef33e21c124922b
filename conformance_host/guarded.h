// Host memory that ends exactly at an inaccessible page, so that any read
// past its end faults at once, and the handler that reports such faults.
#pragma once

#include <stddef.h>
#include <stdint.h>

// size bytes whose last byte lies just before a PAGE_NOACCESS page; for a
// size of 0 the pointer is the first byte of that page.
unsigned char *guarded_alloc(size_t size);
void guarded_free(void *data);

// Reports a read past a guarded block, or any fault in module code, as a
// failure of the running check and ends the run.
void install_fault_handler();

// Address range of a module under test, so faults inside it are reported.
void watch_module_range(uintptr_t start, uintptr_t end);
void unwatch_module_range(uintptr_t start);
