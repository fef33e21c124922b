// trunc_to_int: truncation toward zero, not-a-number as 0, saturation.
#include <gtest/gtest.h>

#include <limits>

#include "layout/layout.h"

struct TruncCase {
  double value;
  int32_t expected;
};

// Gives each row a readable name in failure messages, such as trunc_to_int(2.9), instead of raw
// bytes.
static std::ostream &operator<<(std::ostream &out, const TruncCase &c) {
  return out << "trunc_to_int(" << c.value << ")";
}

static const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
static const double INFINITE = std::numeric_limits<double>::infinity();

static const TruncCase TRUNC_CASES[] = {
    {NOT_A_NUMBER, 0},
    {-NOT_A_NUMBER, 0},
    {std::numeric_limits<double>::signaling_NaN(), 0},
    {0.0, 0},
    {-0.0, 0},
    {0.999999999, 0},
    {-0.999999999, 0},
    {2.9, 2},
    {-2.9, -2},
    {299.99999105, 299},
    {319.99999999999994, 319},
    {1e-300, 0},
    {2147483646.9, 2147483646},
    {2147483647.0, INT32_MAX},
    {2147483647.9, INT32_MAX},
    {2147483648.0, INT32_MAX},
    {1e300, INT32_MAX},
    {INFINITE, INT32_MAX},
    {-2147483647.9, -2147483647},
    {-2147483648.0, INT32_MIN},
    {-2147483648.9, INT32_MIN},
    {-1e300, INT32_MIN},
    {-INFINITE, INT32_MIN},
};

class TruncToInt : public testing::TestWithParam<TruncCase> {};

TEST_P(TruncToInt, TruncatesTowardZero) {
  EXPECT_EQ(GetParam().expected, trunc_to_int(GetParam().value));
}

// ValuesIn makes one test per row of TRUNC_CASES.
INSTANTIATE_TEST_SUITE_P(Values, TruncToInt, testing::ValuesIn(TRUNC_CASES));
