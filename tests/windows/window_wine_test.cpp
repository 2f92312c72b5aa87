// The Win32 window driven in-process through its window interface and its native controls, on
// the real link against the Linux simulator on 127.0.0.1. Runs under Wine on a virtual screen.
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
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cards.h"
#include "device_finder.h"
#include "link_port.h"
#include "main_window.h"
#include "network_record.h"
#include "presenter.h"
#include "udp_link.h"
#include "udp_socket.h"
#include "window_capture.h"
#include "window_texts.h"
#include "wine_env.h"

namespace accesscfg::win32 {
namespace {

// Drives the main window in-process: tests send native Win32 messages to its controls, then
// compare the log, the status line, the recorded boxes and the frame rows with what the exchange
// should have left there. The base fixture joins a real UDP link, its port, a box recorder and the
// form, and a fresh set is built for each test. A derived fixture adds the device list, whose
// search is replaced by a function returning prepared devices. Everything runs on the test's own
// thread, so queued messages and timers move only while something pumps them.
struct Box {
    std::string kind;  // "message", "error" or "confirm"
    std::string title;
    std::string text;
};

// Records every box instead of showing it; "Sure?" is answered Yes.
class RecordingBoxes final : public BoxPresenter {
  public:
    // Keeps a reference, so the vector has to outlive the form that owns this presenter. The tests
    // declare their vector before the form for that reason.
    explicit RecordingBoxes(std::vector<Box>& boxes) : boxes_(boxes) {}
    void message(HWND, const std::wstring& title, const std::wstring& text) override {
        boxes_.push_back({"message", utf8(title), utf8(text)});
    }
    void error(HWND, const std::wstring& title, const std::wstring& text) override {
        boxes_.push_back({"error", utf8(title), utf8(text)});
    }
    // Returning at once means no modal loop runs, so a command that asks first goes on within the
    // same sent click.
    bool confirm(HWND, const std::wstring& title, const std::wstring& text) override {
        boxes_.push_back({"confirm", utf8(title), utf8(text)});
        return true;
    }

  private:
    std::vector<Box>& boxes_;
};

class WineWindow : public ::testing::Test {
  protected:
    // The watcher can be set only once the form exists, because the presenter comes from it.
    // Without it the link would report its exchanges to nobody and neither the log nor the status
    // line would follow them. The pump then clears what creating the window left in the queue.
    void SetUp() override {
        form_ = std::make_unique<TForm1>(link_, "127.0.0.1", std::make_unique<RecordingBoxes>(boxes_));
        udp_.setWatcher(&form_->presenter());
        pump();
    }

    // Only the tests that need the screen show the window: without a window manager, Wine waits
    // about two seconds for a shown window to go when it is destroyed.
    void show() {
        ShowWindow(form_->handle(), SW_SHOW);
        pump();
    }

    // Empties the thread's queue and returns without waiting. The null window takes in every
    // window of the thread, the frame view and the device list included. Something that arrives
    // later, such as a timer tick, needs another call.
    void pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // A key as the program's message loop gets it: through the form's keys first. Ctrl and Shift
    // are held in the thread's key state while it is handled.
    void key(WPARAM key, bool control = false, bool shift = false) {
        // Starts from the thread's present key state and changes only Ctrl and Shift. The high
        // bit, 0x80, is what marks a key as held down when the handler asks for its state.
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[VK_CONTROL] = control ? 0x80 : 0;
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
        // The key goes to the window with the focus, or to the form if this thread has none, as
        // keyboard input would.
        MSG message{GetFocus() ? GetFocus() : form_->handle(), WM_KEYDOWN, key, 0, 0, {}};
        // A true result means the form has used the key up. Dispatching it as well would let the
        // control act on it a second time, for example by putting a Tab into the log.
        if (!form_->preTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Both modifiers are released again, or the next plain key in the same test would be taken
        // as a Ctrl or Shift combination.
        state[VK_CONTROL] = state[VK_SHIFT] = 0;
        SetKeyboardState(state);
        pump();
    }

    // The name of the control that has the focus, "" for none of the form's.
    std::string focused() const {
        // The focus window is compared with each control of the layout, so a focus in another
        // window, or none at all, gives the empty string.
        const HWND focus = GetFocus();
        for (const ControlRow& row : formLayout())
            if (form_->control(row.name) == focus) return std::string(row.name);
        return "";
    }

    // A press of the native button, as the mouse gives it.
    void press(std::string_view button) {
        // The click is sent, not posted, so the button's handler, with the whole network exchange
        // it may start, has finished when this returns. The pump afterwards handles what the
        // handler left in the queue.
        SendMessageW(form_->control(button), BM_CLICK, 0, 0);
        pump();
    }

    // Each character arrives at the control as its own WM_CHAR, the path on which the field's
    // filter and length limit act. setText writes the whole text at once and is used where typing
    // is not the subject.
    void type(std::string_view field, std::wstring_view keys) {
        for (wchar_t key : keys) SendMessageW(form_->control(field), WM_CHAR, key, 0);
    }

    // Lines come back joined by a carriage return and a line feed, which is why the expected logs
    // are written with both.
    std::string log() const { return windowText(form_->control("Memo1")); }

    // A failed ASSERT in here leaves only this helper, and the calling test goes on. The caption
    // turning to Close is the proof that the link was opened.
    void openToSimulator() {
        form_->setText("Edit4", "127.0.0.1");
        form_->setText("Edit5", std::to_string(testing::simulatorPort()));
        form_->setText("Edit6", "0");  // the system picks the local port
        press("Button32");
        ASSERT_EQ(form_->caption("Button32"), "Close");
    }

    void fillNetworkPage() {
        const char* octets[][2] = {{"edt1", "192"},  {"edt5", "168"},  {"edt7", "14"},   {"edt8", "3"},
                                   {"edt2", "8602"}, {"edt9", "255"},  {"edt10", "255"}, {"edt11", "255"},
                                   {"edt12", "0"},   {"edt13", "192"}, {"edt14", "168"}, {"edt15", "14"},
                                   {"edt16", "1"},   {"edt17", "192"}, {"edt18", "168"}, {"edt19", "14"},
                                   {"edt20", "20"},  {"edt3", "8600"}, {"edt21", "00"},  {"edt22", "11"},
                                   {"edt23", "22"},  {"edt24", "33"},  {"edt25", "44"},  {"edt26", "55"}};
        for (const auto& [field, text] : octets) form_->setText(field, text);
    }

    // The order of these four members matters, as they are destroyed in reverse. The form goes
    // first, while the port and the box vector it refers to still exist, and the port goes before
    // the link it wraps.
    UdpLink udp_;
    LinkPortFor<UdpLink> link_{udp_};
    std::vector<Box> boxes_;
    std::unique_ptr<TForm1> form_;
};

TEST_F(WineWindow, StartsWithTheLayoutsValuesInAFixedDialogFrame) {
    wchar_t title[128] = {};
    GetWindowTextW(form_->handle(), title, 128);
    EXPECT_EQ(utf8(title), "Access Control Configuration Tool-V04");
    // The client area holds the layout with the status line and the button beside it, no more.
    RECT client{};
    GetClientRect(form_->handle(), &client);
    // The frame starts at the layout's nominal size and grows with each control placed directly on
    // the form. Rows with a parent, and those marked alignTop, are left out because they do not
    // widen the client area.
    LONG right = kClientWidth, bottom = kClientHeight;
    for (const ControlRow& row : formLayout()) {
        if (!row.parent.empty() || row.alignTop) continue;
        right = std::max<LONG>(right, row.place.left + row.place.width);
        bottom = std::max<LONG>(bottom, row.place.top + row.place.height);
    }
    // Layout units are compared with pixels exactly and without scaling, so this holds only when
    // the screen runs at the layout's own DPI.
    EXPECT_EQ(client.right, right);
    EXPECT_EQ(client.bottom, bottom);
    EXPECT_GT(bottom, kClientHeight) << "the status line sits under the log";
    // Both bits must be clear: the first is the sizing border, the second the maximize button.
    const LONG style = GetWindowLongW(form_->handle(), GWL_STYLE);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "the frame must not resize";

    EXPECT_EQ(form_->text("Edit3"), "127.0.0.1");
    EXPECT_EQ(form_->text("Edit6"), "8600");
    EXPECT_EQ(form_->text("Edit4"), "192.168.14.3");
    EXPECT_EQ(form_->text("Edit5"), "8602");
    EXPECT_EQ(form_->spinValue("SpinEdit7"), 1);
    EXPECT_EQ(form_->spinValue("se3"), 0);
    EXPECT_EQ(form_->caption("Button32"), "Open");
    EXPECT_EQ(form_->caption("btn5"), "Factory Default In Network Setting    ");  // trailing blanks kept
    EXPECT_TRUE(form_->isChecked("rb1"));
    EXPECT_FALSE(form_->isChecked("rb2"));
    // The first page's panel is shown, the others hidden (the window itself is not on screen).
    EXPECT_NE(GetWindowLongW(form_->control("ts1"), GWL_STYLE) & WS_VISIBLE, 0);
    // The style bit is read because IsWindowVisible also asks whether every parent is visible.
    // With the form itself not shown, it would say no for the first page too.
    EXPECT_EQ(GetWindowLongW(form_->control("ts3"), GWL_STYLE) & WS_VISIBLE, 0);
    // Every text field carries its length limit from the layout.
    for (const ControlRow& row : formLayout()) {
        // Rows with a maxLength of zero set no limit of their own, so there is nothing to compare
        // for them.
        if (row.kind == ControlKind::Text && row.maxLength > 0) {
            EXPECT_EQ(SendMessageW(form_->control(row.name), EM_GETLIMITTEXT, 0, 0), row.maxLength)
                << row.name;
        }
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(WineWindow, TypedCharactersPassTheFieldsFilterAndItsLimit) {
    struct Row {
        const char* name;
        const char* field;
        std::wstring_view keys;
        const char* text;
    };
    // In the first row the letter and the dot are refused and the limit then drops the 4, so
    // 1a2.34 leaves 123. The leading backspace of the spin field acts on an empty text and must do
    // no harm. The expected UTF-8 text is split before its B because a hexadecimal escape takes in
    // every hex digit that follows, and would swallow that letter.
    const Row rows[] = {
        {"octet takes digits only, three at most", "edt1", L"1a2.34", "123"},
        {"remote address takes digits and dots", "Edit4", L"1x0.y0", "10.0"},
        {"MAC byte takes hexadecimal digits", "edt21", L"gA", "A"},
        {"a character beyond the 8-bit code page is refused", "edt1", L"1\u4e2d2", "12"},
        {"a field without a filter takes any character", "edt36", L"A\u00e9B",
         "A\xc3\xa9"
         "B"},
        {"spin field takes digits and signs", "se2", L"\b1x2", "12"},
    };
    for (const Row& row : rows) {
        // Emptying the field first makes the length limit count from zero, and keeps one row's
        // text out of the next row that uses the same field.
        form_->setText(row.field, "");
        type(row.field, row.keys);
        EXPECT_EQ(form_->text(row.field), row.text) << row.name;
    }
    // A value set by the program does not pass the typing filter, so the range has to be applied
    // to it separately: 12 becomes 9.
    form_->setSpinValue("se3", 12);
    EXPECT_EQ(form_->text("se3"), "9") << "a written value is pulled into the range";
}

TEST_F(WineWindow, OpenAndCloseSwitchTheConnectionPanel) {
    EXPECT_TRUE(IsWindowEnabled(form_->control("FindDevicesButton")));
    openToSimulator();
    EXPECT_FALSE(IsWindowEnabled(form_->control("Edit4")));
    EXPECT_FALSE(IsWindowEnabled(form_->control("SpinEdit7")));
    EXPECT_FALSE(IsWindowEnabled(form_->control("FindDevicesButton")));
    // The link is asked as well as the controls, since a caption and greyed fields alone would not
    // show that the socket had opened, or closed again below.
    EXPECT_TRUE(udp_.active());
    press("Button32");
    EXPECT_EQ(form_->caption("Button32"), "Open");
    EXPECT_TRUE(IsWindowEnabled(form_->control("Edit4")));
    EXPECT_TRUE(IsWindowEnabled(form_->control("FindDevicesButton")));
    EXPECT_FALSE(udp_.active());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(WineWindow, OpenOnALocalPortInUseSaysError) {
    // Binding to port 0 lets the system choose a free port, which is then entered as the form's
    // local port. The holder lives to the end of the test, so the port is still taken when Open
    // tries it.
    UdpSocket holder = UdpSocket::create();
    holder.bind({kIpv4Any, 0});
    form_->setText("Edit4", "127.0.0.1");
    form_->setText("Edit6", std::to_string(holder.localEndpoint().port));
    press("Button32");
    // Fatal on purpose: the next line reads the first box, which would not exist if none had been
    // recorded.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Error!");
    EXPECT_EQ(form_->caption("Button32"), "Open");
    // Winsock's WSAEADDRINUSE reaches the status line as the taken port.
    EXPECT_EQ(windowText(form_->control("StatusLine")), "Open failed: local port " +
                                                            std::to_string(holder.localEndpoint().port) +
                                                            " is taken by another program.");
}

TEST_F(WineWindow, ABadPortNamesItselfAndTakesTheFocus) {
    // The real keyboard focus is examined below, so this is one of the tests that puts the window
    // on the screen.
    show();
    form_->showPage("ts3");
    form_->setText("Edit5", "70000");
    press("Button32");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(windowText(form_->control("StatusLine")),
              "Open failed: Remote Port '70000' is no port number from 0 to 65535.");
    EXPECT_EQ(GetFocus(), form_->control("Edit5"));
    // Start and end begin with values that differ from the expected 0 and 5, so a message that
    // filled in neither could not pass. The 5 is the length of 70000.
    DWORD start = 1, end = 0;
    SendMessageW(form_->control("Edit5"), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 5u) << "the bad text is selected, to be typed over";
    // A good Open clears the line.
    form_->setText("Edit5", std::to_string(testing::simulatorPort()));
    form_->setText("Edit6", "0");
    press("Button32");
    EXPECT_EQ(windowText(form_->control("StatusLine")), "");
}

TEST_F(WineWindow, OneExchangePerPageWithTheSimulator) {
    openToSimulator();
    // What one successful exchange leaves in the log: a line for the request and a line for the
    // reply. The colons are full-width characters, so the source has to stay UTF-8 to match the
    // converted window text.
    const std::string ok = "Send ：X\r\nRead ：X  OK!";

    form_->showPage("ts1");  // SetNetworkSetting from every field of the page
    fillNetworkPage();
    press("btn1");
    EXPECT_EQ(log(), ok);

    form_->showPage("ts2");  // the wall station written, then read back into emptied fields
    // Button1 empties the log, so this page's exchanges are compared alone. It does not empty the
    // frame record, which still holds all of them at the end.
    press("Button1");
    // The values written are rb2 and 56. The field is then emptied and rb1 chosen, so that only a
    // reply from the simulator can bring the written values back. The field returns as 0056,
    // filled up to four digits.
    press("rb2");
    form_->setText("edt28", "56");
    press("btn3");
    form_->setText("edt28", "");
    press("rb1");
    press("btn4");
    EXPECT_EQ(log(), ok + "\r\n" + ok);
    EXPECT_TRUE(form_->isChecked("rb2"));
    EXPECT_FALSE(form_->isChecked("rb1"));
    EXPECT_EQ(form_->text("edt28"), "0056");

    form_->showPage("ts3");  // the version text
    press("Button1");
    press("btn12");
    EXPECT_EQ(log(), ok);
    EXPECT_EQ(form_->text("edt36"), "SIM-V1.00");
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text;

    // The frame view lists the last exchange's request and reply, a row each.
    press("FramesButton");
    ASSERT_NE(form_->framesView(), nullptr);
    const HWND list = form_->framesView()->list();
    // Four commands were sent, btn1, btn3, btn4 and btn12, and each gives a request row and a
    // reply row, hence 8. New rows go to the bottom, so the last one is the reply to the version
    // request.
    const int rows = ListView_GetItemCount(list);
    ASSERT_EQ(rows, 8);
    EXPECT_EQ(listText(list, rows - 1, 1), "received");
    EXPECT_EQ(listText(list, rows - 1, 2), "ReadSoftwareVersion");
    EXPECT_EQ(listText(list, rows - 1, 6), "OK");
    EXPECT_EQ(listText(list, rows - 2, 1), "sent");
    EXPECT_EQ(form_->frames().rows().size(), 2u * 4u) << "four exchanges, a request and a reply each";
}

TEST_F(WineWindow, AConversionFailureReachesTheErrorReportAndSendsNothing) {
    openToSimulator();
    form_->showPage("ts2");
    // The text is read as hexadecimal and XYZ has no such digit. The dollar sign in the expected
    // message is put there by the conversion, not typed into the field.
    form_->setText("edt35", "XYZ");
    press("btn8");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, "error");
    EXPECT_EQ(boxes_[0].title, "Access Control Configuration Tool");
    EXPECT_EQ(boxes_[0].text, "'$XYZ' is not a valid integer value.");
    // The Send line is written as soon as a request goes out, so an empty log shows that the
    // command stopped at the conversion.
    EXPECT_EQ(log(), "");
}

TEST_F(WineWindow, NoButtonSendsBeforeOpen) {
    // The connection has not been opened in this test. The button must answer with the reminder
    // box and leave the log untouched.
    press("btn12");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Please Open The Web！");
    EXPECT_EQ(log(), "");
}

// Each page after its reads from the simulator, for docs/ (ACCESSCFG_SCREENSHOTS names the folder).
TEST_F(WineWindow, ScreenshotOfEachPage) {
    const char* folder = std::getenv("ACCESSCFG_SCREENSHOTS");
    ASSERT_NE(folder, nullptr) << "ACCESSCFG_SCREENSHOTS is not set: run tests/windows/run_wine_tests.sh";
    show();
    openToSimulator();
    fillNetworkPage();
    press("btn1");
    // The first name in each entry is the page, and the rest are the buttons to press on it, in
    // order. The loop over the buttons therefore starts at index 1, and ts1 has none because btn1
    // was pressed beforehand.
    const std::vector<std::vector<std::string_view>> pages{
        {"ts1"}, {"ts2", "btn4", "btn7", "btn9"}, {"ts3", "btn11", "btn16", "btn20", "btn12"}};
    for (const auto& presses : pages) {
        const std::string_view page = presses.front();
        form_->showPage(page);
        for (std::size_t i = 1; i < presses.size(); ++i) press(presses[i]);
        RedrawWindow(form_->handle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump();
        const std::string path = std::string(folder) + "\\win32-" + std::string(page) + ".bmp";
        saveClientBitmap(form_->handle(), path);
        // The page's own controls show: a bitmap of one colour would mean nothing was drawn.
        FILE* written = std::fopen(path.c_str(), "rb");
        ASSERT_NE(written, nullptr) << path;
        // Room for 4,194,304 bytes, cut down to the number really read. A larger file would be
        // read only up to that size, which is still enough for the two checks below.
        std::vector<unsigned char> bytes(1 << 22);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), written));
        std::fclose(written);
        // 54 is the 14-byte file header plus the 40-byte info header, and each pixel takes 3
        // bytes. The minus one turns greater-than into at-least. Passing this also guarantees that
        // the byte at index 54, used next, exists.
        ASSERT_GT(bytes.size(), 54u + 3u * kClientWidth * kClientHeight - 1);
        EXPECT_NE(std::count(bytes.begin() + 54, bytes.end(), bytes[54]),
                  static_cast<long>(bytes.size() - 54));
    }
}

// ---- the wait, the status line, the keys, the frame view --------------------------------------------

// Stands between the link and the presenter: passes everything on, and looks at the window in the
// wait's first two slices.
class WaitSpy final : public ExchangeWatcher {
  public:
    // The presenter is held by reference, and the callback may refer to the test's locals, so both
    // must live as long as the spy is set as the link's watcher.
    WaitSpy(Presenter& presenter, std::function<void(int slice)> duringWait)
        : presenter_(presenter), duringWait_(std::move(duringWait)) {}
    void sent(std::span<const std::uint8_t> d, Ipv4Endpoint to) override { presenter_.sent(d, to); }
    void received(std::span<const std::uint8_t> d, Ipv4Endpoint from, bool taken) override {
        presenter_.received(d, from, taken);
    }
    void waiting(std::chrono::milliseconds left) override {
        // The presenter goes first, so the callback finds the status line already written for this
        // slice. Slices are numbered from 0, and the callback is run for each of them.
        presenter_.waiting(left);
        duringWait_(slices_++);
    }
    void timedOut() override { presenter_.timedOut(); }

  private:
    Presenter& presenter_;
    std::function<void(int)> duringWait_;
    int slices_ = 0;
};

// A click and a Space on a button, as the mouse and keyboard would queue them.
void postClick(HWND button) {
    // Posted, not sent: the two messages stay in the queue until somebody pumps, as a real click
    // would. The point (5, 5) is counted from the button's own corner.
    PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

// The window froze for the whole exchange: a message to it took 2.8 s to be answered, an uncovered
// area stayed stale, no "Send" line nor countdown showed, and a click made meanwhile ran afterwards
// as a second command.
TEST_F(WineWindow, ADelayedReplyKeepsTheWindowAnsweringAndDropsAClickMadeMeanwhile) {
    show();
    form_->setText("Edit4", "127.0.0.1");
    form_->setText("Edit5", std::to_string(testing::slowSimulatorPort()));
    form_->setText("Edit6", "0");
    press("Button32");
    ASSERT_EQ(form_->caption("Button32"), "Close");
    form_->showPage("ts3");
    pump();

    // Filled in from inside the wait and checked after it. press does not return before the
    // exchange is over, so what the window shows meanwhile can be seen only from the watcher's
    // callback or from a second thread.
    std::string logDuringWait, statusDuringWait;
    bool repaintedDuringWait = false;
    // These three are atomic because the prober thread and the window's thread both use them.
    std::atomic<bool> done{false};
    std::atomic<long long> slowestAnswerMs{0};
    std::atomic<int> answers{0};
    std::thread prober;
    const HWND memo = form_->control("Memo1");
    WaitSpy spy(form_->presenter(), [&](int slice) {
        if (slice == 0) {
            logDuringWait = log();
            statusDuringWait = windowText(form_->control("StatusLine"));
            // Marks the whole log as needing paint. If the wait handles paint messages, the mark
            // is gone two slices later, which is what slice 2 looks for.
            InvalidateRect(memo, nullptr, TRUE);  // as a window moved off it would leave it
            postClick(form_->control("btn11"));   // a second "Read" while the first one waits
            PostMessageW(form_->control("btn11"), WM_KEYDOWN, VK_SPACE, 0);
            PostMessageW(form_->control("btn11"), WM_KEYUP, VK_SPACE, 0);
            // The window handle is copied into the thread, so the prober does not reach into the
            // form from outside the form's own thread.
            prober = std::thread([&, window = form_->handle()] {
                while (!done) {
                    const auto start = std::chrono::steady_clock::now();
                    DWORD_PTR result = 0;
                    // A message from another thread is answered only when the window's thread gets
                    // round to its messages, so the time taken is the time the window was deaf.
                    // WM_NULL has no effect of its own. A timeout returns zero and is not counted
                    // as an answer.
                    if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 3000, &result)) ++answers;
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count();
                    // A probe still under way when the exchange ends is left out of the maximum.
                    // By then the window's thread may be standing in join and not handling
                    // messages, which says nothing about the wait.
                    if (!done) slowestAnswerMs = std::max<long long>(slowestAnswerMs, ms);
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
            });
        }
        if (slice == 2) {
            // GetUpdateRect gives FALSE when nothing is left to paint, so the area invalidated in
            // slice 0 has been drawn by now.
            repaintedDuringWait = GetUpdateRect(memo, nullptr, FALSE) == FALSE;
            if (const char* folder = std::getenv("ACCESSCFG_SCREENSHOTS"))
                saveClientBitmap(form_->handle(), std::string(folder) + "\\win32-waiting.bmp");
        }
    });
    udp_.setWatcher(&spy);
    press("btn11");
    // The flag has to be set before the join, as it is the prober's only way out of its loop. The
    // thread must be joined before the locals it refers to go out of scope.
    done = true;
    prober.join();
    // The link outlives the spy, which is a local of this test, so the presenter is put back
    // before the spy is gone.
    udp_.setWatcher(&form_->presenter());

    EXPECT_EQ(logDuringWait, "Send ：X");
    const std::string awaited =
        "the reply to ReadUnlockingTime (10) from 127.0.0.1:" + std::to_string(testing::slowSimulatorPort());
    EXPECT_EQ(statusDuringWait, "Waiting for " + awaited + ": 4 s left");
    EXPECT_TRUE(repaintedDuringWait) << "the log was not painted during the wait";
    EXPECT_GE(answers.load(), 3) << "the window answered too few messages during the wait";
    EXPECT_LT(slowestAnswerMs.load(), 200) << "a message waited that long for the window";
    std::printf("   slowest answer to a message during the wait: %lld ms (%d answered)\n",
                slowestAnswerMs.load(), answers.load());

    // The posted click and Space would each have sent another ReadUnlockingTime. One pair of log
    // lines and two frame rows show that they were dropped and not merely put off.
    pump();  // a click kept for later would run now
    EXPECT_EQ(log(), "Send ：X\r\nRead ：X  OK!");
    EXPECT_EQ(form_->frames().rows().size(), 2u) << "the click in the wait sent";
    EXPECT_EQ(windowText(form_->control("StatusLine")),
              "Reply from 127.0.0.1:" + std::to_string(testing::slowSimulatorPort()) + ": OK");
    EXPECT_TRUE(boxes_.empty());
    // After the wait the same click is taken.
    postClick(form_->control("Button1"));
    pump();
    // Button1 clears the log, so an empty log here means the click was taken. Dropping input must
    // end together with the wait.
    EXPECT_EQ(log(), "");
}

TEST_F(WineWindow, TheStatusLineSaysWhatBecameOfTheExchange) {
    openToSimulator();
    form_->showPage("ts3");
    press("btn12");
    EXPECT_EQ(windowText(form_->control("StatusLine")),
              "Reply from 127.0.0.1:" + std::to_string(testing::simulatorPort()) + ": OK");

    // A device that never answers, on a link that waits 300 ms.
    UdpSocket silent = UdpSocket::create();
    // 0x7F000001 is 127.0.0.1. The socket is bound but not read, so the request reaches an open
    // port and simply gets no answer, which leaves the link to run into its time limit.
    silent.bind({0x7F000001, 0});
    UdpLink quick(std::chrono::milliseconds(300));
    LinkPortFor<UdpLink> port(quick);
    std::vector<Box> boxes;
    // A second form with its own link and box vector, as the fixture's link has a different time
    // limit. They are declared in the order of dependence, so the form is destroyed before the
    // port and the link.
    TForm1 form(port, "127.0.0.1", std::make_unique<RecordingBoxes>(boxes));
    quick.setWatcher(&form.presenter());
    form.setText("Edit4", "127.0.0.1");
    form.setText("Edit5", std::to_string(silent.localEndpoint().port));
    form.setText("Edit6", "0");
    // The click is sent by hand because the fixture's press looks up buttons on its own form.
    SendMessageW(form.control("Button32"), BM_CLICK, 0, 0);
    SendMessageW(form.control("btn11"), BM_CLICK, 0, 0);
    EXPECT_EQ(windowText(form.control("StatusLine")),
              "No reply: waited in vain for the reply to ReadUnlockingTime (10) from 127.0.0.1:" +
                  std::to_string(silent.localEndpoint().port));
    // After a timeout the log keeps the Send line without a Read line, and the operator is told
    // through the status line, not a box.
    EXPECT_EQ(windowText(form.control("Memo1")), "Send ：X");
    EXPECT_TRUE(boxes.empty());
}

// Tab went through the page's fields first and then the connection panel, and stayed in the log;
// Ctrl+Tab did not switch pages.
TEST_F(WineWindow, TabFollowsTheLayoutAndCtrlTabTurnsThePages) {
    show();
    form_->focus("Button32");
    std::vector<std::string> visited{focused()};
    // Button32 is both the start and the end, so the size check lets the first round begin. The
    // limit of 80 presses ends the loop if Tab gets stuck on some control.
    for (int i = 0; i < 80 && (visited.size() == 1 || visited.back() != "Button32"); ++i) {
        key(VK_TAB);
        visited.push_back(focused());
    }
    std::vector<std::string> expected;
    // The chain names the fields of all pages, but those on hidden pages and disabled controls
    // must be passed over, so the same filter is applied to the expected list.
    for (std::string_view name : focusChain()) {
        const HWND hwnd = form_->control(name);
        if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) expected.emplace_back(name);
    }
    expected.push_back("Button32");  // round again
    EXPECT_EQ(visited, expected);
    // Needed before the comparison below, which takes the first 11 names and would run past the
    // end of a shorter list.
    ASSERT_GT(expected.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.begin() + 11),
              (std::vector<std::string>{"Button32", "Edit3", "Edit6", "Edit4", "Edit5", "SpinEdit7",
                                        "FindDevicesButton", "CommissionButton", "pgc1", "se1", "edt1"}));
    // Tab leaves the log; Shift+Tab goes back.
    form_->focus("Memo1");
    key(VK_TAB);
    EXPECT_EQ(focused(), "Button1");
    key(VK_TAB, false, true);
    EXPECT_EQ(focused(), "Memo1");
    EXPECT_EQ(log(), "") << "the Tab went into the log";
    // From a page's empty area (the focus on no control of the chain) Tab starts at the chain's start.
    SetFocus(form_->control("ts1"));
    key(VK_TAB);
    EXPECT_EQ(focused(), "Button32");

    const HWND tabs = form_->control("pgc1");
    struct Turn {
        WPARAM key;
        bool shift;
        int page;
    };
    // From page 0, Ctrl+Tab leads to 1 and Ctrl+Page Down to 2, and once more Page Down wraps to
    // 0. Ctrl+Shift+Tab then wraps back to 2 and Ctrl+Page Up leads to 1. Each turn starts from
    // where the one before ended, so their order matters.
    for (const Turn& turn : {Turn{VK_TAB, false, 1}, Turn{VK_NEXT, false, 2}, Turn{VK_NEXT, false, 0},
                             Turn{VK_TAB, true, 2}, Turn{VK_PRIOR, false, 1}}) {
        key(turn.key, true, turn.shift);
        EXPECT_EQ(TabCtrl_GetCurSel(tabs), turn.page) << turn.key;
        // Tab indexes count from 0 and the page names from 1: index 2 is ts3.
        const std::string page = "ts" + std::to_string(turn.page + 1);
        EXPECT_TRUE(IsWindowVisible(form_->control(page))) << page;
    }
}

TEST_F(WineWindow, TheFrameViewListsCopiesAndSavesTheRows) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // The process number in the name keeps two runs at the same time from writing to the same
    // file.
    const std::wstring path =
        std::wstring(folder) + L"accesscfg-frames-" + std::to_wstring(GetCurrentProcessId()) + L".csv";
    // Takes the place of the question for a file name, so saving does not stop at a dialog. It has
    // to be set before the save button is clicked.
    form_->setFramesPathAsker([&](HWND) { return path; });
    openToSimulator();
    press("btn12");
    press("btn11");
    press("FramesButton");
    FramesWindow& view = *form_->framesView();
    const HWND list = view.list();
    // A reference to the form's own record, not a copy, so it grows with every exchange. The
    // comparisons with 4 rows all have to come before the last press of btn12.
    const auto& rows = form_->frames().rows();
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(ListView_GetItemCount(list), 4);
    const HWND header = ListView_GetHeader(list);
    ASSERT_EQ(Header_GetItemCount(header), static_cast<int>(kFrameColumns.size()));
    for (int c = 0; c < Header_GetItemCount(header); ++c) {
        wchar_t title[64] = {};
        HDITEMW item{};
        // The header copies its text into the caller's buffer, so the mask, the buffer and its
        // length must all be set before asking.
        item.mask = HDI_TEXT;
        item.pszText = title;
        item.cchTextMax = 64;
        Header_GetItem(header, c, &item);
        EXPECT_EQ(utf8(title), kFrameColumns[static_cast<std::size_t>(c)]);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(listText(list, r, c),
                      *frameFields(rows[static_cast<std::size_t>(r)])[static_cast<std::size_t>(c)]);
    }

    const auto clipboard = [&] {
        std::string text;
        // An empty text comes back if the clipboard cannot be opened or holds no Unicode text, and
        // the comparison then fails. The data handle stays the clipboard's property: it is locked,
        // copied and unlocked, but not freed.
        if (!OpenClipboard(view.handle())) return text;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
                text = utf8(chars);
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return text;
    };
    const auto crlf = [](const std::string& text) {
        std::string out;
        // framesText ends its lines with a bare line feed, while the clipboard holds the Windows
        // form with a carriage return before it.
        for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    SendMessageW(view.copyButton(), BM_CLICK, 0, 0);
    EXPECT_EQ(clipboard(), crlf(framesText(rows))) << "nothing selected: every row";
    // Setting the selected state of a second row adds it to the selection. Rows 1 and 3 leave a
    // gap between them, so copying everything from the first to the last selected row would be
    // noticed.
    ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetItemState(list, 3, LVIS_SELECTED, LVIS_SELECTED);
    SendMessageW(view.copyButton(), BM_CLICK, 0, 0);
    const std::vector<FrameRow> chosen{rows[1], rows[3]};
    EXPECT_EQ(clipboard(), crlf(framesText(chosen)));

    SendMessageW(view.saveButton(), BM_CLICK, 0, 0);
    std::ifstream in(utf8(path), std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is closed before it is deleted, since Windows refuses to delete a file that this
    // stream still holds open.
    in.close();
    DeleteFileW(path.c_str());
    EXPECT_EQ(csv, framesCsv(rows));
    // A row that comes while the view is open is listed at once.
    press("btn12");
    // Four rows and the two of the new exchange make 6, without the view being opened again.
    EXPECT_EQ(ListView_GetItemCount(list), 6);
    if (const char* shots = std::getenv("ACCESSCFG_SCREENSHOTS")) {
        RedrawWindow(view.handle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump();
        saveClientBitmap(view.handle(), std::string(shots) + "\\win32-frames.bmp");
    }
}

// ---- the device list ----------------------------------------------------------------------------

// One card that discovery would broadcast on; the finder never sends, its search is fed below.
std::vector<NetInterface> oneCard() {
    return {testing::card("eth9", "10.0.0.2", "255.255.255.0")};
}

DiscoveredDevice device(std::uint8_t macEnd, std::uint32_t ip, std::uint16_t port, std::uint16_t subnet) {
    NetworkRecord record;
    record.subnet = subnet;
    record.ip = ip;
    record.port = port;
    record.mask = 0xFFFFFF00;
    record.gateway = 0x0A000001;
    record.mac = {0x02, 0, 0, 0, 0, macEnd};
    DiscoveredDevice d;
    d.record = encodeNetworkRecord(record);
    d.mac = record.mac;
    d.ip = ip;
    d.interface = oneCard().front();
    return d;
}

// Three devices whose MAC, IP, port and subnet orders all differ, and whose IPs sort wrongly as text.
DiscoveryResult threeDevices() {
    DiscoveryResult result;
    result.anySocket = true;
    result.devices = {device(0x01, 0x0A00000A, 8602, 12), device(0x02, 0x0A000009, 900, 3),
                      device(0x03, 0x0A000064, 8603, 7)};
    return result;
}

std::unique_ptr<DeviceFinder> cannedFinder(const DiscoveryOptions& options, DiscoveryResult result) {
    // The finder is given two functions, one naming the cards and one doing the search. The result
    // is captured by value, because the search may run on the finder's thread after this function
    // has returned.
    return std::make_unique<DeviceFinder>(
        options, &oneCard,
        [result](const std::vector<NetInterface>&, const DiscoveryOptions&) { return result; });
}

std::string itemText(HWND list, int item, int column) {
    wchar_t text[128] = {};
    ListView_GetItemText(list, item, column, text, 128);
    return utf8(text);
}

std::vector<std::string> column(HWND list, int c) {
    std::vector<std::string> texts;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) texts.push_back(itemText(list, i, c));
    return texts;
}

class WineDeviceList : public WineWindow {
  protected:
    // Pumps until `done` or two seconds passed; the list reads its finder on a timer.
    template <typename Done>
    bool pumpUntil(Done done) {
        // The tick count wraps round after some 49 days, so the difference is judged as a signed
        // number. With an end of 0xFFFFFFF0 and a present count of 0x10 the difference is 32,
        // which is rightly past the end.
        const DWORD end = GetTickCount() + 2000;
        while (!done()) {
            if (static_cast<LONG>(GetTickCount() - end) > 0) return false;
            // Sleeps until a message arrives, but 20 ms at most, so the condition is also looked
            // at again when no message comes.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            pump();
        }
        return true;
    }

    DeviceListWindow& openList(DiscoveryResult result) {
        // The maker has to be in place before the button is pressed, since the press creates the
        // finder. It also notes the options the form asked for, which a test can check afterwards.
        form_->setFinderMaker([this, result](const DiscoveryOptions& options) {
            asked_ = options;
            return cannedFinder(options, result);
        });
        press("FindDevicesButton");
        DeviceListWindow* list = form_->deviceList();
        EXPECT_NE(list, nullptr);
        // The rows appear on a timer tick, not during the press. The wait is for at least one row,
        // so a result without devices would fail here.
        EXPECT_TRUE(pumpUntil([list] { return ListView_GetItemCount(list->list()) > 0; }));
        return *list;
    }

    void clickColumn(DeviceListWindow& list, int c) {
        // Builds the notification a list sends its parent when a column header is clicked. The
        // item is -1 because no row is meant, and the subitem carries the column. The control
        // number stands both in the header and in the message's first parameter, as with a real
        // one.
        NMLISTVIEW click{};
        click.hdr = {list.list(), 100, LVN_COLUMNCLICK};
        click.iItem = -1;
        click.iSubItem = c;
        SendMessageW(list.handle(), WM_NOTIFY, 100, reinterpret_cast<LPARAM>(&click));
    }

    DiscoveryOptions asked_;
};

TEST_F(WineDeviceList, ShowsEveryDeviceInMacOrderWithItsOutcomeAndHoldsTheWindow) {
    form_->setText("Edit5", "8610");
    const std::string address = form_->text("Edit4");
    DeviceListWindow& list = openList(threeDevices());
    EXPECT_EQ(asked_.port, 8610);  // the port of Remote Port
    EXPECT_EQ(windowText(list.handle()), "Find Devices");
    EXPECT_EQ(column(list.list(), 0),
              (std::vector<std::string>{"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03"}));
    const std::vector<std::string> first{"02:00:00:00:00:01", "10.0.0.10", "8602", "255.255.255.0",
                                         "10.0.0.1",          "12",        "eth9", ""};
    // The eight columns of the first row are compared one by one, and the column number is printed
    // on a failure. The last is empty because this device carries no flags.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(itemText(list.list(), 0, c), first[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(windowText(list.progress()), "3 devices found.");
    EXPECT_FALSE(IsWindowEnabled(list.cancelButton()));
    EXPECT_TRUE(IsWindowEnabled(list.saveButton()));
    EXPECT_FALSE(IsWindowEnabled(form_->handle()));  // modal over the main window
    SendMessageW(list.closeButton(), BM_CLICK, 0, 0);
    pump();
    // The window object can still be asked after closing, so closing ends the window and not the
    // object behind it.
    EXPECT_FALSE(list.isOpen());
    EXPECT_TRUE(IsWindowEnabled(form_->handle()));
    EXPECT_EQ(form_->text("Edit4"), address);  // closing chooses nothing
    EXPECT_EQ(form_->text("Edit5"), "8610");
}

struct SortCase {
    const char* name;
    std::vector<int> clicks;
    std::vector<std::string> macEnds;  // the rows' order afterwards, by the MAC's last octet
};

TEST_F(WineDeviceList, AColumnClickSortsByValueAndASecondTurnsTheOrderRound) {
    // By subnet the order is 3, 7, 12, which belongs to the MAC ends 02, 03, 01. No two columns
    // used here give a plain MAC order by accident, so a click that did nothing would show.
    const std::vector<SortCase> cases{
        {"IP by its number: 10.0.0.9 before 10.0.0.10 before 10.0.0.100", {1}, {"02", "01", "03"}},
        {"IP twice: descending", {1, 1}, {"03", "01", "02"}},
        {"port 900 before 8602 before 8603", {2}, {"02", "01", "03"}},
        {"subnet 3 before 7 before 12", {5}, {"02", "03", "01"}},
        {"back to MAC after another column", {5, 0}, {"01", "02", "03"}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new list, so its clicks start from the MAC order and not from the
        // previous case's sorting.
        DeviceListWindow& list = openList(threeDevices());
        for (int click : c.clicks) clickColumn(list, click);
        std::vector<std::string> ends;
        for (const std::string& mac : column(list.list(), 0)) ends.push_back(mac.substr(mac.size() - 2));
        EXPECT_EQ(ends, c.macEnds);
        // The open list keeps the main window disabled, so it is closed before the next case opens
        // another.
        list.close();
    }
}

struct ChooseCase {
    const char* name;
    int sortBy;  // column clicked first, -1 for none
    bool enter;  // Enter on the selected row, else a double-click on the second row
    std::string ip, port;
    std::int64_t subnet;
};

TEST_F(WineDeviceList, DoubleClickOrEnterFillsTheConnectionPanelAndCloses) {
    const std::vector<ChooseCase> cases{
        {"Enter on the first row", -1, true, "10.0.0.10", "8602", 12},
        {"Enter after sorting by port: the selection moved with its row", 2, true, "10.0.0.10", "8602", 12},
        {"double-click on the second row", -1, false, "10.0.0.9", "900", 3},
        {"double-click on the second row sorted by subnet", 5, false, "10.0.0.100", "8603", 7},
    };
    for (const ChooseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel is reset to values that none of the three devices has, so fields left over
        // from the case before cannot pass for newly filled ones.
        form_->setText("Edit4", "127.0.0.1");
        form_->setText("Edit5", "1");
        form_->setSpinValue("SpinEdit7", 0);
        DeviceListWindow& list = openList(threeDevices());
        if (c.sortBy >= 0) clickColumn(list, c.sortBy);
        if (c.enter) {
            SendMessageW(list.list(), WM_KEYDOWN, VK_RETURN, 0);
        } else {
            RECT item{};
            // Row 1 is the second row. The point lies 4 pixels inside the label and half-way down
            // the row, in the list's client coordinates, which is how the mouse message carries
            // it.
            ListView_GetItemRect(list.list(), 1, &item, LVIR_LABEL);
            const LPARAM at = MAKELPARAM(item.left + 4, (item.top + item.bottom) / 2);
            SendMessageW(list.list(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        }
        EXPECT_TRUE(pumpUntil([&list] { return !list.isOpen(); }));
        EXPECT_EQ(form_->text("Edit4"), c.ip);
        EXPECT_EQ(form_->text("Edit5"), c.port);
        EXPECT_EQ(form_->spinValue("SpinEdit7"), c.subnet);
        EXPECT_TRUE(IsWindowEnabled(form_->handle()));
    }
}

// Tab never left the list, and Esc worked only while the list had the focus.
TEST_F(WineDeviceList, TabLeavesTheListAndEscClosesItFromAnywhere) {
    DeviceListWindow& list = openList(threeDevices());
    ASSERT_EQ(GetFocus(), list.list());
    // These keys go through the main form's preTranslate although the focus is in the device list,
    // so the form has to look after the list's keys as well.
    key(VK_TAB);  // Cancel is off once the search ended
    EXPECT_EQ(GetFocus(), list.saveButton());
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), list.closeButton());
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), list.list());
    key(VK_TAB, false, true);
    EXPECT_EQ(GetFocus(), list.closeButton());
    key(VK_TAB, false, true);
    EXPECT_EQ(GetFocus(), list.saveButton());
    // The focus is on the save button at this moment, so the key is tested away from the list
    // itself.
    key(VK_ESCAPE);
    EXPECT_FALSE(list.isOpen());
    EXPECT_TRUE(IsWindowEnabled(form_->handle()));
}

// The search's progress reaches the list from the finder's thread; Cancel ends a search that
// would wait for ever.
TEST_F(WineDeviceList, ShowsProgressWhileSearchingAndCancelEndsTheSearch) {
    std::atomic<bool> reported{false};
    form_->setFinderMaker([&reported](const DiscoveryOptions& options) {
        return std::make_unique<DeviceFinder>(
            options, &oneCard, [&reported](const std::vector<NetInterface>&, const DiscoveryOptions& o) {
                // Reports round 2 with 1 device found. Together with the one card this gives the
                // progress text awaited below.
                o.progress(2, 1);
                reported = true;
                // The search polls for the stop request every 2 ms. The limit of 5 seconds lets
                // the finder's thread end even if Cancel does not work, while the wait for Cancel
                // below gives up after 2 seconds and fails.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!o.stop() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // A cancelled search still hands over what it has found so far, and the list must
                // show that device.
                DiscoveryResult partial;
                partial.anySocket = true;
                partial.devices = {device(0x07, 0x0A000007, 8602, 1)};
                return partial;
            });
    });
    press("FindDevicesButton");
    DeviceListWindow& list = *form_->deviceList();
    const std::string searching = "Searching on 1 card, round 2 of 3: 1 device found";
    EXPECT_TRUE(pumpUntil([&] { return windowText(list.progress()) == searching; }))
        << windowText(list.progress());
    EXPECT_TRUE(IsWindowEnabled(list.cancelButton()));
    EXPECT_FALSE(IsWindowEnabled(list.saveButton()));
    // During the search the devices are only counted in the progress line. The rows come when the
    // search hands over its result.
    EXPECT_EQ(ListView_GetItemCount(list.list()), 0);
    SendMessageW(list.cancelButton(), BM_CLICK, 0, 0);
    EXPECT_TRUE(
        pumpUntil([&list] { return list.finder().finished() && ListView_GetItemCount(list.list()) == 1; }));
    EXPECT_EQ(windowText(list.progress()), "Cancelled: 1 device found.");
    EXPECT_FALSE(IsWindowEnabled(list.cancelButton()));
    EXPECT_TRUE(list.isOpen());
}

TEST_F(WineDeviceList, SaveAsCsvWritesTheListWhereTheOperatorSaid) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path =
        std::wstring(folder) + L"accesscfg-devices-" + std::to_wstring(GetCurrentProcessId()) + L".csv";
    std::vector<HWND> askedOver;
    // Built directly and not through the form's button, so that the function that names the file
    // can be passed in. The list belongs to this test and ends with it.
    DeviceListWindow list(form_->handle(), nullptr, *form_, cannedFinder({}, threeDevices()),
                          [&](HWND owner) {
                              askedOver.push_back(owner);
                              return path;
                          });
    // The save button is enabled once there is a finished result, so this waits for the search
    // without looking at the finder.
    ASSERT_TRUE(pumpUntil([&list] { return IsWindowEnabled(list.saveButton()) != FALSE; }));
    SendMessageW(list.saveButton(), BM_CLICK, 0, 0);
    // One question, asked with the list's window as owner and not the main form's.
    EXPECT_EQ(askedOver, std::vector<HWND>{list.handle()});
    std::ifstream in(utf8(path), std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileW(path.c_str());
    for (const char* mac : {"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03"}) {
        EXPECT_NE(csv.find(mac), std::string::npos) << mac << " in:\n" << csv;
    }
    EXPECT_NE(csv.find("10.0.0.100"), std::string::npos) << csv;
}

// The list for docs/, beside the pages.
TEST_F(WineDeviceList, Screenshot) {
    const char* folder = std::getenv("ACCESSCFG_SCREENSHOTS");
    ASSERT_NE(folder, nullptr) << "ACCESSCFG_SCREENSHOTS is not set: run tests/windows/run_wine_tests.sh";
    show();
    DiscoveryResult result = threeDevices();
    result.devices[2].flags = {"other-subnet"};
    DeviceListWindow& list = openList(result);
    clickColumn(list, 1);
    RedrawWindow(list.handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pump();
    const std::string path = std::string(folder) + "\\win32-devices.bmp";
    saveClientBitmap(list.handle(), path);
    FILE* written = std::fopen(path.c_str(), "rb");
    ASSERT_NE(written, nullptr) << path;
    std::vector<unsigned char> bytes(1 << 22);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), written));
    std::fclose(written);
    // A lower bound and not the exact size: 54 header bytes and 800 by 340 pixels of 3 bytes make
    // 816,054 bytes.
    ASSERT_GT(bytes.size(), 54u + 3u * 800u * 340u);
    EXPECT_NE(std::count(bytes.begin() + 54, bytes.end(), bytes[54]), static_cast<long>(bytes.size() - 54));
    list.close();
}

}  // namespace
}  // namespace accesscfg::win32
