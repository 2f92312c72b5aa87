#include "device_finder.h"

#include <tuple>

#include "controls.h"
#include "discovery_csv.h"
#include "text.h"
#include "text_file.h"

namespace accesscfg {

namespace {

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "eth0 (10.0.0.2) to 10.0.0.255 and 255.255.255.255", and why the card failed if it did.
std::string triedText(const Probe& probe) {
    std::vector<std::string> targets;
    for (std::uint32_t target : probe.targets) targets.push_back(formatDottedQuad(target));
    std::string text = probe.interface.name + " (" + formatDottedQuad(probe.interface.address) + ") to " +
                       joinList(targets, " and ");
    return probe.error.empty() ? text : text + ": " + probe.error;
}

std::string silenceText(const DiscoveryResult& result, const DiscoveryOptions& options) {
    if (result.probes.empty()) return "No network card is up and can broadcast; nothing was sent.";
    std::vector<std::string> tried;
    for (const Probe& probe : result.probes) tried.push_back(triedText(probe));
    if (!result.anySocket) return "No card could open its socket: " + joinList(tried, "; ") + ".";
    std::string text = "No device answered on port " + std::to_string(options.port) + " within " +
                       std::to_string(options.wait.count()) + " ms. Tried " + joinList(tried, "; ") + ".";
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on " " + text.
    if (!result.refused.empty()) {
        text += ' ';
        text += plural(result.refused.size(), "device", "devices");
        text += " answered with an error status.";
    }
    return text +
           " Usual causes: a firewall drops UDP on this port or its replies, the devices are on another "
           "network segment, or they listen on another port.";
}

}  // namespace

std::vector<DeviceRow> deviceRows(const DiscoveryResult& result) {
    std::vector<DeviceRow> rows;
    for (const DiscoveredDevice& d : result.devices) {
        const NetworkRecord r = decodeNetworkRecord(d.record);
        rows.push_back({formatMac(d.mac), formatDottedQuad(r.ip), std::to_string(r.port),
                        formatDottedQuad(r.mask), formatDottedQuad(r.gateway), std::to_string(r.subnet),
                        joinList(cardsOf(d), ", "), joinList(d.flags, ", "), r.ip, r.mask, r.gateway, r.port,
                        r.subnet});
    }
    return rows;
}

// Addresses, ports and subnets compare as numbers: port 900 comes before 8000, which text would
// reverse.
bool rowBefore(const DeviceRow& a, const DeviceRow& b, DeviceColumn column) {
    // The MAC breaks ties, so equal cells keep one order.
    switch (column) {
        case DeviceColumn::Mac:
            return a.mac < b.mac;
        case DeviceColumn::Ip:
            return std::tie(a.ipValue, a.mac) < std::tie(b.ipValue, b.mac);
        case DeviceColumn::Port:
            return std::tie(a.portValue, a.mac) < std::tie(b.portValue, b.mac);
        case DeviceColumn::Mask:
            return std::tie(a.maskValue, a.mac) < std::tie(b.maskValue, b.mac);
        case DeviceColumn::Gateway:
            return std::tie(a.gatewayValue, a.mac) < std::tie(b.gatewayValue, b.mac);
        case DeviceColumn::Subnet:
            return std::tie(a.subnetValue, a.mac) < std::tie(b.subnetValue, b.mac);
        case DeviceColumn::Card:
            return std::tie(a.cards, a.mac) < std::tie(b.cards, b.mac);
        case DeviceColumn::Flags:
            return std::tie(a.flags, a.mac) < std::tie(b.flags, b.mac);
    }
    return false;
}

void chooseDevice(Window& window, const DeviceRow& row) {
    window.setText(control::Edit4, row.ip);
    window.setText(control::Edit5, row.port);
    window.setSpinValue(control::SpinEdit7, row.subnetValue);
}

// Only an uncancelled search without devices gets the long explanation; a cancelled one reads
// "Cancelled: 0 devices found."
std::string outcomeText(const DiscoveryResult& result, const DiscoveryOptions& options, bool cancelled) {
    std::string text = cancelled ? "Cancelled: " : "";
    if (result.devices.empty() && !cancelled)
        text = silenceText(result, options);
    else
        text += plural(result.devices.size(), "device", "devices") + " found.";
    std::size_t flagged = 0;
    for (const DiscoveredDevice& d : result.devices) flagged += d.flags.empty() ? 0 : 1;
    if (flagged) {
        text += ' ';
        text += plural(flagged, "device is", "devices are");
        text += " flagged; see Flags.";
    }
    if (const std::string dropped = droppedRepliesText(result); !dropped.empty()) text += " " + dropped;
    return text;
}

DeviceFinder::DeviceFinder(DiscoveryOptions options, ListCards cards, Discover discover)
    : options_(std::move(options)), cards_(std::move(cards)), discover_(std::move(discover)) {
    // Tested on the member, as the parameter has been moved from. An empty callback gets the real
    // search.
    if (!discover_)
        discover_ = [](const std::vector<NetInterface>& interfaces, const DiscoveryOptions& o) {
            DiscoveryTrace quiet;
            // Qualified because the constructor's parameter of the same name hides the function.
            return accesscfg::discover(interfaces, o, quiet);
        };
}

// A std::thread destroyed while joinable ends the program, and run uses this object's members
// until it returns, so the join must come before they go. It blocks until discover_ returns;
// without start there is nothing to join.
DeviceFinder::~DeviceFinder() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

void DeviceFinder::start() {
    thread_ = std::thread([this] { run(); });
}

// Sets a flag and does not wait. A finished search is left alone, or progressText would label its
// outcome "Cancelled".
void DeviceFinder::cancel() {
    if (!done_) stop_ = true;
}

void DeviceFinder::run() {
    // A copy, so that adding the callbacks leaves options_ untouched for progressText on another
    // thread.
    DiscoveryOptions options = options_;
    options.stop = [this] { return stop_.load(); };
    options.progress = [this](int rounds, std::size_t devices) {
        const std::lock_guard lock(mutex_);
        rounds_ = rounds;
        found_ = devices;
    };
    DiscoveryResult result;
    std::string failure;
    try {
        const std::vector<NetInterface> cards = discoveryInterfaces(cards_());
        {
            const std::lock_guard lock(mutex_);
            cardCount_ = cards.size();
        }
        result = discover_(cards, options);
    } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the program, so it becomes text and
        // result stays empty.
        failure = std::string("The search failed: ") + e.what();
    }
    {
        // The result, the failure and done_ change under one lock: a reader that sees done_ while
        // holding it also sees the final result, and a waiter cannot miss the change between its
        // test and its sleep.
        const std::lock_guard lock(mutex_);
        result_ = std::move(result);
        failure_ = std::move(failure);
        done_ = true;
    }
    ended_.notify_all();
}

bool DeviceFinder::waitFinished(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    // Returns done_, so false means the deadline passed first; a spurious wake just tests again.
    return ended_.wait_until(lock, deadline, [this] { return done_.load(); });
}

std::string DeviceFinder::progressText() const {
    const std::lock_guard lock(mutex_);
    if (done_) return failure_.empty() ? outcomeText(result_, options_, stop_) : failure_;
    // A repeat of 0 or less shows as "of 1".
    return "Searching on " + plural(cardCount_, "card", "cards") + ", round " + std::to_string(rounds_) +
           " of " + std::to_string(std::max(1, options_.repeat)) + ": " +
           plural(found_, "device", "devices") + " found";
}

bool DeviceFinder::saveCsv(const std::string& path, std::string& error) const {
    return writeTextFile(path, discoveryCsv(result_), error);
}

}  // namespace accesscfg
