// Proves that a Wine prefix can run our 32-bit programs: it starts only if
// the prefix supplies USER32 and GDI32, and it uses each of them once.
#include <stdio.h>

#include "win32.h"

int main() {
  // A missing or broken system DLL stops the loader before main runs; a
  // half-made prefix can also load a DLL whose calls then fail.
  HGDIOBJ brush = GetStockObject(BLACK_BRUSH);
  int menu_height = GetSystemMetrics(SM_CYMENU);
  if (brush == nullptr || menu_height <= 0) {
    printf("prefix check: USER32 or GDI32 does not work (brush %p, menu "
           "height %d)\n",
           brush, menu_height);
    return 1;
  }
  printf("prefix check: USER32 and GDI32 work\n");
  return 0;
}
