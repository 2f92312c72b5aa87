// The CLI's text on Windows, under Wine: UTF-16 on a console whatever its code page, UTF-8 bytes
// without a byte-order mark into a pipe; and its refusal to send by MAC, which Windows cannot do.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "cards.h"
#include "cli.h"
#include "console_output.h"
#include "options.h"

namespace accesscfg {
namespace {

// The software version of a Chinese device as the CLI prints it.
constexpr char kVersionUtf8[] =
    "\xE9\x97\xA8\xE7\xA6\x81\xE4\xB8\xBB\xE6\x9C\xBA"
    "V2.1";  // 门禁主机V2.1
constexpr wchar_t kVersionWide[] =
    L"\x95E8\x7981\x4E3B\x673A"
    L"V2.1";

// Standard output swapped for a handle while a test runs.
class StandardOutputAs {
  public:
    explicit StandardOutputAs(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        SetStdHandle(STD_OUTPUT_HANDLE, handle);
    }
    ~StandardOutputAs() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

  private:
    HANDLE saved_;
};

TEST(WineConsoleOutput, IntoAPipeTheTextIsUtf8WithoutAByteOrderMark) {
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 16));
    {
        StandardOutputAs swapped(write);
        ConsoleOutput out(StandardStream::Output);
        EXPECT_FALSE(out.toConsole());
        // A character cut between two writes still arrives whole.
        out.stream() << std::string(kVersionUtf8, 2);
        out.stream() << (kVersionUtf8 + 2) << "\n" << std::flush;
        EXPECT_TRUE(out.stream().good());
    }
    CloseHandle(write);
    std::string bytes(256, '\0');
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(read, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
    CloseHandle(read);
    bytes.resize(got);
    EXPECT_EQ(bytes, std::string(kVersionUtf8) + "\r\n");
}

// A console of the process's own, its code page one that has no Chinese (the United States' 437,
// where UTF-8 bytes would show as mojibake); what the CLI wrote is read back from the screen.
TEST(WineConsoleOutput, OnAConsoleTheTextReadsRightWhateverTheCodePage) {
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "this Wine gives the process no console";
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    SetConsoleOutputCP(437);
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &before)) << GetLastError();
    {
        StandardOutputAs swapped(console);
        ConsoleOutput out(StandardStream::Output);
        EXPECT_TRUE(out.toConsole());
        for (const char byte : std::string(kVersionUtf8)) out.stream() << byte;  // byte by byte
        out.stream() << std::flush;
        EXPECT_TRUE(out.stream().good());
    }
    std::wstring screen(64, L'\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(console, screen.data(), static_cast<DWORD>(screen.size()),
                                            before.dwCursorPosition, &read));
    screen.resize(read);
    // A console may give a wide character two cells; the text is there in order either way.
    std::wstring shown;
    for (std::size_t i = 0; i < screen.size(); ++i)
        if (!(i > 0 && screen[i] == screen[i - 1] && screen[i] > 0x2E80)) shown += screen[i];
    EXPECT_EQ(shown.substr(0, std::wstring(kVersionWide).size()), kVersionWide);
    CloseHandle(console);
    FreeConsole();
}

// One card that could carry frames by MAC, were this a system that sends them.
std::vector<NetInterface> oneCard() {
    return {testing::card("eth9", "10.0.0.2", "255.255.255.0")};
}

TEST(WineCliByMac, IsRefusedWithWindowsOwnReasonAndTheNetworkErrorStatus) {
    cli::Platform platform;
    platform.interfaces = oneCard;  // openRawSender stays the system's own
    const std::vector<std::vector<std::string>> invocations{
        {"get", "network", "--host", "10.0.0.9", "--mac", "02:00:00:00:00:01", "--interface", "eth9"},
        {"set", "unlock-time", "5", "--host", "10.0.0.9", "--mac", "02:00:00:00:00:01", "--interface",
         "eth9"},
    };
    for (const auto& args : invocations) {
        SCOPED_TRACE(args[0]);
        std::ostringstream out, err;
        EXPECT_EQ(cli::runCli(args, out, err, platform), cli::kExitNetworkError);
        EXPECT_NE(err.str().find("not-attempted: sending by MAC is not possible on this system"),
                  std::string::npos)
            << err.str();
        EXPECT_EQ(err.str().find("setcap"), std::string::npos) << err.str();
    }
    // The help says what Windows does instead, and nothing of setcap.
    std::ostringstream out, err;
    EXPECT_EQ(cli::runCli({"--help"}, out, err, platform), cli::kExitDone);
    EXPECT_NE(out.str().find("only the Linux version"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("setcap"), std::string::npos);
    EXPECT_EQ(out.str().find("sudo"), std::string::npos);
}

}  // namespace
}  // namespace accesscfg
