// What only the host-96 module does: no partners, no forwarding, and its
// own information text.
#include "legacy_fixture.h"

namespace {

using table_rows::operator<<;

class Host96 : public LegacyTest {
protected:
  FilterTable vantiq = {};
  FilterTable orrelin = {};
  std::string vantiq_name = code_page_932("Vantiq(改");
  std::string orrelin_name = code_page_932("Orrelin改");

  // Partners in the host's list, visible, exactly as the forwarding
  // modules would find them.
  void list_partners() {
    vantiq.name_text = vantiq_name.c_str();
    vantiq.tool_window = sim_create_window(50, 50);
    orrelin.name_text = orrelin_name.c_str();
    orrelin.tool_window = sim_create_window(50, 50);
    host.filters = {&host.record, &vantiq, &orrelin};
  }
};

TEST_F(Host96, InitOnlyRecordsTheToolWindow) {
  list_partners();
  view_state.own_window = nullptr;

  EXPECT_EQ(1, filter->on_init(filter));

  EXPECT_EQ(tool_window, view_state.own_window);
  EXPECT_TRUE(sim_call_lines().empty());
}

struct MouseCase {
  const char *name;
  UINT message;
  WPARAM wparam;
};

// clang-format off
const MouseCase MOUSE_CASES[] = {
    {"ButtonDown", WM_LBUTTONDOWN, MK_LBUTTON},
    {"Drag", WM_MOUSEMOVE, MK_LBUTTON},
    {"ButtonUp", WM_LBUTTONUP, 0},
};
// clang-format on

class Host96Mouse : public Host96,
                    public ::testing::WithParamInterface<MouseCase> {};

// Over the drawn display image, with both partners listed and visible:
// the pointer rows answer 0 and send nothing.
TEST_P(Host96Mouse, SendsNothing) {
  const MouseCase &row = GetParam();
  list_partners();
  EXPECT_EQ(1, filter->on_init(filter));
  make_buffers();
  capture_frame(1, 64, 32, 3);
  const ViewRect area = view_state.view_area;
  ASSERT_GT(area.width, 0);
  LPARAM inside = ((area.y + 1) << 16) | (area.x + 1);
  sim_clear_calls();

  EXPECT_EQ(0, message(row.message, row.wparam, inside));

  EXPECT_TRUE(sim_call_lines().empty());
  EXPECT_EQ("present", buffer_pair());
}

INSTANTIATE_TEST_SUITE_P(Pointer, Host96Mouse, ::testing::ValuesIn(MOUSE_CASES),
                         RowName());

TEST_F(Host96, InformationText) {
  EXPECT_EQ(code_page_932("Duoscope version " DUOSCOPE_VERSION "(96用)"),
            std::string(GetFilterTable()->info_text));
}

} // namespace
