#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "conversions.h"
#include "ipv4_address.h"

namespace accesscfg::commission {

// Two upper-case hex digits per byte, blank-separated: "AA 55 0A".

// What the checksum of a datagram says, as --verbose shows it: "checksum ok", "checksum bad",
// or why it is no frame at all.
std::string checksumVerdict(std::span<const std::uint8_t> datagram);

// --verbose: every frame sent and received, one line each on stderr, with the time, the
// interface where it is known and the checksum verdict. Quiet when made without a stream. Rows of
// a plan run on several threads: each line is written whole, under the lock that anything else
// writing to the same stream (the progress line) takes too.
class Tracer {
  public:
    explicit Tracer(std::ostream* out = nullptr) : out_(out) {}

    void sent(std::string_view interfaceName, Ipv4Endpoint to, std::span<const std::uint8_t> frame);
    // `note` says what became of the datagram when it was not taken ("not from 127.0.0.1").
    void received(std::string_view interfaceName, Ipv4Endpoint from, std::span<const std::uint8_t> datagram,
                  std::string_view note = {});
    void note(std::string_view text);
    std::mutex& lock() { return lock_; }

  private:
    void line(std::string_view text);
    std::ostream* out_;
    std::mutex lock_;
};

}  // namespace accesscfg::commission
