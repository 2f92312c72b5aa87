#pragma once

// The PC's neighbour table as `ip neigh show` prints it, for the tests that pin entries and must
// leave the table as they found it.

#include <cstdio>
#include <stdexcept>
#include <string>

namespace accesscfg::testing {

// Every IPv4 entry of the card, one line each ("192.168.14.3 lladdr 02:00:00:00:10:00 PERMANENT").
inline std::string neighbourTable(const std::string& card) {
    const std::string command = "ip -4 neigh show dev " + card + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen: " + command);
    std::string text;
    char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    if (::pclose(pipe) != 0) throw std::runtime_error(command + ": " + text);
    return text;
}

}  // namespace accesscfg::testing
