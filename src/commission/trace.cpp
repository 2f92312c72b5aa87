#include "trace.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "conversions.h"
#include "frame.h"

namespace accesscfg::commission {

std::string checksumVerdict(std::span<const std::uint8_t> datagram) {
    if (datagram.size() > frame::kMaxFrame) return "not a frame: longer than 200 bytes";
    if (datagram.size() < 2 || datagram[frame::kHeader0] != frame::kHeaderFirst ||
        datagram[frame::kHeader1] != frame::kHeaderSecond)
        return "not a frame: no AA 55 header";
    if (checkReply(datagram).verdict != ReplyVerdict::Dropped) return "checksum ok";
    return "checksum bad";
}

void Tracer::line(std::string_view text) {
    if (!out_) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    const std::lock_guard hold(lock_);
    *out_ << stamp << ' ' << text << '\n';
    out_->flush();
}

void Tracer::sent(std::string_view interfaceName, Ipv4Endpoint to, std::span<const std::uint8_t> frame) {
    if (!out_) return;
    line("send " + std::string(interfaceName.empty() ? "-" : interfaceName) + " -> " + formatEndpoint(to) +
         " [" + std::to_string(frame.size()) + "] " + hexBytes(frame) + "  " + checksumVerdict(frame));
}

void Tracer::received(std::string_view interfaceName, Ipv4Endpoint from,
                      std::span<const std::uint8_t> datagram, std::string_view note) {
    if (!out_) return;
    std::string text = "recv " + std::string(interfaceName.empty() ? "-" : interfaceName) + " <- " +
                       formatEndpoint(from) + " [" + std::to_string(datagram.size()) + "] " +
                       hexBytes(datagram) + "  " + checksumVerdict(datagram);
    if (!note.empty()) text += ", " + std::string(note);
    line(text);
}

void Tracer::note(std::string_view text) {
    line(text);
}

}  // namespace accesscfg::commission
