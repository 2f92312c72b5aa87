// How the Win32 window looks under Wine: the font it picks has the full-width marks and draws
// them as marks, not boxes; at the screen's DPI (ACCESSCFG_EXPECT_DPI, set by the driver with the
// prefix's LogPixels) the layout is scaled and every control stays inside the window.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_finder.h"
#include "device_list_window.h"
#include "dpi.h"
#include "link_port.h"
#include "main_window.h"
#include "message_boxes.h"
#include "udp_link.h"
#include "ui_font.h"
#include "window_capture.h"

namespace accesscfg::win32 {
namespace {

class SilentBoxes final : public BoxPresenter {
  public:
    void message(HWND, const std::wstring&, const std::wstring&) override {}
    void error(HWND, const std::wstring&, const std::wstring&) override {}
    bool confirm(HWND, const std::wstring&, const std::wstring&) override { return false; }
};

UINT expectedDpi() {
    const char* dpi = std::getenv("ACCESSCFG_EXPECT_DPI");
    return dpi ? static_cast<UINT>(std::atoi(dpi)) : kLayoutDpi;
}

class WineWindowLook : public ::testing::Test {
  protected:
    // One window for the whole suite, shown once: without a window manager, Wine waits about two
    // seconds for a shown window to go when it is destroyed.
    static void SetUpTestSuite() {
        udp_ = new UdpLink;
        link_ = new LinkPortFor<UdpLink>(*udp_);
        form_ = new TForm1(*link_, "127.0.0.1", std::make_unique<SilentBoxes>());
        ShowWindow(form_->handle(), SW_SHOW);
    }

    static void TearDownTestSuite() {
        delete form_;
        delete link_;
        delete udp_;
    }

    void SetUp() override { pump(); }

    static void pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    void redraw() {
        RedrawWindow(form_->handle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump();
    }

    static inline UdpLink* udp_ = nullptr;
    static inline LinkPortFor<UdpLink>* link_ = nullptr;
    static inline TForm1* form_ = nullptr;
};

// The columns left..right of the control as the screen shows them.
std::vector<COLORREF> slice(HWND control, int left, int right) {
    RECT client{};
    GetClientRect(control, &client);
    const HDC dc = GetDC(control);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = left; x < right; ++x) pixels.push_back(GetPixel(dc, x, y));
    ReleaseDC(control, dc);
    return pixels;
}

// Rows of a slice that hold dark ink, counted in runs: a full-width colon is two dots and an
// exclamation mark a bar and a dot (two runs each); the box of a missing glyph is one run from
// top to bottom, or two when its sides are drawn too light.
int inkRuns(const std::vector<COLORREF>& pixels, int width) {
    int runs = 0;
    bool inRun = false;
    for (std::size_t row = 0; row + static_cast<std::size_t>(width) <= pixels.size(); row += width) {
        bool ink = false;
        for (int x = 0; x < width && !ink; ++x) {
            const COLORREF pixel = pixels[row + static_cast<std::size_t>(x)];
            ink = pixel != CLR_INVALID && GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel) < 3 * 128;
        }
        if (ink && !inRun) ++runs;
        inRun = ink;
    }
    return runs;
}

// The character drawn in black on white by font into a bitmap of a fixed size.
std::vector<std::uint32_t> drawn(HFONT font, wchar_t character) {
    constexpr int kSize = 64;
    const HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kSize, -kSize, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all{0, 0, kSize, kSize};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 4, 4, &character, 1);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> image(pixels, pixels + kSize * kSize);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return image;
}

TEST_F(WineWindowLook, EveryControlsFontHasTheFullWidthMarksAndChinese) {
    const UiFont picked = pickUiFont(expectedDpi());
    ASSERT_TRUE(picked.hasMarks) << "no face of " << uiFontCandidates(expectedDpi()).size()
                                 << " candidates has the marks; the prefix lacks a CJK font";
    // Drawn, each mark differs from what the font draws for a character it lacks (U+FFFF).
    for (const wchar_t mark : std::wstring_view(kFullWidthMarks))
        EXPECT_NE(drawn(picked.handle, mark), drawn(picked.handle, 0xFFFF)) << "U+" << std::hex << int(mark);
    DeleteObject(picked.handle);
    for (const ControlRow& row : formLayout()) {
        if (row.kind == ControlKind::Page) continue;
        const auto font = reinterpret_cast<HFONT>(SendMessageW(form_->control(row.name), WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr) << row.name;
        EXPECT_TRUE(hasGlyphs(font, kFullWidthMarks)) << row.name;
        // A device's software version may be Chinese (GBK), shown in edt36.
        EXPECT_TRUE(hasGlyphs(font, L"\x95E8\x7981\x4E3B\x673A")) << row.name;  // 门禁主机
    }
}

// The marks of the labels and the log drawn on the screen: two runs of ink each, where a box
// would be one.
// How the last character of a control's text is drawn on the screen: the runs of its ink, and
// whether it looks the same as a character no font has (U+FFFF) in its place; and whether the
// whole text has room in the control. `redraw` brings the screen up to date.
struct LastCharacter {
    int inkRuns = 0;
    bool asABox = false;
    bool fits = false;
};

LastCharacter lookAtLastCharacter(HWND control, int margin, const std::function<void()>& redraw) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)), L'\0');
    GetWindowTextW(control, text.data(), static_cast<int>(text.size()) + 1);
    if (text.empty()) return {};
    // Where the last character sits: after the text before it, from the control's left (an edit
    // control's text starts a margin further in).
    const HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE before{}, whole{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()) - 1, &before);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &whole);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    RECT client{};
    GetClientRect(control, &client);
    const int left = margin + before.cx, right = margin + whole.cx;
    const std::vector<COLORREF> mark = slice(control, left, right);
    std::wstring missing = text;
    missing.back() = 0xFFFF;
    SetWindowTextW(control, missing.c_str());
    redraw();
    const bool same = slice(control, left, right) == mark;
    SetWindowTextW(control, text.c_str());
    redraw();
    return {inkRuns(mark, right - left), same, right <= client.right};
}

TEST_F(WineWindowLook, TheMarksAreDrawnAsMarksNotBoxes) {
    struct Row {
        const char* name;
        std::string_view control;
        std::string_view page;  // empty: always shown
        std::wstring text;      // "" keeps the control's own caption
    };
    const std::vector<Row> rows{
        {"label ending in a colon", "edt34Label", "ts2", L""},
        {"log line ending in an exclamation mark", "Memo1", "", L"Please Open The Web\xFF01"},
        {"log line ending in a colon", "Memo1", "", L"Send \xFF1A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.page.empty()) form_->showPage(row.page);
        const HWND control = form_->control(row.control);
        if (!row.text.empty()) SetWindowTextW(control, row.text.c_str());
        redraw();
        const int margin = row.control == "Memo1" ? LOWORD(SendMessageW(control, EM_GETMARGINS, 0, 0)) : 0;
        const LastCharacter last = lookAtLastCharacter(control, margin, [this] { redraw(); });
        EXPECT_EQ(last.inkRuns, 2) << "the last character is not drawn as a mark";
        EXPECT_FALSE(last.asABox) << "the last character is drawn as a box";
    }
}

// The system's message box, shown for real and looked at from a timer while it waits.
struct BoxSeen {
    bool found = false;
    std::string text;
    LastCharacter last;
};
thread_local BoxSeen tSeen;

void CALLBACK lookAtBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::wstring_view(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    KillTimer(nullptr, timer);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[16] = {};
        GetClassNameW(child, name, 16);
        if (std::wstring_view(name) != L"Static" || GetWindowTextLengthW(child) == 0) continue;
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(child)), L'\0');
        GetWindowTextW(child, text.data(), static_cast<int>(text.size()) + 1);
        tSeen = {true, utf8(text), lookAtLastCharacter(child, 0, [child] {
                     InvalidateRect(child, nullptr, TRUE);
                     UpdateWindow(child);
                 })};
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(WineWindowLook, AMessageBoxDrawsTheMarksAndHoldsItsWholeText) {
    tSeen = {};
    SetTimer(nullptr, 0, 100, &lookAtBox);
    MessageBoxes().message(form_->handle(), L"Access Control Configuration Tool",
                           L"Subnet Address 0~65535\xFF01");
    ASSERT_TRUE(tSeen.found) << "no message box with a text came up";
    EXPECT_EQ(tSeen.text, "Subnet Address 0~65535\xEF\xBC\x81");
    EXPECT_EQ(tSeen.last.inkRuns, 2) << "the box's last character is not drawn as a mark";
    EXPECT_FALSE(tSeen.last.asABox) << "the box draws the mark as a box";
    EXPECT_TRUE(tSeen.last.fits) << "the box's text is cut off";
}

// The control's rectangle in the form's client coordinates.
RECT inClientOf(const TForm1& form, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, form.handle(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The window's size and font at dpi, every control inside the window and inside its group or page,
// every label's caption whole.
void expectLayoutAt(TForm1& form, UINT dpi) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    RECT client{};
    GetClientRect(form.handle(), &client);
    // The layout's size: every control outside a group or page, the status line's too.
    LONG right = kClientWidth, bottom = kClientHeight;
    for (const ControlRow& row : formLayout()) {
        if (!row.parent.empty() || row.alignTop) continue;
        right = std::max<LONG>(right, row.place.left + row.place.width);
        bottom = std::max<LONG>(bottom, row.place.top + row.place.height);
    }
    EXPECT_NEAR(client.right, scaled(right, dpi), 1);
    EXPECT_NEAR(client.bottom, scaled(bottom, dpi), 1);
    TEXTMETRICW metrics{};
    const HDC dc = GetDC(form.handle());
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(form.control("Memo1"), WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(form.handle(), dc);
    EXPECT_NEAR(metrics.tmHeight - metrics.tmInternalLeading, scaled(kLayoutFontHeight, dpi), 1);

    const std::vector<std::string_view> pages{"ts1", "ts2", "ts3"};
    for (const std::string_view page : pages) {
        form.showPage(page);
        RedrawWindow(form.handle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        for (const ControlRow& row : formLayout()) {
            if (row.kind == ControlKind::Page) continue;
            const HWND control = form.control(row.name);
            if (!IsWindowVisible(control)) continue;
            const RECT rect = inClientOf(form, control);
            RECT inside{};
            IntersectRect(&inside, &rect, &client);
            EXPECT_TRUE(EqualRect(&inside, &rect))
                << page << ": " << row.name << " (" << rect.left << "," << rect.top << ")-(" << rect.right
                << "," << rect.bottom << ") leaves the client area " << client.right << "x" << client.bottom;
            // And inside the control that holds it (a group box or a page).
            const HWND parent = GetParent(control);
            if (parent != form.handle()) {
                const RECT host = inClientOf(form, parent);
                IntersectRect(&inside, &rect, &host);
                EXPECT_TRUE(EqualRect(&inside, &rect)) << page << ": " << row.name << " leaves its page";
            }
            // A label shows its whole caption.
            if (row.kind == ControlKind::Label) {
                std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(control)), L'\0');
                GetWindowTextW(control, caption.data(), static_cast<int>(caption.size()) + 1);
                const HDC label = GetDC(control);
                const HGDIOBJ was =
                    SelectObject(label, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
                SIZE size{};
                GetTextExtentPoint32W(label, caption.c_str(), static_cast<int>(caption.size()), &size);
                SelectObject(label, was);
                ReleaseDC(control, label);
                EXPECT_LE(size.cx, rect.right - rect.left) << row.name << " is cut off";
            }
        }
    }
}

TEST_F(WineWindowLook, TheLayoutIsScaledToTheScreensDpiAndEveryControlStaysWhole) {
    const UINT dpi = expectedDpi();
    EXPECT_EQ(dpiOf(form_->handle()), dpi) << "the process does not see the prefix's DPI: no manifest?";
    expectLayoutAt(*form_, dpi);
}

// Moved to a monitor at 150% of this one's DPI and back, as Windows tells a per-monitor window.
TEST_F(WineWindowLook, AnotherMonitorsDpiScalesTheWindowAgain) {
    const UINT here = expectedDpi(), there = here * 3 / 2;
    for (const UINT dpi : {there, here}) {
        RECT at{};
        GetWindowRect(form_->handle(), &at);
        SendMessageW(form_->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&at));
        pump();
        expectLayoutAt(*form_, dpi);
    }
}

// The device list, at the same scale: its own controls inside it, its size the 96-dpi one scaled.
TEST_F(WineWindowLook, TheDeviceListIsScaledAndWhole) {
    const UINT dpi = expectedDpi();
    auto finder = std::make_unique<DeviceFinder>(
        DiscoveryOptions{}, [] { return std::vector<NetInterface>{}; },
        [](const std::vector<NetInterface>&, const DiscoveryOptions&) { return DiscoveryResult{}; });
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(form_->control("Memo1"), WM_GETFONT, 0, 0));
    DeviceListWindow list(form_->handle(), font, *form_, std::move(finder));
    pump();
    RECT client{};
    GetClientRect(list.handle(), &client);
    EXPECT_NEAR(client.right, scaled(820, dpi), 1);
    EXPECT_NEAR(client.bottom, scaled(360, dpi), 1);
    int children = 0;
    for (HWND child = GetWindow(list.handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect{};
        GetWindowRect(child, &rect);
        MapWindowPoints(HWND_DESKTOP, list.handle(), reinterpret_cast<POINT*>(&rect), 2);
        RECT inside{};
        IntersectRect(&inside, &rect, &client);
        EXPECT_TRUE(EqualRect(&inside, &rect)) << "a control of the device list leaves it";
        ++children;
    }
    EXPECT_GE(children, 5);  // the list, the progress line, Cancel, Save as CSV, Close
}

// Each page at this DPI, for the driver to keep (ACCESSCFG_SCREENSHOTS names the folder).
TEST_F(WineWindowLook, Screenshot) {
    const char* folder = std::getenv("ACCESSCFG_SCREENSHOTS");
    if (!folder) GTEST_SKIP() << "ACCESSCFG_SCREENSHOTS is not set";
    form_->showPage("ts2");
    redraw();
    const std::string path = std::string(folder) + "\\win32-dpi-" + std::to_string(expectedDpi()) + ".bmp";
    ASSERT_TRUE(saveClientBitmap(form_->handle(), path)) << path;
}

}  // namespace
}  // namespace accesscfg::win32
