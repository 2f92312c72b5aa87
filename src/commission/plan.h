#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"
#include "values.h"

namespace accesscfg::commission {

// One row of a commissioning plan: the device it is for and what to write into it.
struct PlanRow {
    int line = 0;  // in the plan file, for messages
    MacAddress mac{};
    // In the order they are sent. The network record comes last: it may move the device to
    // another address, and every other write of the row still goes to the old one.
    std::vector<SettingWrite> writes;
};

struct Plan {
    std::vector<PlanRow> rows;
    std::vector<std::string> notes;  // for the operator: columns ignored
};

// Larger plans are refused before they are read: no building has that many devices.
inline constexpr std::size_t kMaxPlanBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kMaxPlanRows = 100'000;

// The plan's CSV text: a header row naming the columns (mac, and any of ip, mask, gateway, port,
// server_ip, server_port, subnet, address, system_type, module_address, unlock_time, delay_time),
// then one row per device. An empty cell leaves that value as it is. Blank lines and lines
// starting with '#' are skipped; cells may be quoted with '"'; a UTF-8 BOM, CRLF line ends and
// trailing empty columns are taken, and the extra columns of `discover --csv` are ignored with a
// note. Every value is checked here, so a plan with a bad cell is refused before anything is sent:
// one UsageError naming every problem (the first 20) with file, line and column.
Plan parsePlan(std::string_view text, std::string_view fileName);

// Splits one line of a plan into its cells as parsePlan reads them, each trimmed; "" inside
// quotes is one quote. False when a quote is left open.
bool splitPlanLine(std::string_view line, std::vector<std::string>& cells);

// The text of a plan file, at most kMaxPlanBytes + 1 bytes of it (one more tells a plan too large
// without reading it all). An unreadable file is a UsageError naming `command`.
std::string readPlanFile(const std::string& path, std::string_view command);

// The new IP a row gives its device, as the four bytes the device will store, if it gives one.
std::optional<std::uint32_t> plannedIp(const PlanRow& row);

// A device's address as found on the network.
struct HeldAddress {
    MacAddress mac{};
    std::uint32_t ip = 0;
};

// Why the plan may not run, one text per clash: two rows giving one new IP, or a new IP held by a
// device that keeps it (one not in the plan, or whose row leaves its IP as it is). Empty when
// nothing clashes; with `held` empty only the rows are compared.
std::vector<std::string> planClashes(const Plan& plan, std::span<const HeldAddress> held);

// What a dry run warns of for `row`: a new IP that another row gives too, or that another device
// holds; "" when nothing clashes. Addresses compare as numbers, however a plan wrote them.
std::string planWarnings(const PlanRow& row, const Plan& plan, std::span<const HeldAddress> held);

}  // namespace accesscfg::commission
