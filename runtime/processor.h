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

// Asks the processor through CPUID itself; only where
// processor_has_cpuid() said it answers.
CpuidRegisters processor_cpuid(uint32_t leaf, uint32_t subleaf);

// The answers of a processor without CPUID: nothing, so every fact read
// from them stays unknown.
CpuidRegisters no_cpuid(uint32_t leaf, uint32_t subleaf);

ProcessorFacts read_processor(CpuidQuery query);

// The facts of the processor at hand: read through CPUID where it has the
// instruction, all unknown where it has not.
ProcessorFacts read_this_processor();

// Given by the platform. The modules test whether the EFLAGS ID bit can be
// changed, which is how a processor says it has CPUID (a Pentium has it, a
// 486 may not); the simulated platform lets tests answer either way.
bool processor_has_cpuid();

// Given by the platform. Whether the running system saves the SSE
// registers on task switches and so lets SSE instructions run: Windows 95
// and NT 4.0 never do, and there any SSE instruction faults even on a
// processor that reports SSE2. The modules find out by running one; the
// simulated platform lets tests answer either way.
bool os_enables_sse();
