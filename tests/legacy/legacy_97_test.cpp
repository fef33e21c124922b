// What only the host-97 module does among the legacy pair: it scans for
// the partners (its forwarding is tested with the host-98 module's), and
// carries its own information text.
#include "core/pointer.h"
#include "legacy_fixture.h"

namespace {

using Host97 = LegacyTest;

TEST_F(Host97, InitScansForPartners) {
  std::string vantiq_name = code_page_932("Vantiq(改");
  FilterTable vantiq = {};
  vantiq.name_text = vantiq_name.c_str();
  vantiq.tool_window = sim_create_window(50, 50);
  host.filters = {&host.record, &vantiq};
  view_state.own_window = nullptr;

  EXPECT_EQ(1, filter->on_init(filter));

  EXPECT_EQ(tool_window, view_state.own_window);
  EXPECT_EQ(vantiq.tool_window, partners.vantiq_window);
  EXPECT_EQ(nullptr, partners.orrelin_window);
  EXPECT_EQ(std::vector<std::string>(
                {"filter_at(0)", "lstrcmpA()", "lstrcmpA()", "filter_at(1)",
                 "lstrcmpA()", "lstrcmpA()", "filter_at(2)"}),
            sim_call_lines());
}

TEST_F(Host97, InformationText) {
  EXPECT_EQ(code_page_932("Duoscope version " DUOSCOPE_VERSION "(97用)"),
            std::string(GetFilterTable()->info_text));
}

} // namespace
