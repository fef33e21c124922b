// The module for host version 96, as the fuzz target sees it.
#include "variant.h"

const VariantFacts fuzz_variant = {"Tandemis96", true, false};
