#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace accesscfg {

// UnlockingTime and DelayUnlockingTime: one byte, the seconds.
inline constexpr std::size_t kDoorTimeSize = 1;
using DoorTimeBytes = std::array<std::uint8_t, kDoorTimeSize>;

// The longest times the device takes: the window's spin ranges and the CLI's accepted values.
inline constexpr std::chrono::seconds kMaxUnlockingTime{9};
inline constexpr std::chrono::seconds kMaxDelayUnlockingTime{200};

// The low 8 bits of the count of seconds.
DoorTimeBytes encodeDoorTime(std::chrono::seconds time);
// Any byte is a time, beyond the maximum too (a field pulls it into its range); a missing byte
// reads as 0.
std::chrono::seconds decodeDoorTime(std::span<const std::uint8_t> bytes);

}  // namespace accesscfg
