// The Win32 Commission window under Wine, over the Commission model fed through its seams: rows
// from a canned search or a plan file, a bad cell, the keys, the close during a search; then real
// runs against the Linux simulator's devices on 127.0.0.1 ... 127.0.0.6, which the driver starts
// inside a network namespace of its own (commission_netns.sh), with the ports in
// ACCESSCFG_DEVICES_PORT (quick) and ACCESSCFG_SLOW_DEVICES_PORT (150 ms late), and 200 devices
// on 127.0.0.1 ... 127.0.0.200 (ACCESSCFG_MANY_DEVICES_PORT).
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cards.h"
#include "commission_model.h"
#include "commission_window.h"
#include "device_finder.h"
#include "link_port.h"
#include "main_window.h"
#include "network_record.h"
#include "udp_link.h"
#include "window_capture.h"
#include "window_texts.h"

namespace accesscfg::win32 {
namespace {

using Button = CommissionWindow::Button;

// Row order is kept, so texts[i] belongs to row i and a whole column can be compared with one
// vector. An empty list gives an empty vector.
std::vector<std::string> columnTexts(HWND list, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) texts.push_back(listText(list, i, column));
    return texts;
}

// The same index serves the list's columns and the cells and problems of a model row, which is why
// the tests use it for both. The comparison is exact, and a name not in kCommissionColumns gives
// -1, which must not reach the casts to size_t where cells are indexed.
constexpr int columnOf(std::string_view name) {
    for (std::size_t i = 0; i < kCommissionColumns.size(); ++i)
        if (kCommissionColumns[i] == name) return static_cast<int>(i);
    return -1;
}

// An unset variable and text that does not begin with a number both come out as 0, which the run
// fixture takes as "no devices". The cast keeps the low 16 bits, so 70000 would become 4464.
std::uint16_t portFrom(const char* variable) {
    const char* port = std::getenv(variable);
    return port ? static_cast<std::uint16_t>(std::atoi(port)) : 0;
}

// The process id keeps the files of two test programs running at once apart. Within one process
// the same name gives the same path, so a second writeFile to it replaces the first. GetTempPathW
// ends its folder with a backslash, so none is added here.
std::wstring tempPath(const std::wstring& name) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"accesscfg-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// The path depends only on the process, so the fixtures of one program share this folder. From the
// second test on it already exists and CreateDirectoryW fails harmlessly, hence its result is not
// looked at.
std::wstring tempFolder() {
    const std::wstring folder = tempPath(L"commission");
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Binary mode writes the line ends as given: in text mode Windows would turn "\n" into "\r\n" and
// the plans meant to have bare line feeds would not have them. The stream closes on return, so the
// window can open the file straight after.
void writeFile(const std::wstring& path, const std::string& text) {
    std::ofstream out(utf8(path), std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that is not there reads as an empty string, so a save that did not happen shows as a
// failed comparison in the test.
std::string readFile(const std::wstring& path) {
    std::ifstream in(utf8(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Answers every "Sure?" as told, and keeps the questions.
class AnsweringBoxes final : public BoxPresenter {
  public:
    // Both are references into the fixture: a test may change answer_ after the main window was
    // made and the next question gets the new answer. The fixture's members must therefore outlive
    // these boxes.
    AnsweringBoxes(std::vector<std::string>& asked, const bool& answer) : asked_(asked), answer_(answer) {}
    // Messages and errors go into the same list as questions, so an empty asked_ means that no box
    // of any kind came up, and its size counts all three kinds.
    void message(HWND, const std::wstring&, const std::wstring& text) override {
        asked_.push_back(utf8(text));
    }
    void error(HWND, const std::wstring&, const std::wstring& text) override { asked_.push_back(utf8(text)); }
    bool confirm(HWND, const std::wstring&, const std::wstring& text) override {
        asked_.push_back(utf8(text));
        return answer_;
    }

  private:
    std::vector<std::string>& asked_;
    const bool& answer_;
};

// One card that discovery would broadcast on; the canned finder never sends.
NetInterface cannedCard() {
    return testing::card("eth9", "10.0.0.2", "255.255.255.0");
}

// The namespace's lo as a card: the limited broadcast goes out on it (the namespace's default
// route is lo) and reaches the simulator's devices there and nowhere else. Not marked loopback,
// which discovery passes over.
NetInterface loopbackCard() {
    NetInterface lo = testing::card("lo", "127.0.0.1", "255.0.0.0");
    lo.broadcast = 0xFFFFFFFF;
    return lo;
}

DiscoveredDevice device(std::uint8_t macEnd, std::uint32_t ip) {
    NetworkRecord record;
    record.subnet = 1;
    record.ip = ip;
    record.port = 8602;
    record.mask = 0xFFFFFF00;
    record.gateway = 0x0A000001;
    record.mac = {0x02, 0, 0, 0, 0, macEnd};
    DiscoveredDevice d;
    d.record = encodeNetworkRecord(record);
    d.mac = record.mac;
    d.ip = ip;
    d.interface = cannedCard();
    return d;
}

// The MACs end in 01, 02, 03 and the addresses in .10, .11, .12, so the tests can tell the rows
// apart and check their order. anySocket is set by hand, as the canned search opens no socket.
DiscoveryResult threeDevices() {
    DiscoveryResult result;
    result.anySocket = true;
    result.devices = {device(0x01, 0x0A00000A), device(0x02, 0x0A00000B), device(0x03, 0x0A00000C)};
    return result;
}

// A search that goes on until it is cancelled.
std::unique_ptr<DeviceFinder> endlessFinder() {
    // The third argument takes the place of the real search; it gets the options with the finder's
    // progress and stop hooks and returns the result itself.
    return std::make_unique<DeviceFinder>(
        DiscoveryOptions{}, [] { return std::vector<NetInterface>{cannedCard()}; },
        [](const std::vector<NetInterface>&, const DiscoveryOptions& o) {
            o.progress(1, 0);
            // The ten seconds bound the loop should the stop not come, so a failing test ends
            // instead of hanging. Otherwise stop() is polled every 2 ms and a cancel takes effect
            // almost at once.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!o.stop() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Ends as a search that ran and found nothing, which is what lets a test see whether a
            // cancelled search leaves the table alone.
            DiscoveryResult none;
            none.anySocket = true;
            return none;
        });
}

// Drives the real main window and the Commission window it opens from the test's own thread. No
// message loop runs by itself: what is posted to the windows waits until pump() or pumpUntil()
// takes it, so a test that expects a later change must pump for it. The usual order is to set the
// answers (openAnswer_, saveAnswer_, replacement_, answer_), call open(), then press buttons or
// send keys.
class WineCommission : public ::testing::Test {
  protected:
    void SetUp() override {
        form_ =
            std::make_unique<TForm1>(link_, "127.0.0.1", std::make_unique<AnsweringBoxes>(asked_, answer_));
        folder_ = tempFolder();
    }

    // The model on the namespace's loopback card, its discovery on `port`.
    CommissionModel::Options options(std::uint16_t port, int jobs = 128) const {
        // The 1500 ms wait leaves ample room for devices that answer 150 ms late. With the default
        // of 128 jobs the rows run side by side; the tests that need rows still unbegun when they
        // stop a run pass 1, so that the rows go one after another.
        CommissionModel::Options o;
        o.settings.discovery.port = port;
        o.settings.discovery.wait = std::chrono::milliseconds(600);
        o.settings.discovery.repeat = 1;
        o.settings.wait = std::chrono::milliseconds(1500);
        o.settings.retries = 1;
        o.settings.jobs = jobs;
        // Replaces the machine's own list of cards, so the model's discovery stays on the
        // namespace's loopback.
        o.environment.interfaces = [] { return std::vector<NetInterface>{loopbackCard()}; };
        o.defaultFolder = utf8(folder_);
        return o;
    }

    // A real search of the namespace's devices on `port`, as "Find Devices" makes it.
    static CommissionWindow::FinderMaker realFinder(std::uint16_t port) {
        // The port is captured by value because the maker is called later, when the button is
        // pressed. The finder gets no search function here, unlike the canned ones, so it does its
        // own sending. Port, wait and repeat match those in options().
        return [port] {
            DiscoveryOptions o;
            o.port = port;
            o.wait = std::chrono::milliseconds(600);
            o.repeat = 1;
            return std::make_unique<DeviceFinder>(o,
                                                  [] { return std::vector<NetInterface>{loopbackCard()}; });
        };
    }

    static CommissionWindow::FinderMaker cannedFinder(DiscoveryResult result) {
        // The result is copied into the maker and again into the search it makes, so each finder
        // carries its own copy and the button can be pressed more than once.
        return [result] {
            return std::make_unique<DeviceFinder>(
                DiscoveryOptions{}, [] { return std::vector<NetInterface>{cannedCard()}; },
                [result](const std::vector<NetInterface>&, const DiscoveryOptions&) { return result; });
        };
    }

    // The window as "Commission..." opens it, its model made from `o` and its search from `finder`.
    CommissionWindow& open(CommissionModel::Options o, CommissionWindow::FinderMaker finder) {
        // The model is made from the test's options, not from those the main window chose; only a
        // discovery port of 0 in `o` is filled in from the window's choice. With options(port),
        // port not 0, the test's port stands.
        form_->setCommissionMaker([o](CommissionModel::Options chosen) {
            CommissionModel::Options mine = o;
            mine.settings.discovery.port =
                o.settings.discovery.port ? o.settings.discovery.port : chosen.settings.discovery.port;
            return std::make_unique<CommissionModel>(std::move(mine));
        });
        // A null `finder` yields a null DeviceFinder. The tests that pass nullptr work from plan
        // or backup files and do not press FromDevices.
        form_->setFinderMaker([finder](const DiscoveryOptions&) {
            return finder ? finder() : std::unique_ptr<DeviceFinder>();
        });
        CommissionWindow::Asks asks;
        // These read the fixture's members when the window asks, not now, so a test sets the
        // answer just before the press that needs it and may change it between presses.
        asks.openPath = [this](HWND, const wchar_t*) { return openAnswer_; };
        asks.savePath = [this](HWND, const wchar_t*, const wchar_t*) { return saveAnswer_; };
        // Keeps the MACs the window offered, so a test can check them, and answers in place of the
        // replacement's box.
        asks.replacement = [this](HWND, const std::vector<std::string>& backup,
                                  const std::vector<std::string>&) {
            backupOffered_ = backup;
            return replacement_;
        };
        form_->setCommissionAsks(std::move(asks));
        // This click opens the window, so the makers and the asks have to be in place before it;
        // the window and model pointers are fetched after it.
        SendMessageW(form_->control("CommissionButton"), BM_CLICK, 0, 0);
        pump();
        window_ = form_->commissionWindow();
        model_ = form_->commissionModel();
        EXPECT_NE(window_, nullptr);
        return *window_;
    }

    // Empties the queue and returns without waiting. Messages go straight to dispatch and past
    // preTranslate, so keys that need the windows' key handling must go through key().
    void pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // The condition is tried before the first wait, so one that already holds returns true without
    // any pumping. Returns false once `ms` have gone by.
    template <typename Done>
    bool pumpUntil(Done done, int ms = 4000) {
        const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
        while (!done()) {
            // The signed difference stays right when the tick count wraps round: with the end at
            // 0x00000100 and the count still at 0xFFFFFF00 it is -512, so not yet due, where a
            // plain comparison would call it past.
            if (static_cast<LONG>(GetTickCount() - end) > 0) return false;
            // Wakes for a message or after 20 ms, whichever is first. The limit matters for
            // conditions that another thread changes without posting anything, such as the model's
            // progress.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            pump();
        }
        return true;
    }

    // A key as the program's message loop gets it: through the main window's keys, which hand the
    // Commission window's on. Shift held when asked.
    void key(WPARAM key, bool shift = false) {
        BYTE state[256] = {};
        GetKeyboardState(state);
        // The high bit, 0x80, marks a key as held in this thread's key table, where GetKeyState
        // looks. It is written both ways so that a Shift left from elsewhere does not turn a Tab
        // into Shift+Tab.
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
        // Addressed to the focused window, as a real key would be, so a test picks the receiver
        // with SetFocus beforehand. With no focus in this thread it goes to the Commission window
        // itself.
        MSG message{GetFocus() ? GetFocus() : window_->handle(), WM_KEYDOWN, key, 0, 0, {}};
        // A key that preTranslate has taken must not be dispatched as well, or the control would
        // act on it a second time.
        if (!form_->preTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Lets Shift go again, so that it does not hold for whatever follows.
        state[VK_SHIFT] = 0;
        SetKeyboardState(state);
        pump();
    }

    // SendMessageW returns after the click has been handled, and the pump then takes what the
    // handler posted. A press that brings up a modal box therefore returns only when that box has
    // closed.
    void press(Button which) {
        SendMessageW(window_->button(which), BM_CLICK, 0, 0);
        pump();
    }

    bool enabled(Button which) const { return IsWindowEnabled(window_->button(which)) != FALSE; }

    // The run's end as the window shows it: every outcome column filled and Stop off again.
    bool runEnded(int ms = 15000) {
        // Both halves are needed: the model can be finished before the window has taken in the
        // end, and the list's texts are read from the window. Call it after a press that starts a
        // run, which has put Stop on by the time it returns; with no run begun it would be true at
        // once.
        return pumpUntil([this] { return !model_->running() && !enabled(Button::Stop); }, ms);
    }

    std::string status() const { return windowText(window_->statusLine()); }

    // The order of these members matters, as they are destroyed from the last to the first: form_
    // goes before the link it was given and before asked_ and answer_, to which its boxes hold
    // references.
    UdpLink udp_;
    LinkPortFor<UdpLink> link_{udp_};
    std::vector<std::string> asked_;
    bool answer_ = true;
    std::unique_ptr<TForm1> form_;
    // Not owned here. open() fills both from the main window, and a test that closes the window
    // and opens it again must fetch them anew.
    CommissionModel* model_ = nullptr;
    CommissionWindow* window_ = nullptr;
    std::wstring folder_;
    std::wstring openAnswer_, saveAnswer_;
    std::optional<CommissionWindow::Asks::Replacement> replacement_;
    std::vector<std::string> backupOffered_;
};

// ---- fed through the seams: no network ---------------------------------------------------------

// "Commission..." works while the link is closed, as "Find Devices" does.
TEST_F(WineCommission, TheMainWindowsButtonIsOffWhileTheLinkIsOpen) {
    // The button follows the link's state both ways: on at first, off while the link is open, on
    // again after closing. Button32 opens and closes the link, so the second click on it undoes
    // the first.
    EXPECT_TRUE(IsWindowEnabled(form_->control("CommissionButton")));
    form_->setText("Edit4", "127.0.0.1");
    form_->setText("Edit6", "0");
    SendMessageW(form_->control("Button32"), BM_CLICK, 0, 0);
    ASSERT_EQ(form_->caption("Button32"), "Close");
    EXPECT_FALSE(IsWindowEnabled(form_->control("CommissionButton")));
    SendMessageW(form_->control("Button32"), BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(form_->control("CommissionButton")));
    EXPECT_EQ(form_->commissionWindow(), nullptr);
}

TEST_F(WineCommission, TheDeviceListsRowsShowAndABadCellIsMarkedWithItsReason) {
    // The steps below build on one another: the table is loaded, row 1 gets a bad address, Apply
    // is refused, and the same cell is put right. The selection stays on that cell, which is why
    // Enter alone opens it again each time.
    CommissionWindow& w = open({}, cannedFinder(threeDevices()));
    EXPECT_EQ(windowText(w.handle()), "Commission");
    EXPECT_FALSE(IsWindowEnabled(form_->handle())) << "modal over the main window";
    EXPECT_FALSE(enabled(Button::Check));
    EXPECT_FALSE(enabled(Button::Stop));
    press(Button::FromDevices);
    // The search's result reaches the list through later messages, so the rows are pumped for and
    // not expected right after the press.
    ASSERT_TRUE(pumpUntil([&] { return ListView_GetItemCount(w.list()) == 3; }));
    const HWND header = ListView_GetHeader(w.list());
    // The reason is the last column, so its index plus one is the number of columns.
    ASSERT_EQ(Header_GetItemCount(header), CommissionWindow::kReasonColumn + 1);
    EXPECT_EQ(columnTexts(w.list(), 0),
              (std::vector<std::string>{"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03"}));
    EXPECT_EQ(columnTexts(w.list(), columnOf("ip")),
              (std::vector<std::string>{"10.0.0.10", "10.0.0.11", "10.0.0.12"}));
    EXPECT_EQ(listText(w.list(), 0, columnOf("port")), "8602");
    EXPECT_EQ(listText(w.list(), 0, CommissionWindow::kOutcomeColumn), "");
    EXPECT_TRUE(enabled(Button::Check));
    EXPECT_TRUE(enabled(Button::Apply));
    EXPECT_FALSE(enabled(Button::Undo)) << "no run left a before-file";

    // Enter on the selected cell edits it; Enter takes the edit.
    w.select(1, columnOf("ip"));
    // key() sends to the focused window, and it is Enter in the list that opens the cell for
    // editing.
    SetFocus(w.list());
    key(VK_RETURN);
    ASSERT_EQ(GetFocus(), w.cellEdit());
    EXPECT_EQ(windowText(w.cellEdit()), "10.0.0.11");
    SetWindowTextW(w.cellEdit(), L"300.1.1.1");
    key(VK_RETURN);
    EXPECT_EQ(GetFocus(), w.list());
    // The "! " is part of the list's text only; the model keeps the cell as typed, so the mark
    // does not find its way into the value.
    EXPECT_EQ(model_->row(1).cells[static_cast<std::size_t>(columnOf("ip"))], "300.1.1.1");
    EXPECT_EQ(listText(w.list(), 1, columnOf("ip")), "! 300.1.1.1");
    EXPECT_EQ(listText(w.list(), 0, columnOf("ip")), "10.0.0.10") << "the other rows' cells unmarked";
    const std::string reason = windowText(w.cellLine());
    EXPECT_NE(reason.find("column ip"), std::string::npos) << reason;
    // problems runs parallel to cells: the same index gives a cell's text and what is wrong with
    // it. The line shows the selected cell's entry.
    EXPECT_EQ(reason, model_->row(1).problems[static_cast<std::size_t>(columnOf("ip"))]);
    EXPECT_FALSE(enabled(Button::Apply)) << "a bad cell writes nothing";

    // Esc gives an edit up: the cell keeps its text.
    key(VK_RETURN);
    SetWindowTextW(w.cellEdit(), L"10.0.0.99");
    key(VK_ESCAPE);
    // While a cell is being edited Esc belongs to the edit; elsewhere in this window it closes the
    // window.
    EXPECT_TRUE(w.isOpen());
    EXPECT_EQ(GetFocus(), w.list());
    EXPECT_EQ(listText(w.list(), 1, columnOf("ip")), "! 300.1.1.1");

    // Apply pressed anyway (its message, as a click that came before the button went off) sends
    // nothing: the model refuses and the status line says why.
    SendMessageW(w.handle(), WM_COMMAND, MAKEWPARAM(200 + static_cast<int>(Button::Apply), BN_CLICKED),
                 reinterpret_cast<LPARAM>(w.button(Button::Apply)));
    // The command above went to the window itself, with the button's id of 200 plus its enum
    // value, so the button being off played no part and the refusal has to come from behind it.
    pump();
    EXPECT_FALSE(model_->running());
    EXPECT_NE(status().find("refused, nothing sent"), std::string::npos) << status();

    // The fix clears the mark.
    key(VK_RETURN);
    SetWindowTextW(w.cellEdit(), L"10.0.0.21");
    key(VK_RETURN);
    EXPECT_EQ(listText(w.list(), 1, columnOf("ip")), "10.0.0.21");
    EXPECT_TRUE(enabled(Button::Apply));
    // Runs only when a folder for pictures is named. It leaves the table with a bad cell again, so
    // it has to stay the last step of this test.
    if (const char* shots = std::getenv("ACCESSCFG_SCREENSHOTS")) {
        key(VK_RETURN);
        SetWindowTextW(w.cellEdit(), L"10.0.0.300");
        key(VK_RETURN);
        key(VK_RIGHT);  // the bad cell on its red ground, the next one selected
        ShowWindow(form_->handle(), SW_SHOW);
        ShowWindow(w.handle(), SW_SHOW);
        // RDW_UPDATENOW paints before the call returns, so the bitmap shows the present state and
        // not one still waiting for a paint message.
        RedrawWindow(w.handle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump();
        saveClientBitmap(w.handle(), std::string(shots) + "\\win32-commission-bad-cell.bmp");
    }
}

// One plan file and what the window must show for it. marked holds pairs laid end to end: {0, ip,
// 1, ip} is the ip cell of row 0 and the ip cell of row 1. statusHas need only occur somewhere in
// the status line.
struct PlanFileCase {
    const char* name;
    std::string text;
    std::size_t rows;         // shown
    std::vector<int> marked;  // row, column pairs flattened
    const char* statusHas;
};

TEST_F(WineCommission, APlanFileIsShownWithEveryBadCellMarkedOrRefusedWhole) {
    // The binary case gives its length, 14, because the text has a zero byte in it: built from the
    // literal alone, the string would end before that byte, after 12. Its `rows` of 0 also shows
    // that a refused file does not leave the rows of the case before it standing.
    const std::vector<PlanFileCase> cases{
        {"a good plan with CRLF line ends",
         "mac,ip,unlock_time\r\n02:00:00:00:00:01,10.0.0.20,5\r\n",
         1,
         {},
         "1 rows"},
        {"two bad cells on two rows, both marked",
         "mac,ip,unlock_time\n02:00:00:00:00:01,10.0.0.20,500\n02:00:00:00:00:02,10.0.0.300,5\n",
         2,
         {0, columnOf("unlock_time"), 1, columnOf("ip")},
         "2 problems"},
        {"two rows giving one new IP: both ip cells",
         "mac,ip\n02:00:00:00:00:01,10.0.0.20\n02:00:00:00:00:02,10.0.0.20\n",
         2,
         {0, columnOf("ip"), 1, columnOf("ip")},
         "rows from"},
        {"not CSV at all: no rows, the engine's refusal",
         std::string("\x01\x02\xff\xfe binary\n\x00\x01", 14),
         0,
         {},
         "refused"},
    };
    // One window serves all the cases in turn, so each file opened must also clear the rows and
    // marks of the one before.
    CommissionWindow& w = open({}, nullptr);
    openAnswer_ = tempPath(L"plan.csv");
    for (const PlanFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(openAnswer_, c.text);
        press(Button::OpenPlan);
        ASSERT_EQ(static_cast<std::size_t>(ListView_GetItemCount(w.list())), c.rows);
        // A set of pairs, so the loops below can ask of each plan cell whether it should be
        // marked. They check both ways: an expected mark that is missing fails, and so does a mark
        // on a cell that should have none.
        std::set<std::pair<int, int>> marked;
        for (std::size_t i = 0; i + 1 < c.marked.size(); i += 2)
            marked.insert({c.marked[i], c.marked[i + 1]});
        for (int r = 0; r < ListView_GetItemCount(w.list()); ++r)
            for (int col = 0; col < CommissionWindow::kOutcomeColumn; ++col)
                EXPECT_EQ(listText(w.list(), r, col).rfind("! ", 0) == 0, marked.count({r, col}) == 1)
                    << "row " << r << " column " << kCommissionColumns[static_cast<std::size_t>(col)];
        EXPECT_NE(status().find(c.statusHas), std::string::npos) << status();
        // Apply needs at least one row and no bad cell. The refused file has no marks either, so
        // the row count has to be part of the condition.
        EXPECT_EQ(enabled(Button::Apply), c.rows > 0 && marked.empty());
    }
    DeleteFileW(openAnswer_.c_str());
}

// Tab never left the device list; here Tab goes round the window's controls that are on, Left
// and Right move the selected cell, and Esc closes from wherever the focus is.
TEST_F(WineCommission, TabGoesRoundLeftAndRightMoveAlongTheRowEscCloses) {
    CommissionWindow& w = open({}, cannedFinder(threeDevices()));
    press(Button::FromDevices);
    ASSERT_TRUE(pumpUntil([&] { return ListView_GetItemCount(w.list()) == 3; }));
    SetFocus(w.list());
    // The order Tab must follow: the list, the cell's edit, then the buttons that are on. A button
    // that is off is passed over, so a change to which buttons start enabled changes this list.
    std::vector<HWND> expected{w.list(), w.cellEdit()};
    for (Button b : {Button::OpenPlan, Button::FromDevices, Button::SavePlan, Button::Check, Button::Apply,
                     Button::Replace, Button::Close})
        expected.push_back(w.button(b));  // Stop, Save report and Undo are off
    std::vector<HWND> visited{GetFocus()};
    // Starts at 1 because the list, where the focus begins, is already in `visited`. Comparing the
    // whole vectors afterwards shows the full path when one stop is wrong.
    for (std::size_t i = 1; i < expected.size(); ++i) {
        key(VK_TAB);
        visited.push_back(GetFocus());
    }
    EXPECT_EQ(visited, expected);
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), w.list()) << "round again";
    // Shift+Tab from the first control goes to the last, which shows that the round closes in both
    // directions.
    key(VK_TAB, true);
    EXPECT_EQ(GetFocus(), w.button(Button::Close));

    SetFocus(w.list());
    w.select(0, columnOf("ip"));
    key(VK_RIGHT);
    EXPECT_EQ(w.selectedColumn(), columnOf("ip") + 1);
    // One step right of ip and two back left end one column before ip.
    key(VK_LEFT);
    key(VK_LEFT);
    EXPECT_EQ(w.selectedColumn(), columnOf("ip") - 1);
    // The edit follows the selection: it shows the newly selected cell's text without Enter being
    // pressed.
    EXPECT_EQ(windowText(w.cellEdit()), model_->row(0).cells[static_cast<std::size_t>(columnOf("ip") - 1)]);
    key(VK_DOWN);
    EXPECT_EQ(w.selectedRow(), 1);

    // Enter on a button presses it.
    SetFocus(w.button(Button::SavePlan));
    // Set before the key, because the save question is answered from it while Enter is being
    // handled.
    saveAnswer_ = tempPath(L"saved.csv");
    key(VK_RETURN);
    const std::string saved = readFile(saveAnswer_);
    DeleteFileW(saveAnswer_.c_str());
    EXPECT_NE(saved.find("02:00:00:00:00:03"), std::string::npos) << saved;
    // Saving makes the chosen file the model's plan path. The file itself is already deleted; only
    // the path is compared.
    EXPECT_EQ(model_->planPath(), utf8(saveAnswer_));

    SetFocus(w.button(Button::Check));
    key(VK_ESCAPE);
    EXPECT_FALSE(w.isOpen());
    EXPECT_TRUE(IsWindowEnabled(form_->handle()));
    EXPECT_TRUE(asked_.empty()) << "nothing runs: closing asks nothing";
}

TEST_F(WineCommission, ClosingDuringASearchAsksFirstAndStopEndsIt) {
    CommissionWindow& w = open({}, [] { return endlessFinder(); });
    // A plan of one row goes in first, so that there is something to lose: the stopped search
    // below has to leave this row in place.
    openAnswer_ = tempPath(L"kept.csv");
    writeFile(openAnswer_, "mac,unlock_time\n02:00:00:00:00:01,5\n");
    press(Button::OpenPlan);
    // The rows are in the model by now, so the file is no longer needed.
    DeleteFileW(openAnswer_.c_str());
    ASSERT_EQ(ListView_GetItemCount(w.list()), 1);
    press(Button::FromDevices);
    // A search counts as a run here: Stop is on, and the buttons that would start something else
    // or load another table are off.
    EXPECT_TRUE(enabled(Button::Stop));
    EXPECT_FALSE(enabled(Button::Check));
    EXPECT_FALSE(enabled(Button::OpenPlan));
    answer_ = false;
    // Sent, not posted, so the question has been asked and answered by the time it returns and
    // asked_ can be checked without pumping.
    SendMessageW(w.handle(), WM_CLOSE, 0, 0);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_NE(asked_[0].find("A run is going"), std::string::npos) << asked_[0];
    EXPECT_TRUE(w.isOpen()) << "No keeps the window";
    press(Button::Stop);
    // Stop only asks the search to end. Its end comes from the search's own loop, so the buttons
    // are pumped for.
    EXPECT_TRUE(pumpUntil([&] { return enabled(Button::FromDevices); }));
    EXPECT_FALSE(enabled(Button::Stop));
    EXPECT_EQ(ListView_GetItemCount(w.list()), 1) << "a search stopped before it found any keeps the table";
    EXPECT_EQ(status().rfind("Cancelled", 0), 0u) << status();
    // A second endless search, closed this time with Yes. The size of 2 below shows one more
    // question for it, and none for the Stop in between.
    press(Button::FromDevices);
    answer_ = true;
    key(VK_ESCAPE);
    EXPECT_EQ(asked_.size(), 2u);
    EXPECT_FALSE(w.isOpen());
    EXPECT_TRUE(IsWindowEnabled(form_->handle()));
}

// ---- real runs against the simulator's devices in the namespace ------------------------------------

class WineCommissionRun : public WineCommission {
  protected:
    void SetUp() override {
        WineCommission::SetUp();
        port_ = portFrom("ACCESSCFG_DEVICES_PORT");
        slowPort_ = portFrom("ACCESSCFG_SLOW_DEVICES_PORT");
        manyPort_ = portFrom("ACCESSCFG_MANY_DEVICES_PORT");
        // Skipping in SetUp keeps the test's body from running at all, so without the simulator
        // these tests show as skipped and not as failed.
        if (port_ == 0 || slowPort_ == 0)
            GTEST_SKIP() << "no simulator devices: run tests/windows/commission_netns.sh (as root)";
    }

    // mac,unlock_time for the simulator's devices 0 .. count-1 (00:11:22:33:44:55 plus k), and
    // delay_time when one is given.
    std::wstring unlockPlan(int count, int seconds, int delay = -1) {
        // A negative delay leaves the column out altogether. 0 is a real value and is written, as
        // the 200-device test needs when it sets the delay back.
        std::string text = delay < 0 ? "mac,unlock_time\n" : "mac,unlock_time,delay_time\n";
        for (int k = 0; k < count; ++k) {
            char mac[32];
            // The offset is added to the last two bytes as one number so that it carries: k = 5
            // gives 44:5A, k = 171 gives 45:00 and k = 199 gives 45:1C. Adding to the last byte
            // alone would go wrong in the plans for 200 devices.
            std::snprintf(mac, sizeof mac, "00:11:22:33:%02X:%02X", (0x4455 + k) >> 8, (0x4455 + k) & 0xFF);
            text += std::string(mac) + "," + std::to_string(seconds) +
                    (delay < 0 ? "" : "," + std::to_string(delay)) + "\n";
        }
        // The name holds the count and the seconds but not the delay, so two plans that differ in
        // the delay alone would share a file. The calls in these tests differ in count or seconds.
        const std::wstring path =
            folder_ + L"\\unlock-" + std::to_wstring(count) + L"-" + std::to_wstring(seconds) + L".csv";
        writeFile(path, text);
        return path;
    }

    // Watches the window from another thread while a run goes: how long the slowest message
    // waited for an answer, and how many progress positions it saw.
    struct Prober {
        std::atomic<bool> done{false};
        std::atomic<long long> slowestMs{0};
        std::atomic<int> answers{0};
        std::set<LRESULT> positions;
        std::thread thread;

        void start(HWND window, HWND bar) {
            thread = std::thread([this, window, bar] {
                while (!done) {
                    const auto t0 = std::chrono::steady_clock::now();
                    DWORD_PTR position = 0;
                    // Returns 0 when the time runs out, and such a probe is not counted as an
                    // answer. The limit of 3000 ms lets the loop come back to `done` even when the
                    // window's thread does not answer.
                    if (SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 3000, &position)) {
                        ++answers;
                        positions.insert(static_cast<LRESULT>(position));
                    }
                    DWORD_PTR ignored = 0;
                    // WM_NULL does nothing, so this measures the bare wait for the window. The
                    // time taken below covers both messages, the progress bar's and this one.
                    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 3000, &ignored);
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - t0)
                                        .count();
                    // Only this thread writes the value, so reading it and storing it in two steps
                    // loses nothing.
                    slowestMs = std::max<long long>(slowestMs, ms);
                    // The pause keeps the probing from becoming a load of its own. A bar position
                    // that lasts less than this can go unseen, so the tests ask for a least number
                    // of positions and not for all of them.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        }
        void finish() {
            done = true;
            if (thread.joinable()) thread.join();
        }
    };

    std::uint16_t port_ = 0, slowPort_ = 0, manyPort_ = 0;
};

TEST_F(WineCommissionRun, TheDeviceListFromTheNetworkThenCheckShowsCurrentToPlannedAndWritesNothing) {
    CommissionWindow& w = open(options(port_), realFinder(port_));
    press(Button::FromDevices);
    ASSERT_TRUE(pumpUntil([&] { return ListView_GetItemCount(w.list()) == 6; }, 5000)) << status();
    EXPECT_EQ(columnTexts(w.list(), columnOf("ip")),
              (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                        "127.0.0.6"}));
    // Row 5 is the device with k = 5: 0x4455 + 5 is 0x445A.
    EXPECT_EQ(listText(w.list(), 5, 0), "00:11:22:33:44:5A");
    // The plan opened here takes the place of the rows found by the search, with one new unlock
    // time for the same six devices.
    openAnswer_ = unlockPlan(6, 9);
    press(Button::OpenPlan);
    ASSERT_EQ(ListView_GetItemCount(w.list()), 6);
    press(Button::Check);
    ASSERT_TRUE(runEnded()) << status();
    EXPECT_EQ(columnTexts(w.list(), CommissionWindow::kOutcomeColumn),
              std::vector<std::string>(6, "planned"));
    const std::string reason = listText(w.list(), 0, CommissionWindow::kReasonColumn);
    EXPECT_NE(reason.find("->"), std::string::npos) << reason;
    EXPECT_NE(status().find("nothing written"), std::string::npos) << status();
    // The bar counts rows that have ended, so it stands at 6 after a check just as it does after a
    // run that writes.
    EXPECT_EQ(SendMessageW(w.progressBar(), PBM_GETPOS, 0, 0), 6);
    EXPECT_FALSE(enabled(Button::Undo)) << "a check makes no before-file";
}

// Apply runs the rows one at a time on devices that answer 150 ms late; Stop lets the row in
// flight finish and ends the rest "not-attempted: interrupted"; the window answers throughout.
TEST_F(WineCommissionRun, ApplyShowsProgressAndLiveOutcomesAndStopEndsTheRest) {
    // One job at a time, so that rows are still waiting when Stop is pressed; with 128 all six
    // could be under way and none would be left to interrupt.
    CommissionWindow& w = open(options(slowPort_, 1), nullptr);
    // Shown, because a hidden window is not painted: the prober is to time a window that also has
    // its rows to draw.
    ShowWindow(form_->handle(), SW_SHOW);
    ShowWindow(w.handle(), SW_SHOW);
    openAnswer_ = unlockPlan(6, 4);
    press(Button::OpenPlan);
    Prober prober;
    prober.start(w.handle(), w.progressBar());
    const auto started = std::chrono::steady_clock::now();
    press(Button::Apply);
    EXPECT_TRUE(enabled(Button::Stop));
    EXPECT_FALSE(enabled(Button::Apply));
    EXPECT_FALSE(IsWindowEnabled(w.cellEdit())) << "no edit during a run";
    // Stop must not come before a row has ended, or the check below for at least one "done" would
    // have nothing to rest on.
    ASSERT_TRUE(pumpUntil([&] { return model_->progress().ended >= 1; }, 8000)) << status();
    // The model counts a row as ended before the list need show it, so the text gets a little time
    // of its own to appear.
    EXPECT_TRUE(
        pumpUntil([&] { return listText(w.list(), 0, CommissionWindow::kOutcomeColumn) == "done"; }, 500))
        << "a row's outcome shows while the run goes";
    if (const char* shots = std::getenv("ACCESSCFG_SCREENSHOTS")) {
        RedrawWindow(w.handle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        saveClientBitmap(w.handle(), std::string(shots) + "\\win32-commission-running.bmp");
    }
    press(Button::Stop);
    ASSERT_TRUE(runEnded()) << status();
    const auto took = std::chrono::steady_clock::now() - started;
    prober.finish();

    const std::vector<std::string> outcomes = columnTexts(w.list(), CommissionWindow::kOutcomeColumn);
    const auto done = std::count(outcomes.begin(), outcomes.end(), "done");
    const auto interrupted = std::count(outcomes.begin(), outcomes.end(), "not-attempted");
    EXPECT_GE(done, 1);
    EXPECT_GE(interrupted, 1);
    // Together with the two checks above, this rules out a third outcome: a row cut off halfway
    // would make the sum less than 6.
    EXPECT_EQ(done + interrupted, 6) << "only done and not-attempted";
    for (int r = 0; r < 6; ++r)
        if (outcomes[static_cast<std::size_t>(r)] == "not-attempted") {
            EXPECT_EQ(listText(w.list(), r, CommissionWindow::kReasonColumn), "interrupted") << r;
        }
    // Rows that were not attempted count as ended too, so a stopped run still fills the bar.
    EXPECT_EQ(SendMessageW(w.progressBar(), PBM_GETPOS, 0, 0), 6);
    EXPECT_NE(status().find("incomplete"), std::string::npos) << status();
    // The devices answer 150 ms late, so a window that waited for several device answers in a row
    // on its own thread would go over this limit.
    EXPECT_LT(prober.slowestMs.load(), 200) << "a message waited that long for the window";
    EXPECT_GE(prober.answers.load(), 5);
    EXPECT_GE(prober.positions.size(), 2u) << "the progress bar moved while the run went";
    std::printf(
        "   commission run, 6 rows, stopped: %lld ms; %zd done, %zd interrupted; slowest answer %lld ms "
        "(%d answered, %zu progress positions seen)\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()), done,
        interrupted, prober.slowestMs.load(), prober.answers.load(), prober.positions.size());

    // The report, saved where the operator says, says the same.
    saveAnswer_ = folder_ + L"\\report.csv";
    press(Button::SaveReport);
    const std::string report = readFile(saveAnswer_);
    // rfind from position 0 finds the text only at the very start, so this checks that the header
    // is the first line.
    EXPECT_EQ(report.rfind("mac,outcome,reason,written,verified\n", 0), 0u) << report;
    // One header line and six rows, each ended by a line feed, make 7. The rows not attempted are
    // in the report as well.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 7) << report;
    EXPECT_EQ(static_cast<long>(report.find("not-attempted,interrupted") != std::string::npos), 1) << report;
    EXPECT_FALSE(model_->lastReportPath().empty()) << "also kept beside the plan";
    if (const char* shots = std::getenv("ACCESSCFG_SCREENSHOTS")) {
        w.select(1, columnOf("unlock_time"));
        RedrawWindow(w.handle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump();
        saveClientBitmap(w.handle(), std::string(shots) + "\\win32-commission.bmp");
    }
}

// The same 200 devices written once by the model alone and once through the window, with the same
// waits and jobs: the window should cost no time of its own, and answer throughout. (The command
// line cannot be the measure here: under Wine lo is no card it may broadcast on.)
TEST_F(WineCommissionRun, TwoHundredRowsThroughTheWindowTakeAsLongAsTheModelAlone) {
    // The two plans differ in both columns, 6 and 90 against 5 and 0, so the second run has new
    // values to write to every device and does the same amount of work as the first.
    const std::wstring building = unlockPlan(200, 6, 90), back = unlockPlan(200, 5, 0);
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds alone{0};
    {
        // The block ends this model before the window makes its own, so the two do not work on the
        // same devices at once and the times can be compared.
        CommissionModel model(options(manyPort_));
        ASSERT_TRUE(model.openPlan(utf8(building))) << model.statusText();
        const auto t0 = Clock::now();
        ASSERT_TRUE(model.apply()) << model.statusText();
        // Blocks until the run is over. No window is involved here, so nothing needs pumping
        // meanwhile.
        model.wait();
        alone = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        std::size_t done = 0;
        // Adds 1 for each row whose outcome is "done" and 0 for the others.
        for (const CommissionRowView& row : model.rows()) done += row.outcome == "done";
        EXPECT_EQ(done, 200u) << model.statusText();
    }
    CommissionWindow& w = open(options(manyPort_), nullptr);
    ShowWindow(form_->handle(), SW_SHOW);
    ShowWindow(w.handle(), SW_SHOW);
    openAnswer_ = back;
    press(Button::OpenPlan);
    ASSERT_EQ(ListView_GetItemCount(w.list()), 200);
    Prober prober;
    prober.start(w.handle(), w.progressBar());
    const auto t0 = Clock::now();
    press(Button::Apply);
    ASSERT_TRUE(runEnded(60000)) << status();
    // Held further down to a quarter more than the model's own time plus 500 ms: if the model
    // alone took 2000 ms, the window must stay under 3000.
    const auto windowed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    prober.finish();
    const std::vector<std::string> outcomes = columnTexts(w.list(), CommissionWindow::kOutcomeColumn);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "done"), 200) << status();
    std::printf(
        "   200 rows: the model alone %lld ms, through the window %lld ms (%+.1f%%); slowest answer %lld ms "
        "(%d answered, %zu progress positions seen)\n",
        static_cast<long long>(alone.count()), static_cast<long long>(windowed.count()),
        100.0 * (static_cast<double>(windowed.count()) / static_cast<double>(alone.count()) - 1),
        prober.slowestMs.load(), prober.answers.load(), prober.positions.size());
    // Generous bounds for a loaded machine; the figures above are the measure.
    EXPECT_LT(windowed.count(), alone.count() * 5 / 4 + 500);
    EXPECT_LT(prober.slowestMs.load(), 200);
}

// Closing while rows run asks first; No leaves the run going, Yes stops it as Stop does.
TEST_F(WineCommissionRun, ClosingDuringARunAsksFirst) {
    CommissionWindow& w = open(options(slowPort_, 1), nullptr);
    openAnswer_ = unlockPlan(6, 6);
    press(Button::OpenPlan);
    press(Button::Apply);
    // One row has ended and, with one job at a time, later ones have not begun, so the run is
    // surely still going when Esc asks to close.
    ASSERT_TRUE(pumpUntil([&] { return model_->progress().ended >= 1; }, 8000)) << status();
    answer_ = false;
    key(VK_ESCAPE);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_NE(asked_[0].find("Stop it and close"), std::string::npos) << asked_[0];
    EXPECT_TRUE(w.isOpen());
    EXPECT_TRUE(model_->running()) << "No leaves the run going";
    answer_ = true;
    // The close goes through the button this time, and asks the same as Esc did.
    SendMessageW(w.button(Button::Close), BM_CLICK, 0, 0);
    EXPECT_EQ(asked_.size(), 2u);
    EXPECT_FALSE(w.isOpen());
    EXPECT_TRUE(IsWindowEnabled(form_->handle()));
    // The window can be closed while the row in flight is still finishing. The model is still
    // there after the close, and its rows are read once the run has really ended.
    model_->wait();
    std::size_t interrupted = 0;
    for (const CommissionRowView& row : model_->rows()) interrupted += row.reason == "interrupted";
    EXPECT_GE(interrupted, 1u) << "the rows not begun were not attempted";
}

// Apply writes every device and reads it back; "Undo last run" then checks the before-file and
// its Apply writes the old values back, read back as well.
TEST_F(WineCommissionRun, ApplyThenUndoWritesTheOldValuesBack) {
    CommissionWindow& w = open(options(port_), nullptr);
    // 7 must be a value the first three devices do not hold already, because the test tells the
    // old values from the new by it. Keep it apart from what the other tests write to the devices
    // on this port.
    openAnswer_ = unlockPlan(3, 7);
    press(Button::OpenPlan);
    press(Button::Apply);
    ASSERT_TRUE(runEnded()) << status();
    EXPECT_EQ(columnTexts(w.list(), CommissionWindow::kOutcomeColumn), std::vector<std::string>(3, "done"));
    // The plan gives only the unlock time, so that is the one field read back and listed as
    // verified.
    for (const CommissionRowView& row : model_->rows())
        EXPECT_EQ(row.verified, std::vector<std::string>{"unlock-time"}) << row.cells[0];
    EXPECT_NE(status().find("applied: 3 rows: 3 done"), std::string::npos) << status();
    ASSERT_TRUE(enabled(Button::Undo));
    // Taken before Undo is pressed, so that the plan path can be compared with the file the first
    // run left, whatever later runs do to the model's own record.
    const std::string before = model_->lastBeforePath();
    press(Button::Undo);
    // Undo starts a run itself, a check of the before-file, so it is waited for like any other. It
    // ends in "planned": nothing is written until Apply is pressed again.
    ASSERT_TRUE(runEnded()) << status();
    EXPECT_EQ(model_->planPath(), before);
    const std::vector<std::string> old = columnTexts(w.list(), columnOf("unlock_time"));
    ASSERT_EQ(old.size(), 3u);
    for (const std::string& value : old)
        EXPECT_NE(value, "7") << "the before-file holds what the devices had";
    EXPECT_EQ(columnTexts(w.list(), CommissionWindow::kOutcomeColumn),
              std::vector<std::string>(3, "planned"));
    press(Button::Apply);
    ASSERT_TRUE(runEnded()) << status();
    EXPECT_EQ(columnTexts(w.list(), CommissionWindow::kOutcomeColumn), std::vector<std::string>(3, "done"));
    // Read back equal after each write: the devices hold what they held first.
    const std::vector<CommissionRowView> undone = model_->rows();
    ASSERT_EQ(undone.size(), 3u);
    for (std::size_t r = 0; r < undone.size(); ++r) {
        // The cells must still be the old values and each must be verified: only both together
        // show that the devices were set back, and not merely that a run went through.
        EXPECT_EQ(undone[r].cells[static_cast<std::size_t>(columnOf("unlock_time"))], old[r]);
        EXPECT_EQ(undone[r].verified, std::vector<std::string>{"unlock-time"}) << undone[r].cells[0];
    }
}

// A backup's row keyed to a new device is applied by the window; while the old device answers,
// the run is refused and nothing is written.
TEST_F(WineCommissionRun, ReplaceDeviceAppliesTheOldRowToTheNewAndRefusesWhileTheOldAnswers) {
    CommissionWindow& w = open(options(port_), nullptr);
    openAnswer_ = folder_ + L"\\backup.csv";
    // The first MAC is not one of the simulator's devices, so it is silent on the network, as a
    // broken device would be. The second is the simulator's first device, which does answer.
    writeFile(openAnswer_, "mac,unlock_time,delay_time\n02:00:00:00:00:99,8,3\n00:11:22:33:44:55,2,2\n");
    replacement_ = CommissionWindow::Asks::Replacement{"02:00:00:00:00:99", "00:11:22:33:44:57"};
    press(Button::Replace);
    // The backup's MACs are offered in the order of the file, whether or not the device answers.
    EXPECT_EQ(backupOffered_, (std::vector<std::string>{"02:00:00:00:00:99", "00:11:22:33:44:55"}));
    ASSERT_EQ(ListView_GetItemCount(w.list()), 1);
    // Only the chosen row is taken from the backup: it carries the new device's MAC, k = 2, with
    // the old device's values, 8 and 3.
    EXPECT_EQ(listText(w.list(), 0, 0), "00:11:22:33:44:57");
    EXPECT_EQ(listText(w.list(), 0, columnOf("unlock_time")), "8");
    press(Button::Apply);
    ASSERT_TRUE(runEnded()) << status();
    EXPECT_EQ(listText(w.list(), 0, CommissionWindow::kOutcomeColumn), "done") << status();

    // The old device still on the network: refused before anything is written.
    replacement_ = CommissionWindow::Asks::Replacement{"00:11:22:33:44:55", "00:11:22:33:44:58"};
    press(Button::Replace);
    press(Button::Apply);
    // This refusal comes out of a run and not from the press itself, so the end of the run is
    // waited for before the status is read.
    ASSERT_TRUE(runEnded()) << status();
    EXPECT_NE(status().find("refused"), std::string::npos) << status();
    EXPECT_NE(listText(w.list(), 0, CommissionWindow::kOutcomeColumn), "done");
}

}  // namespace
}  // namespace accesscfg::win32

namespace accesscfg::win32 {
namespace {

// The replacement's own box, as the operator fills it: its fields found on the screen while its
// loop runs (a timer of this thread), the new MAC typed, Replace pressed.
TEST_F(WineCommission, TheReplaceBoxOffersTheBackupsMacsAndTakesTheTypedNewOne) {
    CommissionWindow& w = open({}, nullptr);
    CommissionWindow::Asks asks;
    const std::wstring backup = folder_ + L"\\backup-box.csv";
    writeFile(backup, "mac,unlock_time\n02:00:00:00:00:31,6\n02:00:00:00:00:32,9\n");
    // replacement is left unset, so the window puts up its own box instead of calling the test.
    asks.openPath = [backup](HWND, const wchar_t*) { return backup; };
    form_->setCommissionAsks(asks);  // the box itself answers the replacement
    // The window from open() is closed and a second one opened under the new asks. From here on
    // the test goes through window_ and model_, fetched again below, and no longer through `w`.
    SendMessageW(w.handle(), WM_CLOSE, 0, 0);
    SendMessageW(form_->control("CommissionButton"), BM_CLICK, 0, 0);
    pump();
    window_ = form_->commissionWindow();
    model_ = form_->commissionModel();
    // Static because the timer's callback has to be a plain function pointer, and a lambda that
    // captures cannot become one. It outlives the test, so it is cleared first for the case that
    // the test is repeated in one process.
    static std::vector<std::string> offered;
    offered.clear();
    // press() below does not return while the box is up, so the box has to be filled from inside
    // its own loop. A timer without a window is delivered to this thread's queue, and that loop
    // dispatches it to the callback.
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        const HWND box = FindWindowW(L"AccesscfgReplace", nullptr);
        // The box may not be up yet at the first tick; the timer stays set and looks again 50 ms
        // later.
        if (!box) return;
        // Stopped before anything is filled in, so that another tick cannot fill the box a second
        // time. With no window given, SetTimer chose the id itself, and the callback gets it as
        // `id`.
        KillTimer(nullptr, id);
        const HWND oldMac = GetDlgItem(box, 10), newMac = GetDlgItem(box, 11);
        for (int i = 0; i < SendMessageW(oldMac, CB_GETCOUNT, 0, 0); ++i) {
            wchar_t text[64] = {};
            SendMessageW(oldMac, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            offered.push_back(utf8(text));
        }
        // Index 1 is the second MAC, the one ending in 32. Its unlock time is 9 where the first
        // has 6, so the list shows below which row was taken.
        SendMessageW(oldMac, CB_SETCURSEL, 1, 0);
        SetWindowTextW(newMac, L"02:00:00:00:00:77");
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    // Returns once the timer has pressed OK in the box, so `offered` is complete when the next
    // line reads it.
    press(Button::Replace);
    EXPECT_EQ(offered, (std::vector<std::string>{"02:00:00:00:00:31", "02:00:00:00:00:32"}));
    ASSERT_EQ(ListView_GetItemCount(window_->list()), 1);
    EXPECT_EQ(listText(window_->list(), 0, 0), "02:00:00:00:00:77");
    EXPECT_EQ(listText(window_->list(), 0, columnOf("unlock_time")), "9") << "the old device's row";
    EXPECT_TRUE(IsWindowEnabled(window_->handle())) << "the box gave the window back";
    EXPECT_NE(status().find("replace 02:00:00:00:00:32 by 02:00:00:00:00:77"), std::string::npos) << status();
}

}  // namespace
}  // namespace accesscfg::win32
