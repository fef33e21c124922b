// GetFilterTable: one static table, its 35 words, and its texts as exact
// code page 932 bytes. Built once per module; EXPECTED_HOST_VERSION names
// the module.
#include "fixture.h"

static const int WORD_COUNT = 35;

struct ModuleText {
  int host_version;
  const char *info_utf8;
};

static const ModuleText MODULE_TEXTS[] = {
    {98, "Duoscope version " DUOSCOPE_VERSION "(98以降用)"},
    {97, "Duoscope version " DUOSCOPE_VERSION "(97用)"},
    {96, "Duoscope version " DUOSCOPE_VERSION "(96用)"},
};

static std::string expected_info_utf8() {
  for (const ModuleText &text : MODULE_TEXTS) {
    if (text.host_version == EXPECTED_HOST_VERSION) {
      return text.info_utf8;
    }
  }
  ADD_FAILURE() << "no information text for host version "
                << EXPECTED_HOST_VERSION;
  return "";
}

static const uintptr_t *table_words() {
  return reinterpret_cast<const uintptr_t *>(GetFilterTable());
}

static uintptr_t address_of(const void *pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

// The callback types pick this module's callbacks where a system library
// declares a function of the same name (on_exit).
template <typename Callback> static uintptr_t callback_word(Callback callback) {
  return reinterpret_cast<uintptr_t>(callback);
}

TEST(FilterTable, SameAddressOnEveryCall) {
  const FilterTable *first = GetFilterTable();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, GetFilterTable());
}

// Every word, the unused ones and services and tool_window included.
TEST(FilterTable, EveryWordHoldsItsValue) {
  uintptr_t expected[WORD_COUNT] = {};
  // The flag word: exactly bits 2, 13, 14, 15 and 18.
  expected[0] = 0x0004E004;
  expected[1] = 320;
  expected[2] = 106;
  expected[3] = address_of(filter_name);
  expected[12] = callback_word<ProcessCallback>(on_process);
  expected[13] = callback_word<InitCallback>(on_init);
  expected[14] = callback_word<ExitCallback>(on_exit);
  expected[16] = callback_word<WindowMessageCallback>(on_window_message);
  expected[21] = address_of(info_text);
  const uintptr_t *words = table_words();
  for (int i = 0; i < WORD_COUNT; i++) {
    EXPECT_EQ(expected[i], words[i]) << "word " << i;
  }
  for (int i : {3, 12, 13, 14, 16, 21}) {
    EXPECT_NE(uintptr_t{0}, words[i]) << "word " << i;
  }
  EXPECT_EQ(uintptr_t{0}, words[24]) << "services";
  EXPECT_EQ(uintptr_t{0}, words[25]) << "tool_window";
  EXPECT_EQ(WORD_COUNT * sizeof(uintptr_t), sizeof(FilterTable));
}

TEST(FilterTable, NameIsStoredInCodePage932) {
  std::string expected = code_page_932("Duoscope");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(hex_bytes(expected), hex_bytes(GetFilterTable()->name_text));
}

// Read up to the terminating NUL, so a stray byte before it shows too.
TEST(FilterTable, InformationTextIsStoredInCodePage932) {
  std::string expected = code_page_932(expected_info_utf8());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(hex_bytes(expected), hex_bytes(GetFilterTable()->info_text));
}

// Nothing has run in this binary but GetFilterTable, which must leave the
// module as it was loaded.
TEST(FilterTable, ModuleStateIsAsLoaded) {
  GetFilterTable();
  GetFilterTable();
  EXPECT_EQ(-1, view_state.last_frame);
  EXPECT_EQ(nullptr, view_state.source_buffer);
  EXPECT_EQ(nullptr, view_state.display_buffer);
  EXPECT_EQ(0, view_state.edit_open);
  EXPECT_EQ(nullptr, view_state.own_window);
  EXPECT_EQ(nullptr, view_state.paint_dc);
  EXPECT_EQ(0, view_state.view_area.x);
  EXPECT_EQ(0, view_state.view_area.y);
  EXPECT_EQ(0, view_state.view_area.width);
  EXPECT_EQ(0, view_state.view_area.height);
  EXPECT_EQ(0, view_state.source_header.bmiHeader.biWidth);
  EXPECT_EQ(0, view_state.display_header.bmiHeader.biHeight);
}
