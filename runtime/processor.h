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

// Family and model, with the extended fields folded in. The copy does not
// choose by them, so they are not among the facts the modules read; the
// benchmark names the processor it timed with them.
struct ProcessorSignature {
  uint32_t family;
  uint32_t model;
};

ProcessorSignature read_signature(CpuidQuery query);

// The facts of the processor at hand: read through CPUID where it has the
// instruction, all unknown where it has not.
ProcessorFacts read_this_processor();

// Given by the platform. The modules test whether the EFLAGS ID bit can be
// changed, which is how a processor says it has CPUID (a Pentium has it, a
// 486 may not); the simulated platform lets tests answer either way.
bool processor_has_cpuid();

// Given by the platform. Whether the running system lets SSE instructions
// run: the modules run one SSE instruction and learn only whether it
// faulted. Windows 95 and NT 4.0 never enable SSE, and there every SSE
// instruction faults even on a processor that reports SSE2. Ask only where
// CPUID reports SSE2. The simulated platform lets tests answer either way.
bool os_enables_sse();
