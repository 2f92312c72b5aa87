#include "presenter.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "commands.h"
#include "controls.h"
#include "conversions.h"
#include "field_conversions.h"
#include "frame.h"
#include "ipv4_address.h"
#include "layout.h"

namespace accesscfg {

namespace {

std::string commandText(std::uint8_t code) {
    const auto command = commandFromCode(code);
    return (command ? std::string(commandInfo(*command).name) : std::string("code")) + " (" +
           std::to_string(code) + ")";
}

}  // namespace

bool dropsWhileWaiting(InputKind kind) {
    return kind != InputKind::Move && kind != InputKind::Other;
}

std::string awaitedReply(std::span<const std::uint8_t> request, Ipv4Endpoint to) {
    const std::string command = request.size() > frame::kCommand ? commandText(request[frame::kCommand]) : "";
    if (to.address == kIpv4Broadcast)
        return "a reply to " + command + " from any device (broadcast to " + formatEndpoint(to) + ")";
    return "the reply to " + command + " from " + formatEndpoint(to);
}

std::string waitingStatus(std::string_view awaited, std::chrono::milliseconds left) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    return "Waiting for " + std::string(awaited) + ": " + std::to_string(seconds) + " s left";
}

std::string replyStatus(Ipv4Endpoint from, std::string_view verdict) {
    return "Reply from " + formatEndpoint(from) + ": " + std::string(verdict);
}

std::string noReplyStatus(std::string_view awaited) {
    return "No reply: waited in vain for " + std::string(awaited);
}

std::vector<std::string_view> focusChain() {
    std::vector<std::string_view> chain;
    const std::function<void(std::string_view)> visit = [&](std::string_view parent) {
        std::vector<const ControlRow*> children;
        for (const ControlRow& row : formLayout())
            if (row.parent == parent && row.tabOrder >= 0) children.push_back(&row);
        std::stable_sort(children.begin(), children.end(),
                         [](const ControlRow* a, const ControlRow* b) { return a->tabOrder < b->tabOrder; });
        for (const ControlRow* child : children) {
            if (child->kind != ControlKind::Group && child->kind != ControlKind::Page)
                chain.push_back(child->name);
            if (child->kind == ControlKind::Group || child->kind == ControlKind::Page ||
                child->kind == ControlKind::PageControl)
                visit(child->name);
        }
    };
    visit("");
    return chain;
}

ButtonAction Presenter::click(std::string_view button) {
    if (button == control::FindDevicesButton) return ButtonAction::ShowDeviceList;
    if (button == control::FramesButton) return ButtonAction::ShowFrames;
    if (button == control::CommissionButton) return ButtonAction::ShowCommission;
    logic_.click(button);
    return ButtonAction::None;
}

DiscoveryOptions Presenter::deviceSearch() const {
    DiscoveryOptions options;
    try {
        const std::int64_t port = decimalToInt(window_.text(control::Edit5));
        if (port >= 1 && port <= 0xFFFF) options.port = static_cast<std::uint16_t>(port);
    } catch (const std::exception&) {
        // no number: the factory's port
    }
    return options;
}

void Presenter::sent(std::span<const std::uint8_t> datagram, Ipv4Endpoint to) {
    frames_.sent(datagram, to);
    awaited_ = awaitedReply(datagram, to);
}

void Presenter::waiting(std::chrono::milliseconds left) {
    window_.showStatus(waitingStatus(awaited_, left));
    window_.serveWhileWaiting();
}

void Presenter::received(std::span<const std::uint8_t> datagram, Ipv4Endpoint from, bool taken) {
    frames_.received(datagram, from, taken);
    if (taken) window_.showStatus(replyStatus(from, frames_.rows().back().verdict));
}

void Presenter::timedOut() {
    frames_.timedOut();
    window_.showStatus(noReplyStatus(awaited_));
}

}  // namespace accesscfg
