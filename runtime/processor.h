// What the processor reports about itself through CPUID, as far as the block
// copy chooses by it.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct CpuidRegisters {
  uint32_t eax, ebx, ecx, edx;
};

// Answers one CPUID query; the real processor's, or a table in tests.
typedef CpuidRegisters (*CpuidQuery)(uint32_t leaf, uint32_t subleaf);

struct ProcessorFacts {
  char vendor[13]; // "GenuineIntel", "AuthenticAMD", ...; NUL-terminated
  uint32_t family; // with the extended family folded in
  uint32_t model;  // with the extended model folded in
  bool sse2;
  bool erms; // enhanced rep movsb/stosb
  bool fsrm; // fast short rep movsb
  // Bytes of the largest cache reported, 0 when the processor names none.
  size_t last_level_cache;
};

// Asks the processor through CPUID itself.
CpuidRegisters processor_cpuid(uint32_t leaf, uint32_t subleaf);

ProcessorFacts read_processor(CpuidQuery query);
