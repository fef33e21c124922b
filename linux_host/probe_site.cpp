// The probe's SSE instruction. The probe is, byte for byte:
//   68 h h h h            push offset of its handler
//   64 ff 35 00 00 00 00  push dword fs:[0]
//   64 89 25 00 00 00 00  mov fs:[0], esp
//   b8 01 00 00 00        mov eax, 1
//   0f 28 c0              movaps xmm0, xmm0   <- faults where SSE is refused
#include "probe_site.h"

#include <stdio.h>
#include <string.h>

#include "checks.h"

static const char PROBE_SYMBOL[] = "gated_sse_probe";
static const int ANY = -1;
static const int PROBE_SHAPE[] = {0x68, ANY,  ANY,  ANY,  ANY,  0x64, 0xff,
                                  0x35, 0x00, 0x00, 0x00, 0x00, 0x64, 0x89,
                                  0x25, 0x00, 0x00, 0x00, 0x00, 0xb8, 0x01,
                                  0x00, 0x00, 0x00, 0x0f, 0x28, 0xc0};
static const uint32_t SHAPE_BYTES = sizeof PROBE_SHAPE / sizeof PROBE_SHAPE[0];
static const uint32_t SSE_OFFSET = 24;

// The address the linker map gives symbol: a line "0xADDRESS symbol", the
// name with or without the underscore the C convention puts before it.
static bool map_address(const char *map_path, const char *symbol,
                        uint32_t *address) {
  FILE *map = fopen(map_path, "r");
  if (map == nullptr) {
    return false;
  }
  char line[512];
  bool found = false;
  while (!found && fgets(line, sizeof line, map) != nullptr) {
    unsigned long value = 0;
    char name[256];
    if (sscanf(line, " 0x%lx %255s", &value, name) == 2 &&
        (strcmp(name, symbol) == 0 ||
         (name[0] == '_' && strcmp(name + 1, symbol) == 0))) {
      *address = static_cast<uint32_t>(value);
      found = true;
    }
  }
  fclose(map);
  return found;
}

static bool has_probe_shape(const unsigned char *bytes) {
  for (uint32_t i = 0; i < SHAPE_BYTES; i++) {
    if (PROBE_SHAPE[i] != ANY && PROBE_SHAPE[i] != bytes[i]) {
      return false;
    }
  }
  return true;
}

static std::string hex_bytes(const unsigned char *bytes, uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; i++) {
    text += format(i == 0 ? "%02x" : " %02x", bytes[i]);
  }
  return text;
}

bool find_probe(const char *map_path, const PeImage &image, uint32_t *probe_rva,
                std::string *error) {
  uint32_t address = 0;
  if (!map_address(map_path, PROBE_SYMBOL, &address)) {
    *error = format("%s names no %s", map_path, PROBE_SYMBOL);
    return false;
  }
  uint32_t rva = address - image.preferred_base;
  if (!rva_in_image(image, rva, SHAPE_BYTES)) {
    *error =
        format("%s at 0x%x lies outside the module", PROBE_SYMBOL, address);
    return false;
  }
  const unsigned char *probe = image.base + rva;
  if (!has_probe_shape(probe)) {
    *error = format("%s at +0x%x is not the expected routine: %s", PROBE_SYMBOL,
                    rva, hex_bytes(probe, SHAPE_BYTES).c_str());
    return false;
  }
  *probe_rva = rva + SSE_OFFSET;
  printf("probe: its SSE instruction is at +0x%x\n", *probe_rva);
  return true;
}
