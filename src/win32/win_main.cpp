// accesscfg.exe: the configuration window on Windows.
#include <windows.h>

#include <cstdio>
#include <string>

#include "accesscfg_version.h"
#include "link_port.h"
#include "local_address.h"
#include "main_window.h"
#include "udp_link.h"

namespace {

// A window program has no console of its own: --version writes to the one it was started from,
// or to where its output was sent.
void printVersion() {
    AttachConsole(ATTACH_PARENT_PROCESS);
    const std::string line = std::string(accesscfg::kTitle) + ' ' + accesscfg::kVersion + "\n";
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (out && out != INVALID_HANDLE_VALUE)
        WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int show) {
    const std::wstring arguments = commandLine ? commandLine : L"";
    if (arguments.find(L"--version") != std::wstring::npos) {
        printVersion();
        return 0;
    }
    accesscfg::UdpLink udp;
    accesscfg::LinkPortFor<accesscfg::UdpLink> link(udp);
    accesscfg::win32::TForm1 form(link, accesscfg::localAddress());
    udp.setWatcher(&form.presenter());
    // --page ts2: another page in front.
    if (const auto at = arguments.find(L"--page "); at != std::wstring::npos)
        form.showPage(accesscfg::win32::utf8(arguments.substr(at + 7, 3)));
    ShowWindow(form.handle(), show);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (form.preTranslate(message)) continue;  // Tab, Ctrl+Tab, the arrow keys and Esc
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
