// The CLI's command line. Input: the arguments, separated by zero bytes.
//  - It gives an invocation or refuses it with a UsageError; nothing else escapes.
//  - Whatever it gives is in range: a unicast host is neither 0.0.0.0, a broadcast nor multicast,
//    ports, waits, repeats and retries are inside their ranges, the resets only run with --yes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "options.h"

using namespace accesscfg::cli;
using namespace accesscfg::commission;

namespace {

std::vector<std::string> arguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    if (args.back().empty()) args.pop_back();
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args = arguments(data, size);
    // One parser for the process, as building CLI11's parser costs more than a parse; each parse
    // starts from empty options (tests/cli/arguments_test.cpp holds a reused parser to fresh ones).
    static InvocationParser parser;
    Invocation inv;
    try {
        inv = parser.parse(args);
    } catch (const UsageError&) {
        return 0;
    }
    FUZZ_CHECK(inv.port >= 1);
    FUZZ_CHECK(inv.wait.count() >= 1 && inv.wait.count() <= 600000);
    FUZZ_CHECK(inv.repeat >= 1 && inv.repeat <= 100);
    FUZZ_CHECK(inv.retries >= 0 && inv.retries <= 10);
    FUZZ_CHECK(!(inv.json && inv.csv) && !(inv.json && inv.jsonLines));
    const bool unicast = inv.action == Action::Get || inv.action == Action::Set || inv.action == Action::Send;
    if (unicast) FUZZ_CHECK(inv.host != 0 && inv.host != 0xFFFFFFFF && (inv.host >> 28) != 0xE);
    if (inv.action == Action::Get || inv.action == Action::Set) FUZZ_CHECK(inv.setting != nullptr);
    const bool reset =
        inv.action == Action::Send && (inv.sendCommand == accesscfg::Command::FactoryDefault ||
                                       inv.sendCommand == accesscfg::Command::DeleteAllManagementCards ||
                                       inv.sendCommand == accesscfg::Command::NetworkFactoryDefault);
    if (reset) FUZZ_CHECK(std::find(args.begin(), args.end(), "--yes") != args.end());
    if (inv.action == Action::Apply) FUZZ_CHECK(!inv.planPath.empty());
    return 0;
}
