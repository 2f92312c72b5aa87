#include "door_time.h"

#include "payload.h"

namespace accesscfg {

DoorTimeBytes encodeDoorTime(std::chrono::seconds time) {
    return {static_cast<std::uint8_t>(time.count() & 0xFF)};
}

std::chrono::seconds decodeDoorTime(std::span<const std::uint8_t> bytes) {
    return std::chrono::seconds(payloadPrefix<kDoorTimeSize>(bytes)[0]);
}

}  // namespace accesscfg
