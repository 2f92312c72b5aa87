#include <algorithm>
#include <cerrno>

#include "accesscfg_version.h"
#include "cli.h"
#include "commands_internal.h"
#include "values.h"

namespace accesscfg::cli {

namespace {

std::string replyProblem(const Reply& reply, Command code, Ipv4Endpoint device) {
    if (reply.kind == Reply::Kind::NoAnswer)
        return "no answer to " + std::string(commandInfo(code).name) + " from " + formatEndpoint(device);
    return formatEndpoint(device) + " answered " + std::string(commandInfo(code).name) + " with status " +
           std::to_string(reply.frame[frame::kStatus]) + " (error)";
}

// Prints a failed exchange and gives its exit status; 0 when the reply is good.
int checkExchange(const Reply& reply, Command code, Ipv4Endpoint device, const Invocation& inv,
                  Output& output) {
    if (reply.kind == Reply::Kind::Ok) return kExitDone;
    const bool silent = reply.kind == Reply::Kind::NoAnswer;
    std::string problem = replyProblem(reply, code, device);
    if (silent) problem += " within " + std::to_string(inv.wait.count()) + " ms";
    output.err << "accesscfg-cli: " << problem << '\n';
    if (silent)
        output.err
            << "  check the address and port, that the local port is free and that no firewall drops UDP.\n";
    output.doc.set("result", silent ? "no answer" : "device error");
    output.doc.set("detail", problem);
    return silent ? kExitNoAnswer : kExitDeviceError;
}

Json baseDoc(const Invocation& inv, std::string_view command) {
    Json doc;
    doc.set("command", command);
    doc.set("host", formatEndpoint({inv.host, inv.port}));
    return doc;
}

int runGet(const Invocation& inv, Channel& channel, Output& output) {
    const SettingInfo& setting = *inv.setting;
    const Ipv4Endpoint device{inv.host, inv.port};
    output.doc = baseDoc(inv, "get");
    output.doc.set("setting", setting.name);
    const Reply reply = channel.exchange(device, setting.read, requestFrame(setting.read));
    if (const int status = checkExchange(reply, setting.read, device, inv, output)) return status;
    const auto payload = reply.payload(setting.payloadSize);
    output.doc.set("result", "ok");
    output.doc.set("value", describeJson(setting.id, payload));
    if (!output.json) {
        if (setting.id == SettingId::Network)
            for (const auto& [key, value] : networkValues(payload)) output.out << key << '=' << value << '\n';
        else
            output.out << describe(setting.id, payload) << '\n';
    }
    return kExitDone;
}

int runSet(const Invocation& inv, Channel& channel, Output& output) {
    const SettingInfo& setting = *inv.setting;
    const Ipv4Endpoint device{inv.host, inv.port};
    output.doc = baseDoc(inv, "set");
    output.doc.set("setting", setting.name);
    SettingWrite write = inv.write;
    if (setting.id == SettingId::Network) {
        // Only the keys given change: the rest of the record is what the device holds now.
        const Reply current = channel.exchange(device, setting.read, requestFrame(setting.read));
        if (const int status = checkExchange(current, setting.read, device, inv, output)) return status;
        NetworkRecordBytes record{};
        std::copy_n(current.frame.begin() + frame::kReplyPayload, record.size(), record.begin());
        const NetworkRecordBytes changed = applyNetworkChanges(record, write.changes);
        write.payload.assign(changed.begin(), changed.end());
    }
    const Ipv4Endpoint readBack = addressAfter(write, device);
    const WriteResult result = writeSetting(channel, write, device, inv.verify, readBack);
    output.doc.set("sent", describeJson(setting.id, write.payload));
    output.doc.set("verified", inv.verify && result.kind == WriteResult::Kind::Done);
    switch (result.kind) {
        case WriteResult::Kind::Done:
            output.doc.set("result", "ok");
            if (!inv.verify) {
                if (!output.json) output.out << setting.name << ": sent; not read back (--no-verify)\n";
                return kExitDone;
            }
            output.doc.set("value", describeJson(setting.id, result.held));
            if (!output.json) {
                output.out << setting.name << ": the device holds ";
                if (setting.id == SettingId::Network) {
                    output.out << "the new record\n";
                    for (const auto& [key, value] : networkValues(result.held))
                        output.out << key << '=' << value << '\n';
                } else {
                    output.out << describe(setting.id, result.held) << '\n';
                }
            }
            return kExitDone;
        case WriteResult::Kind::NoAnswer:
            output.doc.set("result", "no answer");
            output.doc.set("detail", result.detail);
            output.err << "accesscfg-cli: " << result.detail << '\n';
            return kExitNoAnswer;
        case WriteResult::Kind::DeviceError:
            output.doc.set("result", "device error");
            output.doc.set("detail", result.detail);
            output.err << "accesscfg-cli: " << result.detail << '\n';
            return kExitDeviceError;
        case WriteResult::Kind::VerifyFailed:
            output.doc.set("result", "verify failed");
            output.doc.set("detail", result.detail);
            if (!result.held.empty()) output.doc.set("value", describeJson(setting.id, result.held));
            output.err << "accesscfg-cli: " << setting.name << ": verification failed: " << result.detail
                       << '\n';
            return kExitDeviceError;
    }
    return kExitDone;
}

int runSend(const Invocation& inv, Channel& channel, Output& output) {
    const Ipv4Endpoint device{inv.host, inv.port};
    output.doc = baseDoc(inv, inv.sendName);
    output.doc.set("request", commandInfo(inv.sendCommand).name);
    const Reply reply =
        channel.exchange(device, inv.sendCommand, requestFrame(inv.sendCommand, {}, inv.subnet));
    if (const int status = checkExchange(reply, inv.sendCommand, device, inv, output)) return status;
    output.doc.set("result", "ok");
    if (!output.json)
        output.out << inv.sendName << ": the device answered OK (" << commandInfo(inv.sendCommand).name
                   << ")\n";
    return kExitDone;
}

}  // namespace

Ipv4Endpoint addressAfter(const SettingWrite& write, Ipv4Endpoint current) {
    if (write.id != SettingId::Network || write.payload.size() < kNetworkRecordSize) return current;
    const auto record = std::span<const std::uint8_t>(write.payload).first<kNetworkRecordSize>();
    Ipv4Endpoint after{recordIp(record), current.port};
    for (const NetworkChange& change : write.changes)
        if (change.key->name == "port") after.port = static_cast<std::uint16_t>(change.number);
    return after;
}

WriteResult writeSetting(Channel& channel, const SettingWrite& write, Ipv4Endpoint device, bool verify,
                         Ipv4Endpoint readBack) {
    const SettingInfo& setting = settingInfo(write.id);
    const Command code = *setting.write;
    const Reply reply = channel.exchange(device, code, requestFrame(code, write.payload));
    if (reply.kind != Reply::Kind::Ok)
        return {reply.kind == Reply::Kind::NoAnswer ? WriteResult::Kind::NoAnswer
                                                    : WriteResult::Kind::DeviceError,
                replyProblem(reply, code, device),
                {}};
    if (!verify) return {};
    const Reply back = channel.exchange(readBack, setting.read, requestFrame(setting.read));
    if (back.kind == Reply::Kind::NoAnswer)
        return {WriteResult::Kind::VerifyFailed,
                "no answer to the read-back " + std::string(commandInfo(setting.read).name) + " from " +
                    formatEndpoint(readBack),
                {}};
    if (back.kind == Reply::Kind::ErrorStatus)
        return {WriteResult::Kind::DeviceError, replyProblem(back, setting.read, readBack), {}};
    const auto held = back.payload(setting.payloadSize);
    WriteResult result{WriteResult::Kind::Done, {}, Payload(held.begin(), held.end())};
    if (!std::equal(write.payload.begin(), write.payload.end(), held.begin())) {
        result.kind = WriteResult::Kind::VerifyFailed;
        result.detail = differences(write.id, write.payload, held);
    }
    return result;
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Platform& platform) {
    Invocation inv;
    try {
        inv = parseInvocation(args);
    } catch (const UsageError& e) {
        err << "accesscfg-cli: " << e.what() << "\nTry 'accesscfg-cli --help'.\n";
        return kExitUsage;
    }
    if (inv.action == Action::Help) {
        out << helpText(inv.helpTopic);
        return kExitDone;
    }
    if (inv.action == Action::Version) {
        out << "accesscfg-cli " << kVersion << '\n';
        return kExitDone;
    }

    Tracer tracer(inv.verbose ? &err : nullptr);
    Output output{out, err, inv.json, {}};
    int status = kExitDone;
    try {
        if (inv.action == Action::Discover) {
            status = runDiscover(inv, platform, tracer, output);
        } else if (inv.action == Action::Apply) {
            status = runApply(inv, platform, tracer, output);
        } else {
            UdpSocket socket = UdpSocket::create();
            socket.bind({kIpv4Any, inv.localPort});
            Channel channel(socket, "", inv.wait, tracer);
            if (inv.action == Action::Get) status = runGet(inv, channel, output);
            if (inv.action == Action::Set) status = runSet(inv, channel, output);
            if (inv.action == Action::Send) status = runSend(inv, channel, output);
        }
    } catch (const UsageError& e) {
        err << "accesscfg-cli: " << e.what() << "\nTry 'accesscfg-cli --help'.\n";
        return kExitUsage;
    } catch (const SocketError& e) {
        err << "accesscfg-cli: network error: " << e.what() << '\n';
        if (e.code().value() == EADDRINUSE)
            err << "  the local port " << inv.localPort << " is in use by another program\n";
        output.doc.set("result", "network error");
        output.doc.set("detail", e.what());
        status = kExitNetworkError;
    }
    if (inv.json) out << output.doc.dump() << '\n';
    return status;
}

}  // namespace accesscfg::cli
