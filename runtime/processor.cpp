// Reads vendor, SSE2, string-move features and cache sizes from CPUID
// answers, and apart from them family and model.
#include "processor.h"

#include <cpuid.h>

static const uint32_t LEAF_VENDOR = 0;
static const uint32_t LEAF_FEATURES = 1;
static const uint32_t LEAF_INTEL_CACHES = 4;
static const uint32_t LEAF_EXTENDED_FEATURES = 7;
static const uint32_t LEAF_EXTENDED_MAX = 0x80000000u;
static const uint32_t LEAF_AMD_FEATURES = 0x80000001u;
static const uint32_t LEAF_AMD_L2_L3 = 0x80000006u;
static const uint32_t LEAF_AMD_CACHES = 0x8000001Du;

static const uint32_t SSE2_BIT = 1u << 26;         // leaf 1, edx
static const uint32_t ERMS_BIT = 1u << 9;          // leaf 7.0, ebx
static const uint32_t FSRM_BIT = 1u << 4;          // leaf 7.0, edx
static const uint32_t TOPOLOGY_EXT_BIT = 1u << 22; // 0x80000001, ecx

// Deterministic cache leaves list at most this many levels and kinds; the
// bound keeps a processor that never ends the list from looping forever.
static const uint32_t MAX_CACHE_SUBLEAVES = 16;
static const uint32_t CACHE_TYPE_NONE = 0;

// Plain integer instructions only: this runs before anything is known of
// the processor. A leaf above the highest one its range reports reads as
// nothing rather than as whatever the processor repeats for it.
CpuidRegisters processor_cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegisters r = {0, 0, 0, 0};
  uint32_t range = leaf & LEAF_EXTENDED_MAX;
  __cpuid_count(range, 0, r.eax, r.ebx, r.ecx, r.edx);
  if (r.eax < leaf) {
    return {0, 0, 0, 0};
  }
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

CpuidRegisters no_cpuid(uint32_t /*leaf*/, uint32_t /*subleaf*/) {
  return {0, 0, 0, 0};
}

ProcessorFacts read_this_processor() {
  return read_processor(processor_has_cpuid() ? processor_cpuid : no_cpuid);
}

static uint32_t bits(uint32_t value, unsigned low, unsigned count) {
  return (value >> low) & ((1u << count) - 1);
}

static void copy_vendor(char *vendor, const CpuidRegisters &r) {
  const uint32_t words[3] = {r.ebx, r.edx, r.ecx};
  for (int i = 0; i < 12; i++) {
    vendor[i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
  }
  vendor[12] = '\0';
}

static bool vendor_is(const ProcessorFacts &facts, const char *name) {
  for (int i = 0; i < 13; i++) {
    if (facts.vendor[i] != name[i]) {
      return false;
    }
  }
  return true;
}

ProcessorSignature read_signature(CpuidQuery query) {
  if (query(LEAF_VENDOR, 0).eax < LEAF_FEATURES) {
    return {0, 0};
  }
  uint32_t signature = query(LEAF_FEATURES, 0).eax;
  uint32_t family = bits(signature, 8, 4);
  uint32_t model = bits(signature, 4, 4);
  if (family == 0xF) {
    family += bits(signature, 20, 8);
  }
  if (family == 6 || family >= 0xF) {
    model += bits(signature, 16, 4) << 4;
  }
  return {family, model};
}

// a * b, or SIZE_MAX where the product does not fit: a virtual machine may
// report nonsense in the cache leaves, and on i686, where size_t has 32
// bits, a wrapped product would read as some small cache.
static size_t saturating_product(size_t a, size_t b) {
  size_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? SIZE_MAX : product;
}

// A field stored less one, as the cache leaves store their counts.
static size_t stored_less_one(uint32_t field) {
  size_t value = 0;
  return __builtin_add_overflow(size_t{field}, size_t{1}, &value) ? SIZE_MAX
                                                                  : value;
}

// Intel's leaf 4 and AMD's leaf 0x8000001D share one layout: ways,
// partitions, line size and sets, each stored less one.
static size_t largest_listed_cache(CpuidQuery query, uint32_t leaf) {
  size_t largest = 0;
  for (uint32_t index = 0; index < MAX_CACHE_SUBLEAVES; index++) {
    CpuidRegisters r = query(leaf, index);
    if (bits(r.eax, 0, 5) == CACHE_TYPE_NONE) {
      break;
    }
    size_t set_bytes = saturating_product(stored_less_one(bits(r.ebx, 22, 10)),
                                          stored_less_one(bits(r.ebx, 12, 10)));
    set_bytes =
        saturating_product(set_bytes, stored_less_one(bits(r.ebx, 0, 12)));
    size_t bytes = saturating_product(set_bytes, stored_less_one(r.ecx));
    if (bytes > largest) {
      largest = bytes;
    }
  }
  return largest;
}

// The older AMD leaf: L2 in KiB in ecx, L3 in units of 512 KiB in edx.
static size_t amd_l2_or_l3(CpuidQuery query) {
  CpuidRegisters r = query(LEAF_AMD_L2_L3, 0);
  size_t l3 = saturating_product(bits(r.edx, 18, 14), size_t{512} * 1024);
  size_t l2 = size_t{bits(r.ecx, 16, 16)} * 1024;
  return l3 != 0 ? l3 : l2;
}

static size_t amd_last_level_cache(CpuidQuery query, uint32_t extended_max) {
  if (extended_max >= LEAF_AMD_CACHES &&
      (query(LEAF_AMD_FEATURES, 0).ecx & TOPOLOGY_EXT_BIT) != 0) {
    // Some virtual machines announce the leaf and leave it empty.
    size_t listed = largest_listed_cache(query, LEAF_AMD_CACHES);
    if (listed != 0) {
      return listed;
    }
  }
  return extended_max >= LEAF_AMD_L2_L3 ? amd_l2_or_l3(query) : 0;
}

static size_t last_level_cache(CpuidQuery query, const ProcessorFacts &facts,
                               uint32_t max_leaf) {
  if (vendor_is(facts, "GenuineIntel")) {
    return max_leaf >= LEAF_INTEL_CACHES
               ? largest_listed_cache(query, LEAF_INTEL_CACHES)
               : 0;
  }
  if (vendor_is(facts, "AuthenticAMD") || vendor_is(facts, "HygonGenuine")) {
    return amd_last_level_cache(query, query(LEAF_EXTENDED_MAX, 0).eax);
  }
  return 0;
}

ProcessorFacts read_processor(CpuidQuery query) {
  ProcessorFacts facts = {};
  CpuidRegisters vendor = query(LEAF_VENDOR, 0);
  uint32_t max_leaf = vendor.eax;
  copy_vendor(facts.vendor, vendor);
  if (max_leaf >= LEAF_FEATURES) {
    CpuidRegisters features = query(LEAF_FEATURES, 0);
    facts.sse2 = (features.edx & SSE2_BIT) != 0;
  }
  if (max_leaf >= LEAF_EXTENDED_FEATURES) {
    CpuidRegisters extended = query(LEAF_EXTENDED_FEATURES, 0);
    facts.erms = (extended.ebx & ERMS_BIT) != 0;
    facts.fsrm = (extended.edx & FSRM_BIT) != 0;
  }
  facts.last_level_cache = last_level_cache(query, facts, max_leaf);
  return facts;
}
