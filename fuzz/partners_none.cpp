// The module without pointer forwarding has no partner handles at all.
#include "variant.h"

void fuzz_reset_partners() {}

bool fuzz_read_partners(HWND * /*vantiq_window*/, HWND * /*orrelin_window*/) {
  return false;
}
