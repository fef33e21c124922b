// The partner names the pointer forwarding looks for, as exact code page
// 932 bytes.
#include "core/pointer.h"
#include "fixture.h"

static void expect_cp932(const char *utf8, const char *stored) {
  std::string expected = code_page_932(utf8);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(hex_bytes(expected), hex_bytes(stored)) << utf8;
}

// The first name ends in an opening parenthesis and 改, with no closing one.
TEST(PartnerNames, FirstPartner) { expect_cp932("Vantiq(改", VANTIQ_NAME); }

TEST(PartnerNames, SecondPartner) { expect_cp932("Orrelin改", ORRELIN_NAME); }
