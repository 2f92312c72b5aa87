#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands.h"

namespace accesscfg {

// request: AA 55 len subnet(2) FF 00 code payload...   sum(2)
// reply:   AA 55 len addr(3)      80 code status payload... sum(2)
namespace frame {
inline constexpr std::size_t kHeader0 = 0, kHeader1 = 1, kLength = 2, kAddress = 3, kDirection = 6,
                             kCommand = 7, kRequestPayload = 8, kStatus = 8, kReplyPayload = 9;
inline constexpr std::uint8_t kHeaderFirst = 0xAA, kHeaderSecond = 0x55;
inline constexpr std::uint8_t kDirectionRequest = 0x00, kDirectionReply = 0x80;
inline constexpr std::uint8_t kStatusOk = 1;
inline constexpr std::size_t kMaxFrame = 200;       // largest frame either way
inline constexpr std::size_t kMaxReplyLength = 78;  // a longer length byte is checked as 78
inline constexpr std::size_t kMinFrame = 10;
}  // namespace frame

// The single pending request: a 200-byte frame image that handlers fill from offset 2 on.
using RequestImage = std::array<std::uint8_t, frame::kMaxFrame>;
// A received datagram copied into a zeroed 200-byte frame: bytes it lacks read as 0.
using WorkFrame = std::array<std::uint8_t, frame::kMaxFrame>;

// Checksum of a frame: S = unsigned sum of every byte from the header up to (not including) the
// checksum itself; the checksum is S XOR 0x55AA, high byte first. With at most 198 summed bytes
// S stays below 65536.
std::uint16_t checksum(std::span<const std::uint8_t> summedBytes);

// Frames the pending request: header AA 55, the length byte (capped at 200), bytes 3 to L-3 from the
// image, then the checksum. The result is exactly L bytes.
std::vector<std::uint8_t> frameRequest(const RequestImage& request);

// Writes the header of a command's request into the image: length, address bytes (requestAddress),
// direction, code.
void writeRequestHeader(RequestImage& request, Command code, std::uint16_t subnet = 0);

enum class ReplyVerdict { Dropped, ErrorStatus, Ok };

struct CheckedReply {
    ReplyVerdict verdict = ReplyVerdict::Dropped;
    WorkFrame frame{};
};

// The validation of a received datagram: size, header, length cap, checksum, status.
CheckedReply checkReply(std::span<const std::uint8_t> datagram);

// Why a datagram's bytes do not answer `request`, or nothing when they do: a valid frame, direction
// 80, the request's code, the request's address bytes when `sameAddress` (a broadcast takes any)
// and, with status 1, a length byte and a size that hold the whole payload the command's reply
// carries. `checked` gets the validated frame. Who sent it is the caller's check.
std::optional<std::string> replyMismatch(std::span<const std::uint8_t> request,
                                         std::span<const std::uint8_t> datagram, bool sameAddress,
                                         CheckedReply& checked);

// The command a validated reply answers, by direction, code and address bytes (those of the
// command's request), for the commands whose reply has a payload to read; none for the replies that
// are only logged.
std::optional<Command> routeReply(const WorkFrame& reply);

// Builds a frame with header and checksum around bytes 3..: used by the simulator and tests.
std::vector<std::uint8_t> buildFrame(std::array<std::uint8_t, 3> address, std::uint8_t direction,
                                     std::uint8_t code, std::span<const std::uint8_t> body);

}  // namespace accesscfg
