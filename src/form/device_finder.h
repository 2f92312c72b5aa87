#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device_discovery.h"
#include "net_interfaces.h"
#include "window.h"

namespace accesscfg {

// One line of the device list: the texts shown, and the numbers the list sorts by.
struct DeviceRow {
    std::string mac, ip, port, mask, gateway, subnet, cards, flags;
    std::uint32_t ipValue = 0, maskValue = 0, gatewayValue = 0;
    std::uint16_t portValue = 0, subnetValue = 0;
};

enum class DeviceColumn { Mac, Ip, Port, Mask, Gateway, Subnet, Card, Flags };
inline constexpr std::array<std::string_view, 8> kDeviceColumnTitles{
    "MAC", "IP", "Port", "Mask", "Gateway", "Subnet Address", "Card", "Flags"};

// Every device of the result, one row each, in the result's order (by MAC).
std::vector<DeviceRow> deviceRows(const DiscoveryResult& result);

// True when row a comes before row b in `column`: addresses and numbers by value, texts as text.
bool rowBefore(const DeviceRow& a, const DeviceRow& b, DeviceColumn column);

// The chosen device goes into the connection panel: Remote Address, Remote Port and the Subnet
// Address spin field; nothing else of the window changes.
void chooseDevice(Window& window, const DeviceRow& row);

// What the list says under its table once the search ended: how many were found, what the PC
// dropped, and when nothing answered what was tried and why that usually happens.
std::string outcomeText(const DiscoveryResult& result, const DiscoveryOptions& options, bool cancelled);

// Runs one discovery off the caller's thread, on sockets of its own (port 0 unless asked), so the
// link and its socket are never touched. The caller looks at it from time to time (a timer);
// cancel() ends it within a few milliseconds. Made once per search.
class DeviceFinder {
  public:
    using ListCards = std::function<std::vector<NetInterface>()>;
    using Discover =
        std::function<DiscoveryResult(const std::vector<NetInterface>&, const DiscoveryOptions&)>;

    explicit DeviceFinder(DiscoveryOptions options, ListCards cards = systemInterfaces,
                          Discover discover = nullptr);
    ~DeviceFinder();  // cancels and waits
    DeviceFinder(const DeviceFinder&) = delete;
    DeviceFinder& operator=(const DeviceFinder&) = delete;

    void start();
    void cancel();
    bool finished() const { return done_; }
    // Waits until the search ended or the deadline passed; true when it ended.
    bool waitFinished(std::chrono::steady_clock::time_point deadline) const;
    bool cancelled() const { return stop_; }

    // "Searching on 2 cards, round 2 of 3: 5 devices found" while it runs; outcomeText after.
    std::string progressText() const;

    // Only once finished().
    const DiscoveryResult& result() const { return result_; }
    std::vector<DeviceRow> rows() const { return deviceRows(result_); }
    // The list as a plan template for `accesscfg-cli apply`; false and `error` when it cannot be
    // written.
    bool saveCsv(const std::string& path, std::string& error) const;

  private:
    void run();

    DiscoveryOptions options_;
    ListCards cards_;
    Discover discover_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;  // guards the progress below and result_ until done_
    mutable std::condition_variable ended_;
    std::size_t cardCount_ = 0;
    int rounds_ = 0;
    std::size_t found_ = 0;
    DiscoveryResult result_;
    std::string failure_;  // the cards could not be listed
};

}  // namespace accesscfg
