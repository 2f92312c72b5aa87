#include "frame_log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "commands.h"
#include "conversions.h"
#include "frame.h"
#include "text_file.h"

namespace accesscfg {

namespace {

std::string clockText(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    // The remainder keeps only the part below one second: 7250 ms since the epoch gives 250.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // "14:03:07.250" takes 12 characters and the terminator, which fits in 16.
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text.data();
}

// The command a datagram names at byte 7, as far as it has one.
void describeCommand(std::span<const std::uint8_t> datagram, FrameRow& row) {
    // Reading index 7 needs at least eight bytes. A shorter datagram leaves both code and command
    // empty, while an unknown code still shows its number without a name.
    if (datagram.size() <= frame::kCommand) return;
    const std::uint8_t code = datagram[frame::kCommand];
    row.code = std::to_string(code);
    if (const auto command = commandFromCode(code)) row.command = commandInfo(*command).name;
}

template <class Join>
std::string joinRows(std::span<const FrameRow> rows, bool header, Join field, char separator) {
    std::string out;
    const auto line = [&](const auto& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a + b here.
            if (i) out += separator;
            out += field(*fields[i]);
        }
        out += '\n';
    };
    if (header) {
        std::array<std::string, kFrameColumns.size()> titles;
        std::array<const std::string*, kFrameColumns.size()> pointers{};
        for (std::size_t i = 0; i < titles.size(); ++i) {
            titles[i] = kFrameColumns[i];
            pointers[i] = &titles[i];
        }
        line(pointers);
    }
    for (const FrameRow& r : rows) line(frameFields(r));
    return out;
}

}  // namespace

std::string replyVerdict(std::span<const std::uint8_t> datagram, std::optional<std::uint8_t> sentCode,
                         bool taken) {
    // The order of the tests matters: a stranger's datagram is not judged by its content, and the
    // size is checked before any byte is read.
    if (!taken) return "ignored: from another sender";
    if (datagram.empty()) return "empty";
    if (datagram.size() > frame::kMaxFrame) return "too long";
    if (datagram.size() < 3 || datagram[frame::kHeader0] != frame::kHeaderFirst ||
        datagram[frame::kHeader1] != frame::kHeaderSecond || datagram[frame::kLength] < 5)
        return "bad header";
    const CheckedReply reply = checkReply(datagram);
    if (reply.verdict == ReplyVerdict::Dropped) return "bad checksum";
    // Tested before the status, so a late reply is named as such even if it reports an error. With
    // no remembered code the comparison is skipped.
    if (sentCode && reply.frame[frame::kCommand] != *sentCode)
        return "taken late: reply of an earlier request";
    return reply.verdict == ReplyVerdict::Ok ? "OK" : "Response error";
}

void FrameLog::add(FrameRow row) {
    row.time = clockText(clock_());
    rows_.push_back(std::move(row));
    // The listener gets a reference into rows_, which the next add() or a clear() can invalidate;
    // it has to copy what it wants to keep.
    if (added) added(rows_.back());
}

void FrameLog::sent(std::span<const std::uint8_t> datagram, Ipv4Endpoint to) {
    sentCode_ = datagram.size() > frame::kCommand ? std::optional(datagram[frame::kCommand]) : std::nullopt;
    sentTo_ = to;
    FrameRow row{
        .direction = "sent", .peer = formatEndpoint(to), .bytes = hexBytes(datagram), .verdict = "sent"};
    describeCommand(datagram, row);
    add(std::move(row));
}

void FrameLog::received(std::span<const std::uint8_t> datagram, Ipv4Endpoint from, bool taken) {
    FrameRow row{.direction = "received",
                 .peer = formatEndpoint(from),
                 .bytes = hexBytes(datagram),
                 .verdict = replyVerdict(datagram, sentCode_, taken)};
    describeCommand(datagram, row);
    add(std::move(row));
}

// The row of a time-out names the request that went unanswered and where it went.
void FrameLog::timedOut() {
    FrameRow row{.peer = formatEndpoint(sentTo_), .verdict = "time-out"};
    if (sentCode_) {
        row.code = std::to_string(*sentCode_);
        if (const auto command = commandFromCode(*sentCode_)) row.command = commandInfo(*command).name;
    }
    add(std::move(row));
}

std::array<const std::string*, 7> frameFields(const FrameRow& row) {
    return {&row.time, &row.direction, &row.command, &row.code, &row.peer, &row.bytes, &row.verdict};
}

std::string framesCsv(std::span<const FrameRow> rows) {
    return joinRows(rows, true, csvField, ',');
}

std::string framesText(std::span<const FrameRow> rows) {
    // Without rows this gives an empty string, whereas framesCsv() still writes its header line.
    return joinRows(
        rows, false, [](const std::string& s) { return s; }, '\t');
}

bool saveFramesCsv(std::span<const FrameRow> rows, const std::string& path, std::string& error) {
    return writeTextFile(path, framesCsv(rows), error);
}

std::vector<FrameRow> rowsToCopy(std::span<const FrameRow> rows, std::span<const std::size_t> selected) {
    if (selected.empty()) return {rows.begin(), rows.end()};
    std::vector<FrameRow> chosen;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::find(selected.begin(), selected.end(), i) != selected.end()) chosen.push_back(rows[i]);
    return chosen;
}

}  // namespace accesscfg
