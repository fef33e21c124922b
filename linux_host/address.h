// Module and host addresses are 32-bit words on both sides of every call.
#pragma once

#include <stdint.h>

inline uint32_t address_of(const void *pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// The word the module handed over, taken as the address it is.
template <typename T> T *pointer_at(uint32_t address) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<T *>(static_cast<uintptr_t>(address));
}
