#pragma once

// What the Wine test driver hands to the tests: the ports of the Linux simulators it started on
// 127.0.0.1 and 127.0.0.2 (one of them slow), and (ACCESSCFG_SCREENSHOTS) where screenshots go.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace accesscfg::testing {

inline std::uint16_t portFrom(const char* variable) {
    const char* port = std::getenv(variable);
    if (!port)
        throw std::runtime_error(std::string(variable) + " is not set: run tests/windows/run_wine_tests.sh");
    return static_cast<std::uint16_t>(std::stoi(port));
}

inline std::uint16_t simulatorPort() {
    return portFrom("ACCESSCFG_SIM_PORT");
}

inline std::uint16_t secondSimulatorPort() {
    return portFrom("ACCESSCFG_SIM2_PORT");
}

// The simulator on 127.0.0.1 that answers 600 ms late (--delay-ms 600).
inline std::uint16_t slowSimulatorPort() {
    return portFrom("ACCESSCFG_SLOW_SIM_PORT");
}

}  // namespace accesscfg::testing
