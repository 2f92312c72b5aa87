/*
 * Runs one command line from arguments to exit status. runCli parses the arguments, hands the
 * action to its runner and turns exceptions into messages and statuses. Get, set and the plain
 * send commands go through runUnicast, which sets up the socket and channel for one device; the
 * latter two read the device's identity before they write. The runners share one Output: text goes
 * out as it is produced, while the JSON document is filled in along the way and printed at the end
 * by runCli, unless it was already written.
 */
#include <algorithm>
#include <cerrno>

#include "accesscfg_version.h"
#include "cli.h"
#include "commands_internal.h"
#include "values.h"

namespace accesscfg::cli {

namespace {

// Meant for a failed reply only: whatever is neither NoAnswer nor Unreachable is taken to carry a
// frame, whose status byte is read.
std::string replyProblem(const Reply& reply, Command code, Ipv4Endpoint device) {
    const std::string name(commandInfo(code).name);
    if (reply.kind == Reply::Kind::NoAnswer)
        return "no answer to " + name + " from " + formatEndpoint(device);
    if (reply.kind == Reply::Kind::Unreachable)
        return formatEndpoint(device) + " is unreachable: port unreachable (ICMP) for " + name;
    return formatEndpoint(device) + " answered " + name + " with status " +
           std::to_string(reply.frame[frame::kStatus]) + " (error)";
}

// Prints a failed exchange and gives its exit status; 0 when the reply is good.
int checkExchange(const Reply& reply, Command code, Ipv4Endpoint device, const Invocation& inv,
                  Output& output) {
    if (reply.kind == Reply::Kind::Ok) return kExitDone;
    const bool silent = reply.kind == Reply::Kind::NoAnswer;
    std::string problem = replyProblem(reply, code, device);
    // Adds how long and how often was tried, for example " within 500 ms (3 requests)". An
    // unreachable port gets no such suffix, because there the wait did not run out.
    if (silent)
        problem += " within " + std::to_string(inv.wait.count()) + " ms (" + std::to_string(reply.attempts) +
                   (reply.attempts == 1 ? " request)" : " requests)");
    output.err << "accesscfg-cli: " << problem << '\n';
    if (silent)
        output.err
            << "  check the address and port, that the local port is free and that no firewall drops UDP.\n";
    // Unreachable shares the "no answer" result and exit status with silence; only the detail text
    // tells them apart.
    output.doc["result"] = reply.kind == Reply::Kind::ErrorStatus ? "device error" : "no answer";
    output.doc["detail"] = problem;
    return reply.kind == Reply::Kind::ErrorStatus ? kExitDeviceError : kExitNoAnswer;
}

Json baseDoc(const Invocation& inv, std::string_view command) {
    Json doc = Json::object();
    doc["command"] = command;
    doc["host"] = formatEndpoint({inv.host, inv.port});
    return doc;
}

// In JSON mode this prints nothing, since the callers put the same value into output.doc and loose
// text would spoil the document.
void printValue(const SettingInfo& setting, std::span<const std::uint8_t> payload, Output& output) {
    if (output.json) return;
    if (setting.id != SettingId::Network) {
        output.write(describe(setting.id, payload) + "\n");
        return;
    }
    std::string text;
    for (const auto& [key, value] : networkValues(payload)) text += key + "=" + value + "\n";
    output.write(text);
}

int runGet(const Invocation& inv, Channel& channel, Output& output) {
    const SettingInfo& setting = *inv.setting;
    const Ipv4Endpoint device{inv.host, inv.port};
    output.doc = baseDoc(inv, "get");
    output.doc["setting"] = setting.name;
    const Reply reply = channel.exchange(device, setting.read, requestFrame(setting.read));
    // A failed exchange gives a non-zero status and ends the run here. Only a good reply reaches
    // the payload read below, whose length comes from the setting and not from the reply.
    if (const int status = checkExchange(reply, setting.read, device, inv, output)) return status;
    const auto payload = reply.payload(setting.payloadSize());
    output.doc["result"] = "ok";
    output.doc["value"] = describeJson(setting.id, payload);
    printValue(setting, payload, output);
    return kExitDone;
}

// The exit status of a set: a write or read-back without an answer (or nothing reached the
// device) is 3, an error status or a read-back that differs 1.
int writeStatus(const WriteResult& result) {
    switch (result.kind) {
        case WriteResult::Kind::Done:
            return kExitDone;
        case WriteResult::Kind::NotSent:
        case WriteResult::Kind::Unknown:
            return kExitNoAnswer;
        case WriteResult::Kind::DeviceError:
        case WriteResult::Kind::Mismatch:
            break;
    }
    return kExitDeviceError;
}

// Reads the device's record first: it names the device the writes go to. Refused: 3 when the
// device did not answer, 1 when it answered with an error, another MAC or a second device.
std::optional<NetworkRecordBytes> identify(const Invocation& inv, Channel& channel, Output& output,
                                           const std::string& what, int& refusedStatus) {
    // The MAC given on the command line, if there is one, goes into the check, so a different
    // device at this address yields no record and the caller stops before writing.
    const Ipv4Endpoint device{inv.host, inv.port};
    Identity identity = checkIdentity(channel, device, inv.mac);
    if (!identity.record) {
        // Names the write that was given up, so the JSON outcome tells what was not tried.
        identity.refusal.notTried = {what};
        addOutcome(output.doc, identity.refusal);
        output.doc["result"] = identity.silent ? "no answer" : "not attempted";
        output.err << "accesscfg-cli: " << outcomeName(identity.refusal.outcome) << ": "
                   << identity.refusal.reason << '\n';
        refusedStatus = identity.silent ? kExitNoAnswer : kExitDeviceError;
        return std::nullopt;
    }
    const std::string mac = formatMac(recordMac(*identity.record));
    output.doc["mac"] = mac;
    if (!output.json) output.write(formatEndpoint(device) + " is " + mac + "\n");
    // The whole record is handed back, not just the MAC: runSet applies network changes on top of
    // it without a second read.
    return identity.record;
}

// An interruption between the identity read and the write: nothing is written.
bool interruptedBeforeWrite(const std::string& what, Output& output) {
    // An interruption during the identity read is caught here, the last point at which the run can
    // still stop with the device untouched.
    if (!output.interrupted()) return false;
    addOutcome(output.doc, {Outcome::NotAttempted, "interrupted", {}, {}, {what}});
    output.doc["result"] = "not attempted";
    output.err << "accesscfg-cli: not-attempted: interrupted; nothing written\n";
    return true;
}

// The failure of a set, as the operator and the JSON document see it.
void reportFailure(const SettingInfo& setting, const WriteResult& result, const DeviceOutcome& outcome,
                   Output& output) {
    static const char* const kResults[] = {"ok", "not sent", "no answer", "device error", "verify failed"};
    // Indexed by the numeric value of the kind, so the table must keep the order and length of
    // WriteResult::Kind. A new kind needs its text at the same position.
    output.doc["result"] = kResults[static_cast<int>(result.kind)];
    output.doc["detail"] = result.detail;
    // The value is added only when the device's content was read back, which tells the reader what
    // it holds after a failed set.
    if (!result.held.empty()) output.doc["value"] = describeJson(setting.id, result.held);
    if (result.kind == WriteResult::Kind::Mismatch)
        output.err << "accesscfg-cli: " << setting.name << ": verification failed: " << result.detail << '\n';
    else
        output.err << "accesscfg-cli: " << outcomeName(outcome.outcome) << ": " << result.detail << '\n';
}

int runSet(const Invocation& inv, Channel& channel, Output& output) {
    const SettingInfo& setting = *inv.setting;
    const Ipv4Endpoint device{inv.host, inv.port};
    output.doc = baseDoc(inv, "set");
    output.doc["setting"] = setting.name;
    int refused = kExitDeviceError;
    const auto record = identify(inv, channel, output, std::string(setting.name), refused);
    if (!record) return refused;
    if (interruptedBeforeWrite(std::string(setting.name), output)) return kExitDeviceError;
    // A copy, because the invocation is const and a network write gets its payload only now that
    // the device's record is known.
    SettingWrite write = inv.write;
    if (setting.id == SettingId::Network) {
        // Only the keys given change: the rest of the record is what the device holds now.
        const NetworkRecordBytes changed = applyNetworkChanges(*record, write.changes);
        write.payload.assign(changed.begin(), changed.end());
    }
    // addressAfter is given the finished write, so the payload must be filled in before this call.
    // A network write can change the device's own address, and then the old one would no longer
    // serve.
    const WriteResult result = writeSetting(channel, write, device, inv.verify, addressAfter(write, device));
    DeviceOutcome outcome;
    // NotAttempted is the starting value and remains only for NotSent; the lines below replace it
    // for the other failures.
    outcome.outcome = result.kind == WriteResult::Kind::Done ? Outcome::Done : Outcome::NotAttempted;
    if (result.kind == WriteResult::Kind::Unknown) outcome.outcome = Outcome::Unknown;
    if (result.kind == WriteResult::Kind::DeviceError) outcome.outcome = Outcome::DeviceError;
    if (result.kind == WriteResult::Kind::Mismatch) outcome.outcome = Outcome::Mismatch;
    outcome.reason = result.detail;
    output.doc["sent"] = describeJson(setting.id, write.payload);
    // True only when a read-back was asked for and matched; with --no-verify a successful write
    // still reports false.
    output.doc["verified"] = inv.verify && result.kind == WriteResult::Kind::Done;
    output.doc["outcome"] = outcomeName(outcome.outcome);
    if (result.kind != WriteResult::Kind::Done) {
        reportFailure(setting, result, outcome, output);
        return writeStatus(result);
    }
    output.doc["result"] = "ok";
    // Without a read-back there is no held value to show, so the run ends before result.held is
    // used.
    if (!inv.verify) {
        if (!output.json) output.write(std::string(setting.name) + ": sent; not read back (--no-verify)\n");
        return kExitDone;
    }
    output.doc["value"] = describeJson(setting.id, result.held);
    // No newline follows for an ordinary setting, because printValue completes the sentence on the
    // same line. A network record gets its own heading line, and its key=value lines come below
    // it.
    if (!output.json)
        output.write(std::string(setting.name) + ": the device holds " +
                     (setting.id == SettingId::Network ? "the new record\n" : ""));
    printValue(setting, result.held, output);
    return kExitDone;
}

int runSend(const Invocation& inv, Channel& channel, Output& output) {
    const Ipv4Endpoint device{inv.host, inv.port};
    output.doc = baseDoc(inv, inv.sendName);
    output.doc["request"] = commandInfo(inv.sendCommand).name;
    int refused = kExitDeviceError;
    if (!identify(inv, channel, output, inv.sendName, refused)) return refused;
    if (interruptedBeforeWrite(inv.sendName, output)) return kExitDeviceError;
    const Reply reply =
        channel.exchange(device, inv.sendCommand, requestFrame(inv.sendCommand, {}, inv.subnet));
    // An error status counts as answered: the device did get the request and rejected it. Silence
    // is different, because the request may have been carried out with the reply lost, so its
    // outcome is "unknown".
    const bool answered = reply.kind == Reply::Kind::Ok || reply.kind == Reply::Kind::ErrorStatus;
    output.doc["outcome"] = reply.kind == Reply::Kind::Ok            ? "done"
                            : reply.kind == Reply::Kind::Unreachable ? "not-attempted"
                            : answered                               ? "device-error"
                                                                     : "unknown";
    // The outcome is stored before this check, so it is in the document even when the run ends
    // here.
    if (const int status = checkExchange(reply, inv.sendCommand, device, inv, output)) {
        if (!answered && reply.kind == Reply::Kind::NoAnswer)
            output.err << "  the request was sent: the device may have carried it out\n";
        return status;
    }
    output.doc["result"] = "ok";
    if (!inv.sendNote.empty()) output.doc["note"] = inv.sendNote;
    if (!output.json)
        output.write(inv.sendName + ": the device answered OK (" +
                     std::string(commandInfo(inv.sendCommand).name) + ")" +
                     (inv.sendNote.empty() ? "" : "; " + inv.sendNote) + "\n");
    return kExitDone;
}

// Nothing was sent: the requests were to go by MAC and cannot, or by IP to an IP that devices share.
int notAttemptedRun(const Invocation& inv, const std::string& why, Output& output,
                    int status = kExitDeviceError) {
    // Builds the document afresh, as this runs before any runner has started one. A send command
    // has no fixed name, hence sendName.
    output.doc = baseDoc(inv, inv.action == Action::Get   ? "get"
                              : inv.action == Action::Set ? "set"
                                                          : inv.sendName);
    addOutcome(output.doc, {Outcome::NotAttempted, why, {}, {}, {}});
    output.doc["result"] = "not attempted";
    output.err << "accesscfg-cli: not-attempted: " << why << '\n';
    return status;
}

// A look before a write by IP, which reaches whichever device the PC's neighbour table names for
// that IP: one broadcast read on the cards whose subnet holds it. Why the write must not go out
// (more than one MAC answers for the IP), or nothing.
std::optional<std::string> sharedHostRefusal(const Invocation& inv, const Platform& platform, Tracer& tracer,
                                             Output& output) {
    // Caps the look, so that a long --wait does not hold up every write: a wait of 300 ms stays
    // 300, one of 5000 becomes 1000.
    constexpr std::chrono::milliseconds kLook{1000};
    std::vector<NetInterface> cards;
    for (const NetInterface& card : discoveryInterfaces(platform.interfaces()))
        if (sameSubnet(inv.host, card.address, card.netmask)) cards.push_back(card);
    // When the host lies in no local subnet, a broadcast cannot reach it, so nothing can be
    // learned and the write goes ahead.
    if (cards.empty()) return std::nullopt;
    DiscoveryOptions options = discoveryOptions(inv);
    options.wait = std::min(inv.wait, kLook);
    options.repeat = 1;
    // Lets a signal end the look early. The identity step later sees the same pending signal
    // before anything is written.
    options.stop = [&] { return output.interrupted() != 0; };
    const DiscoveryResult found = discover(cards, options, tracer);
    std::vector<MacAddress> macs;
    std::string card;
    for (const DiscoveredDevice& device : found.devices)
        if (device.ip == inv.host || device.source.address == inv.host) {
            macs.push_back(device.mac);
            card = device.interface.name;
        }
    // One answer, or none, is no reason to refuse. With none, the identity read that follows
    // reports the silence.
    if (macs.size() < 2) return std::nullopt;
    return "shared IP: " + std::to_string(macs.size()) + " devices answer on " + formatDottedQuad(inv.host) +
           " (" + macList(macs) + "), and a write by IP would reach any one of them; name one with --mac " +
           formatMac(macs.front()) + " --interface " + card;
}

int runUnicast(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output) {
    // The look is skipped for a get, which changes nothing, and when a MAC was given, because the
    // identity check then catches the wrong device.
    if (inv.action != Action::Get && !inv.mac)
        if (const auto why = sharedHostRefusal(inv, platform, tracer, output))
            return notAttemptedRun(inv, *why, output);
    UdpSocket socket = UdpSocket::create();
    // --mac with --interface: the requests go to that MAC on that card, from the card's address.
    std::unique_ptr<RawSender> raw;
    std::uint32_t local = kIpv4Any;
    if (!inv.interfaceName.empty()) {
        // A card may hold several addresses; the device answers the one in its own subnet.
        const std::vector<NetInterface> addresses =
            selectInterfaces(platform.interfaces(), inv.interfaceName);
        const auto inSubnet = std::find_if(addresses.begin(), addresses.end(), [&](const NetInterface& a) {
            return sameSubnet(inv.host, a.address, a.netmask);
        });
        const NetInterface card = inSubnet == addresses.end() ? addresses.front() : *inSubnet;
        RawSenderOrWhy opened = platform.rawSender(card.name);
        // A system that cannot send by MAC at all is no fault of the device: the PC's network
        // cannot do what was asked, whatever the device would answer.
        if (!opened.sender)
            return notAttemptedRun(inv, opened.why, output,
                                   opened.unsupported ? kExitNetworkError : kExitDeviceError);
        raw = std::move(opened.sender);
        // The socket is bound to the card's own address below, and that endpoint becomes the
        // source of the raw frames. With kIpv4Any there would be no real source address to write
        // into their headers.
        local = card.address;
        socket.pinToCard(card.name);
    }
    socket.bind({local, inv.localPort});
    reportUnreachable(socket);
    // The channel uses the socket, and through the send hook raw as well. Both are declared
    // earlier in this function, so they outlive it.
    Channel channel(socket, inv.interfaceName, inv.wait, inv.retries, tracer);
    // Two levels of interruption: the first signal stops the run between steps, a repeated one
    // abandons the exchange in flight.
    channel.setStop([&] { return output.interrupted() != 0; });
    channel.setAbandon(output.interruptedAgain);
    if (raw)
        channel.setSend([&raw, from = socket.localEndpoint(), mac = *inv.mac](auto frame, Ipv4Endpoint to) {
            raw->send(mac, from, to, frame);
        });
    if (inv.action == Action::Get) return runGet(inv, channel, output);
    if (inv.action == Action::Set) return runSet(inv, channel, output);
    return runSend(inv, channel, output);
}

// Ends a --json document that went out row by row, when the run stopped before its summary (a
// plan refused after the discovery, no socket).
void closeDocument(Output& output, const std::string& result, const std::string& detail) {
    if (!output.documentOpen) return;
    // Cleared before writing, so a second call cannot close the document twice.
    output.documentOpen = false;
    // The opening bracket of the rows is already out, so this supplies the matching one and then
    // the closing fields: ],"result":"usage error","detail":"..."}. Passing the texts through
    // dumpJson quotes and escapes them.
    output.out << "],\"result\":" << dumpJson(Json(result)) << ",\"detail\":" << dumpJson(Json(detail))
               << "}\n"
               << std::flush;
}

// Looks at the raw arguments because parsing may have failed, in which case the invocation was
// never filled in.
bool wantsJson(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--json") != args.end();
}

int usage(const std::vector<std::string>& args, const std::string& message, std::ostream& out,
          std::ostream& err, bool documentWritten = false) {
    err << "accesscfg-cli: " << message << "\nTry 'accesscfg-cli --help'.\n";
    // With documentWritten set, the JSON output already has its document and a second one would
    // make it unreadable to a parser. The text on err is printed in either case.
    if (wantsJson(args) && !documentWritten) {
        Json doc = Json::object();
        doc["result"] = "usage error";
        doc["detail"] = message;
        out << dumpJson(doc) << '\n' << std::flush;
    }
    return kExitUsage;
}

}  // namespace

// The shell convention for a run ended by a signal: SIGINT is 2, which gives 130.
int interruptedStatus(int signal) {
    return 128 + signal;
}

void Output::write(std::string_view text) {
    out << text;
    // Flushing at once brings a full disk or closed pipe to light here, so the run stops at the
    // failed write instead of carrying on with its output lost.
    out.flush();
    if (!out) throw OutputError("cannot write the output");
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Platform& platform) {
    Invocation inv;
    try {
        inv = parseInvocation(args);
    } catch (const UsageError& e) {
        return usage(args, e.what(), out, err);
    }
    // Handled before the tracer, output and platform come into play, so help and version need no
    // network.
    if (inv.action == Action::Help || inv.action == Action::Version) {
        out << (inv.action == Action::Help ? helpText(inv.helpTopic)
                                           : "accesscfg-cli " + std::string(kVersion) + "\n");
        out.flush();
        return out ? kExitDone : kExitNetworkError;
    }
    Tracer tracer(inv.verbose ? &err : nullptr);
    Output output{out, err, inv.json, Json::object(), platform.interrupted, platform.interruptedAgain};
    int status = kExitDone;
    try {
        if (inv.action == Action::Discover)
            status = runDiscover(inv, platform, tracer, output);
        else if (inv.action == Action::Apply)
            status = runApply(inv, platform, tracer, output);
        else if (inv.action == Action::Backup)
            status = runBackup(inv, platform, tracer, output);
        else if (inv.action == Action::Replace)
            status = runReplace(inv, platform, tracer, output);
        else
            status = runUnicast(inv, platform, tracer, output);
        // Whatever was in flight has ended and been reported; the run ends as interrupted.
        if (const int signal = output.interrupted()) status = interruptedStatus(signal);
    } catch (const UsageError& e) {
        // If rows were already streamed, their document is closed first; otherwise usage prints a
        // document of its own.
        closeDocument(output, "usage error", e.what());
        return usage(args, e.what(), out, err, output.documentWritten);
    } catch (const OutputError& e) {
        err << "accesscfg-cli: " << e.what() << '\n';
        output.doc["result"] = "output error";
        output.doc["detail"] = e.what();
        status = kExitNetworkError;
    } catch (const SocketError& e) {
        err << "accesscfg-cli: network error: " << e.what() << '\n';
        // This one error gets a hint with the port number, as the user can cure it by choosing
        // another port or ending the other program.
        if (e.code().value() == EADDRINUSE)
            err << "  the local port " << inv.localPort << " is in use by another program\n";
        output.doc["result"] = "network error";
        output.doc["detail"] = e.what();
        closeDocument(output, "network error", e.what());
        status = kExitNetworkError;
    }
    // The common end for normal runs and for output and network errors: the document goes out
    // once, and not at all if a runner already wrote it. A failed write here overrides the status,
    // because the caller did not get the result.
    if (inv.json && !output.documentWritten) {
        out << dumpJson(output.doc) << '\n' << std::flush;
        if (!out) {
            err << "accesscfg-cli: cannot write the output\n";
            return kExitNetworkError;
        }
    }
    return status;
}

}  // namespace accesscfg::cli
