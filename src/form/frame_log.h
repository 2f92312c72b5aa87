#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exchange_watcher.h"

namespace accesscfg {

// One datagram of the frame view. Texts as shown; `bytes` is empty for a time-out.
struct FrameRow {
    std::string time{};       // local time, "14:03:07.250"
    std::string direction{};  // "sent", "received" or "" for a time-out
    std::string command{};    // the name of the code at byte 7 ("ReadSoftwareVersion"), "" when unknown
    std::string code{};       // byte 7 in decimal, "" when the datagram has none
    std::string peer{};       // "192.168.14.3:8602"
    std::string bytes{};      // "AA 55 0A ..."
    std::string verdict{};    // "sent", "OK", "Response error", "bad checksum" ...
};

// What became of a received datagram: "OK", "Response error", "bad checksum", "bad header",
// "too long", "empty", "taken late: reply of an earlier request" (it answers another code than
// `sentCode`), or "ignored: from another sender" when the sender check dropped it.
std::string replyVerdict(std::span<const std::uint8_t> datagram, std::optional<std::uint8_t> sentCode,
                         bool taken);

// The rows of every exchange, in the order they happened; `added` hears of each new one.
class FrameLog : public ExchangeWatcher {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit FrameLog(Clock clock = std::chrono::system_clock::now) : clock_(std::move(clock)) {}

    void sent(std::span<const std::uint8_t> datagram, Ipv4Endpoint to) override;
    void received(std::span<const std::uint8_t> datagram, Ipv4Endpoint from, bool taken) override;
    void waiting(std::chrono::milliseconds) override {}
    void timedOut() override;

    const std::vector<FrameRow>& rows() const { return rows_; }
    void clear() { rows_.clear(); }
    std::function<void(const FrameRow&)> added;

  private:
    void add(FrameRow row);
    Clock clock_;
    std::vector<FrameRow> rows_;
    std::optional<std::uint8_t> sentCode_;
    Ipv4Endpoint sentTo_{};
};

// The frame view's columns, one per field of a row, in its order.
inline constexpr std::array<const char*, 7> kFrameColumns{"Time", "Direction", "Command", "Code",
                                                          "Peer", "Bytes",     "Verdict"};
// A row's fields in the order of kFrameColumns.
std::array<const std::string*, 7> frameFields(const FrameRow& row);

// The rows as CSV with a header line; fields with a comma, quote or line break are quoted.
std::string framesCsv(std::span<const FrameRow> rows);
// Writes framesCsv(rows) to the file at `path` (UTF-8); false, with `error` said, when it cannot.
bool saveFramesCsv(std::span<const FrameRow> rows, const std::string& path, std::string& error);
// What Copy takes: the rows at the indices selected, or every row when none is.
std::vector<FrameRow> rowsToCopy(std::span<const FrameRow> rows, std::span<const std::size_t> selected);
// The rows as tab-separated lines, for the clipboard.
std::string framesText(std::span<const FrameRow> rows);

}  // namespace accesscfg
