#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "device_address.h"
#include "module_address.h"
#include "network_record.h"
#include "software_version.h"
#include "system_type.h"

namespace accesscfg::sim {

// subnet 1, 192.168.14.3:8602, mask 255.255.255.0, gateway 192.168.14.1, server 192.168.14.20:8600,
// MAC 00-11-22-33-44-55: the record a device comes with.
NetworkRecordBytes factoryNetwork();

// Everything the device keeps, as the payload bytes that carry it on the wire.
struct DeviceSettings {
    NetworkRecordBytes network = factoryNetwork();
    DeviceAddress address{0x10, 0x19, 0x90,
                          0x1F, 0xFF, 0xFF};  // outdoor panel: building 1, unit 01, serial 01
    std::uint8_t systemType = encodeSystemType(SystemType::SixDigits)[0];
    ModuleAddress moduleAddress{0xFF, 0xF1};  // module 1
    std::uint8_t unlockingTime = 3;           // seconds
    std::uint8_t delayUnlockingTime = 0;      // seconds
    SoftwareVersionBytes version = encodeSoftwareVersion("SIM-V1.00");
    std::uint16_t registeredCards = 0;
    std::uint16_t totalCards = 1000;

    bool operator==(const DeviceSettings&) const = default;
};

struct DeviceModes {
    bool cardToSoftware = false;
    bool cardRegistering = false;
    bool roofAccess = false;

    bool operator==(const DeviceModes&) const = default;
};

// A request frame the device takes: 10 to 200 bytes, AA 55, length byte equal to the datagram's
// size, a matching checksum, direction 00.
bool isValidRequest(std::span<const std::uint8_t> datagram);

// The device as its frames show it. It echoes a request's address bytes in the reply. By default
// it answers whatever address bytes a request carries; a strict device answers only its own,
// subnet(2) FF from its network record, and the broadcast FF FF FF.
class SimDevice {
  public:
    SimDevice() = default;
    explicit SimDevice(const DeviceSettings& start, bool strictAddress = false)
        : start_(start), current_(start), strictAddress_(strictAddress) {}

    // False for a request a strict device takes as meant for another device.
    bool isAddressedToMe(std::span<const std::uint8_t> request) const;

    // The reply to one datagram, or nothing for a frame the device does not take or that is not
    // addressed to it.
    // reply: AA 55 len addr(3) 80 code status payload... sum(2)
    // Status 1 for a command carried out; 0 for an unknown code or a payload shorter than the
    // command's.
    std::optional<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> request);

    const DeviceSettings& settings() const { return current_; }
    const DeviceModes& modes() const { return modes_; }

  private:
    DeviceSettings start_;  // what the factory defaults bring back
    DeviceSettings current_ = start_;
    DeviceModes modes_;
    bool strictAddress_ = false;
};

}  // namespace accesscfg::sim
