/*
 * Answers one request datagram with at most one reply, as a simulated access device would. The
 * handle method first drops frames that fail isValidRequest or isAddressedToMe, then looks up the
 * command, checks its payload length and reads or changes the device's state; replyTo builds the
 * frames it returns. Settings are kept as wire bytes, so the read and set commands copy them
 * without decoding. Commands change current_ and modes_, while start_ is only read, to restore
 * defaults.
 */
#include "device.h"

#include <algorithm>

#include "card_totals.h"
#include "commands.h"
#include "frame.h"

namespace accesscfg::sim {

namespace {

constexpr std::uint8_t kStatusFailed = 0;

// reply: AA 55 len addr(3) 80 code status payload... sum(2), address and code as the request's
std::vector<std::uint8_t> replyTo(std::span<const std::uint8_t> request, std::uint8_t status,
                                  std::span<const std::uint8_t> payload = {}) {
    std::vector<std::uint8_t> body;
    body.reserve(1 + payload.size());
    body.push_back(status);
    body.insert(body.end(), payload.begin(), payload.end());
    // These indexes are not bounds-checked, so the request must have passed isValidRequest first.
    const std::array<std::uint8_t, 3> address{request[frame::kAddress], request[frame::kAddress + 1],
                                              request[frame::kAddress + 2]};
    return buildFrame(address, frame::kDirectionReply, request[frame::kCommand], body);
}

}  // namespace

NetworkRecordBytes factoryNetwork() {
    NetworkRecord record;
    record.subnet = 1;
    // Addresses hold their first octet in the highest byte: C0 A8 0E 03 is 192.168.14.3.
    record.ip = 0xC0A80E03;
    record.port = 8602;
    record.mask = 0xFFFFFF00;
    record.gateway = 0xC0A80E01;
    record.serverIp = 0xC0A80E14;
    record.serverPort = 8600;
    record.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    return encodeNetworkRecord(record);
}

bool isValidRequest(std::span<const std::uint8_t> datagram) {
    const std::size_t size = datagram.size();
    // Must come first: the fixed offsets and size - 2 below rely on the minimum length.
    if (size < frame::kMinFrame || size > frame::kMaxFrame) return false;
    if (datagram[frame::kHeader0] != frame::kHeaderFirst || datagram[frame::kHeader1] != frame::kHeaderSecond)
        return false;
    if (datagram[frame::kLength] != size) return false;
    // The sum covers all but the last two bytes, which hold it high byte first. In a 10-byte
    // frame, bytes 0 to 7 are summed and compared with bytes 8 and 9.
    const std::uint16_t sum = checksum(datagram.first(size - 2));
    if (datagram[size - 2] != (sum >> 8) || datagram[size - 1] != (sum & 0xFF)) return false;
    return datagram[frame::kDirection] == frame::kDirectionRequest;
}

bool SimDevice::isAddressedToMe(std::span<const std::uint8_t> request) const {
    if (!strictAddress_ || request.size() < frame::kDirection) return true;
    // Taken from the current record, so a new subnet counts from the next request on. Subnet 1
    // gives the address 00 01 FF.
    const std::uint16_t subnet = decodeNetworkRecord(current_.network).subnet;
    const std::array<std::uint8_t, 3> own{static_cast<std::uint8_t>(subnet >> 8),
                                          static_cast<std::uint8_t>(subnet), 0xFF};
    const auto address = request.subspan(frame::kAddress, 3);
    return std::equal(address.begin(), address.end(), own.begin()) ||
           std::equal(address.begin(), address.end(), kAddressAll.begin());
}

std::optional<std::vector<std::uint8_t>> SimDevice::handle(std::span<const std::uint8_t> request) {
    // These requests get silence; failures found after this point are answered with status 0.
    if (!isValidRequest(request) || !isAddressedToMe(request)) return std::nullopt;

    const auto code = commandFromCode(request[frame::kCommand]);
    if (!code) return replyTo(request, kStatusFailed);
    const auto payload = request.subspan(frame::kRequestPayload, request.size() - frame::kRequestPayload - 2);
    // The table's length counts the whole frame, so taking off kMinFrame leaves the payload bytes
    // the command needs.
    if (payload.size() < commandInfo(*code).length - frame::kMinFrame) return replyTo(request, kStatusFailed);

    // A longer payload than the command's is taken as far as the command reads.
    const auto ok = [&](std::span<const std::uint8_t> data = {}) {
        return replyTo(request, frame::kStatusOk, data);
    };
    const auto store = [&](std::span<std::uint8_t> target) {
        // Copies as many bytes as the target holds, so the length check above must guarantee at
        // least that many.
        std::copy_n(payload.begin(), target.size(), target.begin());
        return ok();
    };
    // Takes a reference because the span points at the caller's byte; a copy would be gone before
    // replyTo reads it.
    const auto byte = [](const std::uint8_t& value) { return std::span<const std::uint8_t>(&value, 1); };

    DeviceSettings& s = current_;
    switch (*code) {
        using enum Command;
        case ReadNetworkSetting:
            return ok(s.network);
        case SetNetworkSetting:
            return store(s.network);
        case NetworkFactoryDefault:
            // Restores the network record alone; other settings and the modes stay as they are.
            s.network = start_.network;
            return ok();
        case ReadModuleAddress:
            return ok(s.moduleAddress);
        case SetModuleAddress:
            return store(s.moduleAddress);
        case ReadSystemType:
            return ok(byte(s.systemType));
        case SetSystemType:
            return store(std::span(&s.systemType, 1));
        case ReadDeviceAddress:
            return ok(s.address);
        case SetDeviceAddress:
            return store(s.address);
        case ReadUnlockingTime:
            return ok(byte(s.unlockingTime));
        case SetUnlockingTime:
            return store(std::span(&s.unlockingTime, 1));
        case ReadSoftwareVersion:
            return ok(s.version);
        case EnterCardToSoftwareMode:
            modes_.cardToSoftware = true;
            return ok();
        case ExitCardToSoftwareMode:
            modes_.cardToSoftware = false;
            return ok();
        case FactoryDefault:
            current_ = start_;
            // The only command that ends card registering, which has no exit command of its own.
            modes_ = {};
            return ok();
        case SetDelayUnlockingTime:
            return store(std::span(&s.delayUnlockingTime, 1));
        case ReadDelayUnlockingTime:
            return ok(byte(s.delayUnlockingTime));
        case EnterManagementCardRegistering:
            modes_.cardRegistering = true;
            return ok();
        // The simulator keeps no management cards, so there is nothing to delete.
        case DeleteAllManagementCards:
            return ok();
        case ReadCardTotals:
            return ok(encodeCardTotals({s.registeredCards, s.totalCards}));
        case EnterRoofAccessMode:
            modes_.roofAccess = true;
            return ok();
        case ExitRoofAccessMode:
            modes_.roofAccess = false;
            return ok();
    }
    // Reached only by a command without a case above.
    return replyTo(request, kStatusFailed);
}

}  // namespace accesscfg::sim
