// The module for host version 97, as the fuzz target sees it.
#include "variant.h"

const VariantFacts fuzz_variant = {"Tandemis97", true, true};
