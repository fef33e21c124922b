// Pointer forwarding through the window callback: the partner scan, the
// mapping into display pixels, the sends and their order, and a partner
// that calls back into the plug-in while a send is under way. Built once
// for each module that forwards.
#include "core/pointer.h"
#include "fixture.h"
#include "tests/cases/worked_pointers.h"

namespace {

using table_rows::operator<<;

const int OWN = 1, VANTIQ = 2, ORRELIN = 3, SPARE = 4;
const int NO_WINDOW = 0, GONE = -1;

LPARAM position(uint32_t x, uint32_t y) {
  // The host's lParam is 32 bits; widened as the sign-extending host would.
  return static_cast<LPARAM>(static_cast<int32_t>((y << 16) | (x & 0xFFFF)));
}

int64_t packed(int32_t x, int32_t y) {
  return static_cast<int32_t>(static_cast<uint32_t>(y) * 65536u +
                              static_cast<uint32_t>(x));
}

std::string line(const char *name, std::vector<int64_t> args) {
  std::string text = std::string(name) + "(";
  for (size_t i = 0; i < args.size(); i++) {
    text += (i == 0 ? "" : ", ") + std::to_string(args[i]);
  }
  return text + ")";
}

// The lines one visible partner produces for one message.
std::vector<std::string> send_to(int window, UINT message, WPARAM wparam,
                                 int64_t lparam) {
  return {line("IsWindowVisible", {window}),
          line("SendMessageA",
               {window, message, static_cast<int64_t>(wparam), lparam})};
}

std::vector<std::string> send_to_both(UINT message, WPARAM wparam,
                                      int64_t lparam) {
  std::vector<std::string> lines = send_to(VANTIQ, message, wparam, lparam);
  std::vector<std::string> second = send_to(ORRELIN, message, wparam, lparam);
  lines.insert(lines.end(), second.begin(), second.end());
  return lines;
}

struct Receipt {
  int64_t window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

bool operator==(const Receipt &a, const Receipt &b) {
  return a.window == b.window && a.message == b.message &&
         a.wparam == b.wparam && a.lparam == b.lparam;
}

std::ostream &operator<<(std::ostream &out, const Receipt &r) {
  return out << "{" << r.window << ", " << r.message << ", " << r.wparam << ", "
             << r.lparam << "}";
}

// A host filter list entry: a name (null for the end of the list) and the
// id of its tool window (NO_WINDOW for none, GONE for a destroyed one).
struct Entry {
  const char *utf8_name;
  int window;
};

class Forwarding : public ModuleTest {
protected:
  HWND windows[6] = {};
  std::vector<std::string> names;
  std::vector<FilterTable> records;
  std::vector<Receipt> receipts;

  void SetUp() override {
    ModuleTest::SetUp();
    partners = Partners{nullptr, nullptr};
    windows[OWN] = tool_window;
    for (int id = VANTIQ; id <= 5; id++) {
      windows[id] = sim_create_window(100, 100);
      sim_set_window_proc(windows[id], [this](HWND window, UINT message,
                                              WPARAM wparam, LPARAM lparam) {
        receipts.push_back({sim_id(window), message, wparam, lparam});
        return LRESULT(0);
      });
    }
  }

  HWND window_of(int id) {
    if (id == NO_WINDOW) {
      return nullptr;
    }
    return id == GONE ? sim_destroyed_window() : windows[id];
  }

  // Hands the host a filter list and runs on_init over it.
  int init_with(const std::vector<Entry> &entries) {
    names.clear();
    records.clear();
    names.reserve(entries.size());
    records.reserve(entries.size());
    host.filters.clear();
    for (const Entry &entry : entries) {
      if (entry.utf8_name == nullptr) {
        host.filters.push_back(nullptr);
        continue;
      }
      names.push_back(code_page_932(entry.utf8_name));
      FilterTable record = {};
      record.name_text = names.back().c_str();
      record.tool_window = window_of(entry.window);
      records.push_back(record);
      host.filters.push_back(&records.back());
    }
    sim_clear_calls();
    int result = filter->on_init(filter);
    return result;
  }

  void find_both() {
    ASSERT_EQ(1, init_with({{"Duoscope", OWN},
                            {"Vantiq(改", VANTIQ},
                            {"Orrelin改", ORRELIN}}));
    sim_clear_calls();
  }

  // The view state forward_pointer reads, as a drawing would leave it.
  void drawn_at(ViewRect area, int32_t width, int32_t height) {
    view_state.view_area = area;
    fill_image_header(&view_state.display_header, width, height);
  }

  // A real capture and drawing of a 640 x 480 frame into the 800 x 200
  // window: the display image lies at (400, 0, 266, 200).
  void capture() {
    ASSERT_EQ(1, message(MSG_RESET));
    sim_host_set_frame(&host, 640, 480, 640, 480, 3);
    host.frame = 1;
    ASSERT_EQ(1, process());
    sim_clear_calls();
  }

  int press(uint32_t x, uint32_t y, WPARAM wparam = MK_LBUTTON) {
    return message(WM_LBUTTONDOWN, wparam, position(x, y));
  }
};

TEST_F(Forwarding, PartnerNamesAreCodePage932Bytes) {
  EXPECT_EQ(code_page_932("Vantiq(改"), std::string(VANTIQ_NAME));
  EXPECT_EQ(code_page_932("Orrelin改"), std::string(ORRELIN_NAME));
  EXPECT_EQ(std::string("Vantiq(\x89\xfc"), std::string(VANTIQ_NAME));
  EXPECT_EQ(nullptr, strchr(VANTIQ_NAME, ')'));
}

struct ScanCase {
  const char *name;
  std::vector<Entry> list;
  int vantiq;
  int orrelin;
  int records_visited;
};

// Every record up to the first null is compared with both names; the last
// match wins, a null tool window included.
// clang-format off
const ScanCase SCAN_CASES[] = {
    {"BothAmongOthers",
     {{"Duoscope", OWN}, {"Vantiq(改", VANTIQ}, {"Orrelin改", ORRELIN}},
     VANTIQ, ORRELIN, 3},
    {"LaterVantiqWins",
     {{"Vantiq(改", VANTIQ}, {"Orrelin改", ORRELIN}, {"Vantiq(改", SPARE}},
     SPARE, ORRELIN, 3},
    {"LaterOrrelinWins",
     {{"Orrelin改", SPARE}, {"Duoscope", OWN}, {"Orrelin改", ORRELIN}},
     NO_WINDOW, ORRELIN, 3},
    {"LaterMatchWithoutWindowWins",
     {{"Vantiq(改", VANTIQ}, {"Vantiq(改", NO_WINDOW}},
     NO_WINDOW, NO_WINDOW, 2},
    {"ClosingParenthesisMatchesNeither",
     {{"Vantiq(改)", VANTIQ}, {"Orrelin改)", ORRELIN}},
     NO_WINDOW, NO_WINDOW, 2},
    {"NearNamesMatchNeither",
     {{"Vantiq(", VANTIQ}, {"Vantiq", VANTIQ}, {"Orrelin", ORRELIN},
      {"", ORRELIN}, {"vantiq(改", VANTIQ}},
     NO_WINDOW, NO_WINDOW, 5},
    {"EmptyList", {}, NO_WINDOW, NO_WINDOW, 0},
    {"ScanStopsAtFirstNull",
     {{"Vantiq(改", VANTIQ}, {nullptr, 0}, {"Orrelin改", ORRELIN}},
     VANTIQ, NO_WINDOW, 1},
};
// clang-format on

class PartnerScan : public Forwarding,
                    public ::testing::WithParamInterface<ScanCase> {};

TEST_P(PartnerScan, HandlesFromTheList) {
  const ScanCase &row = GetParam();
  // Handles from an earlier scan never survive a new one.
  partners = Partners{windows[SPARE + 1], windows[SPARE + 1]};

  EXPECT_EQ(1, init_with(row.list));

  EXPECT_EQ(window_of(row.vantiq), partners.vantiq_window);
  EXPECT_EQ(window_of(row.orrelin), partners.orrelin_window);
  EXPECT_EQ(tool_window, view_state.own_window);
  std::vector<std::string> expected;
  for (int i = 0; i <= row.records_visited; i++) {
    expected.push_back(line("filter_at", {i}));
    if (i < row.records_visited) {
      expected.push_back("lstrcmpA()");
      expected.push_back("lstrcmpA()");
    }
  }
  EXPECT_EQ(expected, sim_call_lines());
}

INSTANTIATE_TEST_SUITE_P(FilterList, PartnerScan,
                         ::testing::ValuesIn(SCAN_CASES), RowName());

struct PointCase {
  const char *name;
  ViewRect area;
  int32_t width;
  int32_t height;
  uint32_t x;
  uint32_t y;
  bool sent;
  int64_t lparam;
};

const ViewRect AREA = WORKED_POINTER_AREA;

// Positions in client pixels, mapped into a display image drawn in an
// area: the worked positions, then the module's own cases.
// clang-format off
const PointCase OWN_POINT_CASES[] = {
    {"EmptyAreaOrigin", {0, 0, 0, 0}, 640, 480, 0, 0, false, 0},
    {"EmptyAreaInside", {0, 0, 0, 0}, 640, 480, 5, 5, false, 0},
    {"LeftOfClient", AREA, 640, 480, 0xFFFF, 50, false, 0},
    {"AboveClient", AREA, 640, 480, 200, 0x8000, false, 0},
    {"FarLeftOfClient", AREA, 640, 480, 0x8000, 0xFFF0, false, 0},
    // Pixel 39600 keeps its low 16 bits as -25936, sign-extended into the
    // high word of the packed point.
    {"WidePixelSignExtends", {0, 0, 100, 100}, 40000, 100, 99, 0, true,
     packed(-25936, 0)},
};
// clang-format on

std::vector<PointCase> point_cases() {
  std::vector<PointCase> cases;
  for (const WorkedPointer &p : WORKED_POINTERS) {
    cases.push_back({p.name, p.area, p.display_width, p.display_height, p.x,
                     p.y, p.inside,
                     p.inside ? packed(p.image_x, p.image_y) : 0});
  }
  cases.insert(cases.end(), std::begin(OWN_POINT_CASES),
               std::end(OWN_POINT_CASES));
  return cases;
}

class PointMapping : public Forwarding,
                     public ::testing::WithParamInterface<PointCase> {};

TEST_P(PointMapping, SendsTheImagePixelOrNothing) {
  const PointCase &row = GetParam();
  find_both();
  drawn_at(row.area, row.width, row.height);

  EXPECT_EQ(0, press(row.x, row.y));

  std::vector<std::string> expected;
  if (row.sent) {
    expected = send_to_both(FWD_MOUSE_DOWN, MK_LBUTTON, row.lparam);
  }
  EXPECT_EQ(expected, sim_call_lines());
}

INSTANTIATE_TEST_SUITE_P(Positions, PointMapping,
                         ::testing::ValuesIn(point_cases()), RowName());

struct MessageCase {
  const char *name;
  UINT received;
  WPARAM wparam;
  UINT sent; // 0: nothing is sent
};

// Which message goes out, with the received wparam unchanged.
// clang-format off
const MessageCase MESSAGE_CASES[] = {
    {"DownWithoutFlags", WM_LBUTTONDOWN, 0, FWD_MOUSE_DOWN},
    {"DownWithControl", WM_LBUTTONDOWN, 0x0009, FWD_MOUSE_DOWN},
    {"UpWithoutFlags", WM_LBUTTONUP, 0, FWD_MOUSE_UP},
    {"UpWithShift", WM_LBUTTONUP, 0x0005, FWD_MOUSE_UP},
    {"DragLeft", WM_MOUSEMOVE, MK_LBUTTON, FWD_MOUSE_MOVE},
    {"DragLeftAndMiddle", WM_MOUSEMOVE, 0x0011, FWD_MOUSE_MOVE},
    {"DragAllBits", WM_MOUSEMOVE, 0xFFFFFFFF, FWD_MOUSE_MOVE},
    {"MoveNoButton", WM_MOUSEMOVE, 0, 0},
    {"MoveMiddleOnly", WM_MOUSEMOVE, 0x0010, 0},
    {"MoveControlOnly", WM_MOUSEMOVE, 0x0008, 0},
};
// clang-format on

class MessageChoice : public Forwarding,
                      public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageChoice, WparamPassesThrough) {
  const MessageCase &row = GetParam();
  find_both();
  drawn_at(AREA, 640, 480);

  EXPECT_EQ(0, message(row.received, row.wparam, position(200, 50)));

  std::vector<std::string> expected;
  if (row.sent != 0) {
    expected = send_to_both(row.sent, row.wparam, packed(160, 160));
  }
  EXPECT_EQ(expected, sim_call_lines());
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageChoice,
                         ::testing::ValuesIn(MESSAGE_CASES), RowName());

struct PartnerStateCase {
  const char *name;
  int vantiq;
  bool vantiq_visible;
  int orrelin;
  bool orrelin_visible;
  std::vector<std::string> calls;
};

const int64_t CORNER = packed(0, 0);

// The visibility test comes right before each send; null handles are
// never asked about, hidden or destroyed windows are skipped.
// clang-format off
const PartnerStateCase PARTNER_STATE_CASES[] = {
    {"BothVisible", VANTIQ, true, ORRELIN, true,
     send_to_both(FWD_MOUSE_DOWN, MK_LBUTTON, CORNER)},
    {"VantiqHidden", VANTIQ, false, ORRELIN, true,
     {"IsWindowVisible(2)", "IsWindowVisible(3)",
      "SendMessageA(3, 1144, 1, 0)"}},
    {"VantiqNull", NO_WINDOW, true, ORRELIN, true,
     send_to(ORRELIN, FWD_MOUSE_DOWN, MK_LBUTTON, CORNER)},
    {"VantiqDestroyed", GONE, true, ORRELIN, true,
     {"IsWindowVisible(-1)", "IsWindowVisible(3)",
      "SendMessageA(3, 1144, 1, 0)"}},
    {"OrrelinHidden", VANTIQ, true, ORRELIN, false,
     {"IsWindowVisible(2)", "SendMessageA(2, 1144, 1, 0)",
      "IsWindowVisible(3)"}},
    {"OrrelinNull", VANTIQ, true, NO_WINDOW, true,
     send_to(VANTIQ, FWD_MOUSE_DOWN, MK_LBUTTON, CORNER)},
    {"BothHidden", VANTIQ, false, ORRELIN, false,
     {"IsWindowVisible(2)", "IsWindowVisible(3)"}},
    {"BothNull", NO_WINDOW, true, NO_WINDOW, true, {}},
    {"HiddenAndNull", VANTIQ, false, NO_WINDOW, true, {"IsWindowVisible(2)"}},
};
// clang-format on

class PartnerState : public Forwarding,
                     public ::testing::WithParamInterface<PartnerStateCase> {};

TEST_P(PartnerState, SendsOnlyToVisiblePartnersVantiqFirst) {
  const PartnerStateCase &row = GetParam();
  ASSERT_EQ(1,
            init_with({{"Vantiq(改", row.vantiq}, {"Orrelin改", row.orrelin}}));
  sim_set_visible(windows[VANTIQ], row.vantiq_visible);
  sim_set_visible(windows[ORRELIN], row.orrelin_visible);
  drawn_at(AREA, 640, 480);
  sim_clear_calls();

  EXPECT_EQ(0, press(160, 10));

  EXPECT_EQ(row.calls, sim_call_lines());
}

INSTANTIATE_TEST_SUITE_P(Partners, PartnerState,
                         ::testing::ValuesIn(PARTNER_STATE_CASES), RowName());

// Before anything was drawn view_area is empty: nothing is forwarded.
TEST_F(Forwarding, NothingBeforeTheFirstDrawing) {
  find_both();
  for (uint32_t x : {0u, 160u, 400u, 799u}) {
    EXPECT_EQ(0, press(x, 10));
    EXPECT_EQ(0, message(WM_MOUSEMOVE, MK_LBUTTON, position(x, 10)));
  }
  EXPECT_TRUE(sim_call_lines().empty());
  EXPECT_TRUE(receipts.empty());
}

// Through a real capture: the drawing leaves view_area, and a release
// empties it. (Hiding, which only the host-98 module answers, empties it
// too without a redraw; its own tests play that.)
TEST_F(Forwarding, FollowsWhatWasLastDrawn) {
  find_both();
  capture();
  ASSERT_EQ(400, view_state.view_area.x);
  ASSERT_EQ(266, view_state.view_area.width);

  EXPECT_EQ(0, press(400, 0));
  // 640 / 266 x 265 and 480 / 200 x 199, each truncated.
  EXPECT_EQ(0, message(WM_LBUTTONUP, 0, position(665, 199)));
  const std::vector<Receipt> expected = {
      {VANTIQ, FWD_MOUSE_DOWN, MK_LBUTTON, 0},
      {ORRELIN, FWD_MOUSE_DOWN, MK_LBUTTON, 0},
      {VANTIQ, FWD_MOUSE_UP, 0, packed(637, 477)},
      {ORRELIN, FWD_MOUSE_UP, 0, packed(637, 477)}};
  EXPECT_EQ(expected, receipts);

  EXPECT_EQ(0, message(MSG_RELEASE));
  receipts.clear();
  sim_clear_calls();
  EXPECT_EQ(0, press(400, 0));
  EXPECT_TRUE(receipts.empty());
  EXPECT_TRUE(sim_call_lines().empty());
}

struct LeftOutCase {
  const char *name;
  // The display is 321 columns wide, 963 bytes a row packed and 964 padded,
  // with as many rows as the packed copy allows times this factor: 1 fits
  // the copy yet, with its padded rows, not the drawing; 2 does not even
  // fit the copy.
  uint32_t rows_factor;
  bool copied;
};

// clang-format off
const LeftOutCase LEFT_OUT_CASES[] = {
    {"PaddedRowsPassTheBuffer", 1, true},
    {"TooLargeToCopy", 2, false},
};
// clang-format on

class LeftOutDisplay : public Forwarding,
                       public ::testing::WithParamInterface<LeftOutCase> {};

// A display image left out for its buffer's sake shows background; a press
// anywhere over the right half must not reach the partners as a point of
// it, nor as a point of the image drawn there before.
TEST_P(LeftOutDisplay, PressesOverItAreNotForwarded) {
  const LeftOutCase &row = GetParam();
  find_both();
  capture();
  ASSERT_EQ(400, view_state.view_area.x);
  const int32_t rows =
      static_cast<int32_t>(view_state.display_capacity / 963 * row.rows_factor);
  sim_host_set_frame(&host, 321, rows, 640, 480, 4);
  host.frame = 2;
  ASSERT_EQ(1, process());
  ASSERT_TRUE(header_is(view_state.display_header, row.copied ? 321 : 0,
                        row.copied ? rows : 0));
  ASSERT_EQ(sim_background_colour(), sim_pixel(tool_window, 401, 100));
  sim_clear_calls();

  for (uint32_t x : {400u, 401u, 430u, 533u, 665u, 799u}) {
    for (uint32_t y : {0u, 100u, 199u}) {
      EXPECT_EQ(0, press(x, y));
      EXPECT_EQ(0, message(WM_MOUSEMOVE, MK_LBUTTON, position(x, y)));
      EXPECT_EQ(0, message(WM_LBUTTONUP, 0, position(x, y)));
    }
  }
  EXPECT_TRUE(receipts.empty());
  EXPECT_TRUE(sim_call_lines().empty());
  EXPECT_EQ(0, view_state.view_area.width * view_state.view_area.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LeftOutDisplay,
                         ::testing::ValuesIn(LEFT_OUT_CASES), RowName());

// The mouse rows never paint and never touch the buffers.
TEST_F(Forwarding, PointerRowsLeaveBuffersAndWindowAlone) {
  find_both();
  capture();
  unsigned char *source = view_state.source_buffer;
  const uint32_t pixel = sim_pixel(tool_window, 500, 100);
  press(500, 100);
  message(WM_MOUSEMOVE, MK_LBUTTON, position(501, 100));
  message(WM_LBUTTONUP, 0, position(502, 100));
  EXPECT_EQ(0, sim_count_calls("GetDC"));
  EXPECT_EQ(0, sim_count_calls("VirtualAlloc"));
  EXPECT_EQ(0, sim_count_calls("VirtualFree"));
  EXPECT_EQ(source, view_state.source_buffer);
  EXPECT_EQ(pixel, sim_pixel(tool_window, 500, 100));
  EXPECT_EQ(6u, receipts.size());
}

// While the first partner handles its message the host delivers
// MSG_RELEASE and WM_PAINT to the plug-in: buffers go, view_area empties.
// The second partner still gets exactly what the first got.
TEST_F(Forwarding, ReleaseAndPaintDuringTheFirstSend) {
  find_both();
  capture();
  sim_set_window_proc(windows[VANTIQ], [this](HWND window, UINT message_sent,
                                              WPARAM wparam, LPARAM lparam) {
    receipts.push_back({sim_id(window), message_sent, wparam, lparam});
    EXPECT_EQ(0, message(MSG_RELEASE));
    EXPECT_EQ(0, message(WM_PAINT));
    return LRESULT(0);
  });

  EXPECT_EQ(0, message(WM_MOUSEMOVE, 0x0009, position(533, 100)));

  const int64_t point = packed(320, 240);
  const std::vector<Receipt> expected = {
      {VANTIQ, FWD_MOUSE_MOVE, 0x0009, point},
      {ORRELIN, FWD_MOUSE_MOVE, 0x0009, point}};
  EXPECT_EQ(expected, receipts);
  const std::vector<std::string> calls = {
      "IsWindowVisible(2)",
      "SendMessageA(2, 1146, 9, " + std::to_string(point) + ")",
      "VirtualFree(1001, 0, 32768)",
      "VirtualFree(1002, 0, 32768)",
      "GetDC(1)",
      "edit_is_open(1)",
      "GetDC(1)",
      "edit_is_open(1)",
      "IsWindowVisible(3)",
      "SendMessageA(3, 1146, 9, " + std::to_string(point) + ")"};
  EXPECT_EQ(calls, calls_without_painting());
  EXPECT_EQ("absent", buffer_pair());
  EXPECT_EQ(0, view_state.view_area.width);
}

// A nested pointer message and a new, smaller frame during the first send:
// the nested message is forwarded in full, then the outer one goes on with
// the values it started with.
TEST_F(Forwarding, NestedPointerAndFrameDuringTheFirstSend) {
  find_both();
  capture();
  bool nested = false;
  sim_set_window_proc(
      windows[VANTIQ],
      [this, &nested](HWND window, UINT sent, WPARAM wparam, LPARAM lparam) {
        receipts.push_back({sim_id(window), sent, wparam, lparam});
        if (!nested) {
          nested = true;
          sim_host_set_frame(&host, 320, 240, 320, 240, 8);
          host.frame = 2;
          EXPECT_EQ(1, process());
          EXPECT_EQ(0, message(WM_LBUTTONUP, 0, position(400, 0)));
        }
        return LRESULT(0);
      });

  EXPECT_EQ(0, press(533, 100));

  const int64_t outer = packed(320, 240);
  const std::vector<Receipt> expected = {
      {VANTIQ, FWD_MOUSE_DOWN, MK_LBUTTON, outer},
      {VANTIQ, FWD_MOUSE_UP, 0, 0},
      {ORRELIN, FWD_MOUSE_UP, 0, 0},
      {ORRELIN, FWD_MOUSE_DOWN, MK_LBUTTON, outer}};
  EXPECT_EQ(expected, receipts);
  EXPECT_TRUE(header_is(view_state.display_header, 320, 240));
}

struct RescanCase {
  const char *name;
  std::vector<Entry> list;
  std::vector<int64_t> receivers;
};

// The host runs on_init again over a new list while the first partner
// handles its message: the second send goes to the second partner as that
// scan found it, or to nobody, never to the window found before the send.
// clang-format off
const RescanCase RESCAN_CASES[] = {
    {"SecondPartnerMoved",
     {{"Vantiq(改", VANTIQ}, {"Orrelin改", SPARE}}, {VANTIQ, SPARE}},
    {"SecondPartnerGone", {{"Vantiq(改", VANTIQ}}, {VANTIQ}},
};
// clang-format on

class Rescan : public Forwarding,
               public ::testing::WithParamInterface<RescanCase> {};

TEST_P(Rescan, SecondSendUsesThePartnersFoundDuringTheFirst) {
  const RescanCase &row = GetParam();
  find_both();
  drawn_at(AREA, 640, 480);
  bool rescanned = false;
  sim_set_window_proc(
      windows[VANTIQ], [this, &row, &rescanned](HWND window, UINT sent,
                                                WPARAM wparam, LPARAM lparam) {
        receipts.push_back({sim_id(window), sent, wparam, lparam});
        if (!rescanned) {
          rescanned = true;
          EXPECT_EQ(1, init_with(row.list));
        }
        return LRESULT(0);
      });

  EXPECT_EQ(0, press(160, 10));

  std::vector<int64_t> receivers;
  for (const Receipt &receipt : receipts) {
    receivers.push_back(receipt.window);
  }
  EXPECT_EQ(row.receivers, receivers);
}

INSTANTIATE_TEST_SUITE_P(PartnerLists, Rescan,
                         ::testing::ValuesIn(RESCAN_CASES), RowName());

// on_init scans only once; later messages never ask the host's list.
TEST_F(Forwarding, ListIsNotAskedPerMessage) {
  find_both();
  drawn_at(AREA, 640, 480);
  for (int i = 0; i < 5; i++) {
    press(200, 50);
  }
  EXPECT_EQ(0, sim_count_calls("filter_at"));
  EXPECT_EQ(0, sim_count_calls("lstrcmpA"));
  EXPECT_EQ(10u, receipts.size());
}

} // namespace
