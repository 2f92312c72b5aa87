// Run by demo_test.sh inside the demo's namespace, in the window's place: the window logic on the
// real link with the window's defaults presses the network page's "Read" (a broadcast) and the
// software version's "Read" (unicast to 192.168.14.3), and says whether both were answered.

#include <iostream>
#include <string>
#include <vector>

#include "fake_window.h"
#include "form_logic.h"
#include "link_port.h"
#include "messages.h"
#include "udp_link.h"

int main() {
    using namespace accesscfg;
    testing::FakeWindow window;
    UdpLink link;
    LinkPortFor<UdpLink> port(link);
    FormLogic form(window, port);
    form.FormCreate("");

    form.Button32Click();  // Open: 192.168.14.3:8602 from local port 8600
    form.btn2Click();      // ReadNetworkSetting to 255.255.255.255
    form.btn12Click();     // ReadSoftwareVersion to 192.168.14.3
    const std::vector<std::string> expected{msg::kLogSend, msg::kLogReadOk, msg::kLogSend, msg::kLogReadOk};
    const std::vector<std::string> log(window.log.begin(), window.log.end());
    const std::string device = window.text("edt1") + "." + window.text("edt5") + "." + window.text("edt7") +
                               "." + window.text("edt8");
    std::cout << "broadcast read found " << device << ", unicast read got version '" << window.text("edt36")
              << "'\n";
    for (const std::string& message : window.messages) std::cout << "message: " << message << '\n';
    const bool ok = form.LinkOpen && log == expected && device == "192.168.14.3" &&
                    !window.text("edt36").empty() && window.messages.empty();
    if (!ok) {
        std::cout << "log:";
        for (const std::string& line : log) std::cout << " [" << line << ']';
        std::cout << '\n';
    }
    return ok ? 0 : 1;
}
