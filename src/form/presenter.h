#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_discovery.h"
#include "exchange_watcher.h"
#include "form_logic.h"
#include "frame_log.h"
#include "link_port.h"
#include "window.h"

namespace accesscfg {

// What a click asks of the window itself, once the form has had it.
enum class ButtonAction { None, ShowDeviceList, ShowFrames, ShowCommission };

// The operator's input and the window's own events, as each toolkit names them.
enum class InputKind { Press, Move, Wheel, Key, Text, Touch, ContextMenu, Drop, Close, Other };

// While an exchange waits the window paints and answers, but what the operator does then is
// dropped, not kept for later: one exchange at a time, and none replayed after it. A pointer that
// only moves is no request and passes.
bool dropsWhileWaiting(InputKind kind);

// The status line's texts about an exchange. `awaited` names the reply the request asks for:
// "the reply to ReadUnlockingTime (10) from 127.0.0.1:8602", or for a broadcast "a reply to ... from
// any device (broadcast to 255.255.255.255:8602)".
std::string awaitedReply(std::span<const std::uint8_t> request, Ipv4Endpoint to);
std::string waitingStatus(std::string_view awaited, std::chrono::milliseconds left);  // "...: 4 s left"
std::string replyStatus(Ipv4Endpoint from, std::string_view verdict);                 // "Reply from ...: OK"
std::string noReplyStatus(std::string_view awaited);  // "No reply: waited in vain for ..."

// The focusable controls in the order Tab visits them: each parent's controls by their tab order,
// a group's or page's own controls before the next control of its parent, the page control
// before its pages' controls.
std::vector<std::string_view> focusChain();

// Everything either window does that is not drawing: the form's handlers behind the buttons, the
// frame rows and the status line of each exchange (it is the link's watcher), the countdown, and
// where "Find Devices" searches. The window shows what it is told and says, through
// Window::serveWhileWaiting, how it keeps painting during the wait.
class Presenter final : public ExchangeWatcher {
  public:
    Presenter(Window& window, LinkPort& link) : window_(window), logic_(window, link) {}

    // Runs the form's handler of a button, or says what the window must open itself.
    ButtonAction click(std::string_view button);
    // The devices listen on the port of Remote Port when it holds one (read as Open reads it);
    // else on the factory's 8602.
    DiscoveryOptions deviceSearch() const;

    FormLogic& logic() { return logic_; }
    FrameLog& frames() { return frames_; }
    const FrameLog& frames() const { return frames_; }

    // ExchangeWatcher
    void sent(std::span<const std::uint8_t> datagram, Ipv4Endpoint to) override;
    void received(std::span<const std::uint8_t> datagram, Ipv4Endpoint from, bool taken) override;
    void waiting(std::chrono::milliseconds left) override;
    void timedOut() override;

  private:
    Window& window_;
    FormLogic logic_;
    FrameLog frames_;
    std::string awaited_;
};

}  // namespace accesscfg
