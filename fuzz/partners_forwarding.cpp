// Access to the partner handles of the modules that forward the pointer.
#include "core/pointer.h"
#include "variant.h"

void fuzz_reset_partners() { partners = Partners{nullptr, nullptr}; }

bool fuzz_read_partners(HWND *vantiq_window, HWND *orrelin_window) {
  *vantiq_window = partners.vantiq_window;
  *orrelin_window = partners.orrelin_window;
  return true;
}
