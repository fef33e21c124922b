// The module for host version 98 and later, as the fuzz target sees it.
#include "variant.h"

const VariantFacts fuzz_variant = {"Tandemis", false, true};
