#include <algorithm>
#include <fstream>

#include "backup.h"
#include "commands_internal.h"
#include "undo_file.h"
#include "values.h"

namespace accesscfg::cli {

int runBackup(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output) {
    const RunSettings settings = runSettings(inv);
    const RunEnvironment environment = runEnvironment(platform, output);
    const std::vector<NetInterface> cards = selectInterfaces(platform.interfaces(), inv.interfaceName);
    const Backup backup = readBackup(settings, environment, cards, tracer);
    if (const std::string dropped = droppedRepliesText(backup.found); !dropped.empty())
        output.err << "accesscfg-cli: warning: " << dropped << '\n';
    std::size_t incomplete = 0;
    for (const HeldValues& held : backup.devices) incomplete += !held.unread.empty();
    const std::string csv = backupCsv(backup);
    output.doc["command"] = "backup";
    output.doc["devices"] = backup.devices.size();
    output.doc["incomplete"] = incomplete;
    if (!inv.outputPath.empty()) {
        std::ofstream file(inv.outputPath, std::ios::binary | std::ios::trunc);
        file << csv << std::flush;
        if (!file) throw OutputError("cannot write the backup file '" + inv.outputPath + "'");
        output.doc["output"] = inv.outputPath;
        if (!inv.json)
            output.write(std::to_string(backup.devices.size()) + " devices backed up to " + inv.outputPath +
                         "\n");
    } else if (!inv.json) {
        output.write(csv);
    } else {
        output.doc["plan"] = csv;
    }
    for (const HeldValues& held : backup.devices)
        for (const std::string& problem : held.unread)
            output.err << "accesscfg-cli: " << formatMac(held.mac) << ": not read: " << problem << '\n';
    if (const int signal = output.interrupted()) {
        output.doc["result"] = "interrupted";
        return interruptedStatus(signal);
    }
    if (backup.devices.empty()) {
        output.err << "accesscfg-cli: no device answered ReadNetworkSetting on port " << inv.port
                   << " within " << inv.wait.count() << " ms\n";
        output.doc["result"] = "no answer";
        return kExitNoAnswer;
    }
    output.doc["result"] = incomplete ? "incomplete" : "ok";
    return incomplete ? kExitDeviceError : kExitDone;
}

int runReplace(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output) {
    const Plan backup = parsePlan(readPlanFile(inv.planPath, "replace"), inv.planPath);
    const auto old = std::find_if(backup.rows.begin(), backup.rows.end(),
                                  [&](const PlanRow& row) { return row.mac == inv.replacedMac; });
    if (old == backup.rows.end())
        refuse("replace OLD_MAC", formatMac(inv.replacedMac) + " has no row in '" + inv.planPath + "'",
               "a MAC that the backup holds");
    Plan plan;
    plan.rows.push_back(*old);
    plan.rows.front().mac = inv.replacementMac;
    return runPlanRows(inv, plan, platform, tracer, output, nullptr, {inv.replacedMac});
}

}  // namespace accesscfg::cli
