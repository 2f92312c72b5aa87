#include <algorithm>

#include "row_writes.h"
#include "values.h"

namespace accesscfg::commission {

namespace {

// How long the identity read listens for a second device after the first answer.
constexpr std::chrono::milliseconds kSecondAnswerGrace{250};

std::string replyText(const Reply& reply, Command code, Ipv4Endpoint device) {
    const std::string name(commandInfo(code).name);
    switch (reply.kind) {
        case Reply::Kind::NoAnswer:
            return "no answer to " + name + " from " + formatEndpoint(device) + " (" +
                   std::to_string(reply.attempts) + (reply.attempts == 1 ? " request" : " requests") +
                   (reply.abandoned ? "; abandoned at a second interruption)" : ")");
        case Reply::Kind::Unreachable:
            return formatEndpoint(device) + " is unreachable: port unreachable (ICMP) for " + name;
        case Reply::Kind::ErrorStatus:
            return formatEndpoint(device) + " answered " + name + " with status " +
                   std::to_string(reply.frame[frame::kStatus]) + " (error)";
        case Reply::Kind::Ok:
            break;
    }
    return {};
}

// One exchange whose socket errors become a reply: NoAnswer once a request went out (it may
// have arrived), Unreachable when none did.
Reply exchangeOrFailure(Channel& channel, Ipv4Endpoint device, Command code,
                        std::span<const std::uint8_t> frame, std::string& error,
                        std::optional<Ipv4Endpoint> alsoFrom = std::nullopt) {
    try {
        return channel.exchange(device, code, frame, alsoFrom);
    } catch (const SocketError& e) {
        error = e.what();
        return Reply{channel.lastAttempts() ? Reply::Kind::NoAnswer : Reply::Kind::Unreachable,
                     {},
                     channel.lastAttempts()};
    }
}

}  // namespace

WriteResult writeSetting(Channel& channel, const SettingWrite& write, Ipv4Endpoint device, bool verify,
                         Ipv4Endpoint readBack) {
    const SettingInfo& setting = settingInfo(write.id);
    const Command code = *setting.write;
    std::string error;
    const Reply reply = exchangeOrFailure(channel, device, code, requestFrame(code, write.payload), error,
                                          readBack == device ? std::nullopt : std::optional(readBack));
    const std::string problem = error.empty() ? replyText(reply, code, device) : error;
    switch (reply.kind) {
        case Reply::Kind::Unreachable:
            return {WriteResult::Kind::NotSent, false, problem, {}};
        case Reply::Kind::NoAnswer:
            // Abandoned before it went out: nothing reached the device.
            if (reply.attempts == 0) return {WriteResult::Kind::NotSent, false, "interrupted", {}};
            return {WriteResult::Kind::Unknown, false, problem + "; it may have applied", {}};
        case Reply::Kind::ErrorStatus:
            return {WriteResult::Kind::DeviceError, false, problem, {}};
        case Reply::Kind::Ok:
            break;
    }
    if (!verify) return {WriteResult::Kind::Done, true, {}, {}};
    const Reply back = exchangeOrFailure(channel, readBack, setting.read, requestFrame(setting.read), error);
    if (back.kind == Reply::Kind::ErrorStatus)
        return {WriteResult::Kind::DeviceError, true, replyText(back, setting.read, readBack), {}};
    if (back.kind != Reply::Kind::Ok)
        return {WriteResult::Kind::Unknown,
                true,
                "written, but not read back: " +
                    (error.empty() ? replyText(back, setting.read, readBack) : error),
                {}};
    const auto held = back.payload(setting.payloadSize());
    WriteResult result{WriteResult::Kind::Done, true, {}, Payload(held.begin(), held.end())};
    if (!std::equal(write.payload.begin(), write.payload.end(), held.begin())) {
        result.kind = WriteResult::Kind::Mismatch;
        result.detail = differences(write.id, write.payload, held);
    }
    return result;
}

DeviceOutcome writeAll(Channel& channel, const std::vector<SettingWrite>& writes, Ipv4Endpoint device,
                       bool verify, const std::function<bool()>& stop) {
    DeviceOutcome out{Outcome::Done, {}, {}, {}, {}};
    Ipv4Endpoint target = device;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const std::string name(settingInfo(writes[i].id).name);
        const bool stopped = stop && stop();
        const WriteResult result =
            stopped ? WriteResult{WriteResult::Kind::NotSent, false, "interrupted", {}}
                    : writeSetting(channel, writes[i], target, verify, addressAfter(writes[i], target));
        if (result.written) out.written.push_back(name);
        if (result.kind == WriteResult::Kind::Done) {
            out.verified.push_back(name);
            target = addressAfter(writes[i], target);
            continue;
        }
        for (std::size_t k = result.written || result.kind != WriteResult::Kind::NotSent ? i + 1 : i;
             k < writes.size(); ++k)
            out.notTried.emplace_back(settingInfo(writes[k].id).name);
        out.reason = name + ": " + result.detail;
        switch (result.kind) {
            case WriteResult::Kind::NotSent:
                out.outcome = out.verified.empty() ? Outcome::NotAttempted : Outcome::Partial;
                out.reason = stopped ? "interrupted" : out.reason;
                break;
            case WriteResult::Kind::Unknown:
                out.outcome = Outcome::Unknown;
                break;
            case WriteResult::Kind::DeviceError:
                out.outcome = Outcome::DeviceError;
                break;
            case WriteResult::Kind::Mismatch:
                out.outcome = Outcome::Mismatch;
                break;
            case WriteResult::Kind::Done:
                break;
        }
        return out;
    }
    return out;
}

Identity checkIdentity(Channel& channel, Ipv4Endpoint device, const std::optional<MacAddress>& expected,
                       bool sharedMedium) {
    constexpr Command kRead = Command::ReadNetworkSetting;
    std::string error;
    const Reply reply = exchangeOrFailure(channel, device, kRead, requestFrame(kRead), error);
    Identity out;
    out.refusal.reason = "identity check failed: ";
    if (reply.kind == Reply::Kind::ErrorStatus) {
        out.refusal.outcome = Outcome::DeviceError;
        out.refusal.reason += replyText(reply, kRead, device);
        return out;
    }
    if (reply.kind != Reply::Kind::Ok) {
        if (reply.abandoned) out.refusal.reason = "interrupted: ";
        out.refusal.reason += error.empty() ? replyText(reply, kRead, device) : error;
        out.silent = true;
        return out;
    }
    NetworkRecordBytes record{};
    const auto payload = reply.payload(kNetworkRecordSize);
    std::copy(payload.begin(), payload.end(), record.begin());
    const MacAddress mac = recordMac(record);
    // A second device on the same IP answers the same request a moment later; writing would reach
    // whichever of the two takes the next datagram first. A request sent by MAC reaches one device.
    std::vector<WorkFrame> others;
    if (sharedMedium)
        others = channel.moreReplies(device, requestFrame(kRead),
                                     std::min<std::chrono::milliseconds>(kSecondAnswerGrace, channel.wait()));
    for (const WorkFrame& other : others) {
        NetworkRecordBytes otherRecord{};
        std::copy_n(other.begin() + frame::kReplyPayload, kNetworkRecordSize, otherRecord.begin());
        if (recordMac(otherRecord) == mac) continue;
        out.refusal.reason = "shared IP: " + formatMac(mac) + " and " + formatMac(recordMac(otherRecord)) +
                             " both answer on " + formatEndpoint(device) +
                             "; connect one at a time, or address them by MAC";
        return out;
    }
    if (expected && mac != *expected) {
        out.refusal.reason += formatEndpoint(device) + " answered with MAC " + formatMac(mac) + ", not " +
                              formatMac(*expected) + "; nothing written";
        return out;
    }
    out.record = record;
    return out;
}

SettingRead readSetting(Channel& channel, SettingId id, Ipv4Endpoint device) {
    const SettingInfo& setting = settingInfo(id);
    std::string error;
    const Reply reply = exchangeOrFailure(channel, device, setting.read, requestFrame(setting.read), error);
    if (reply.kind != Reply::Kind::Ok)
        return {std::nullopt, error.empty() ? replyText(reply, setting.read, device) : error};
    const auto payload = reply.payload(setting.payloadSize());
    return {Payload(payload.begin(), payload.end()), {}};
}

Ipv4Endpoint addressAfter(const SettingWrite& write, Ipv4Endpoint current) {
    if (write.id != SettingId::Network || write.payload.size() < kNetworkRecordSize) return current;
    const auto record = std::span<const std::uint8_t>(write.payload).first<kNetworkRecordSize>();
    Ipv4Endpoint after{recordIp(record), current.port};
    for (const NetworkChange& change : write.changes)
        if (change.key->word == &NetworkRecord::port) after.port = static_cast<std::uint16_t>(change.number);
    return after;
}

}  // namespace accesscfg::commission
