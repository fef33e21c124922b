// ensure_buffers for the legacy hosts: a fixed capacity, no host query.
#include "core/buffers.h"
#include "legacy.h"

void ensure_buffers(FilterTable * /*filter*/) {
  allocate_missing_buffers(LEGACY_BUFFER_BYTES);
}
