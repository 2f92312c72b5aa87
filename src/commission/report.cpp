#include "report.h"

#include <algorithm>

#include "exchange.h"
#include "values.h"

namespace accesscfg::commission {

RowPrinter::RowPrinter(const ReportOptions& options, Write write)
    : options_(options), write_(std::move(write)) {
    if (options_.json) {
        write_("{\"command\":\"apply\",\"plan\":" + dumpJson(Json(options_.planPath)) +
               ",\"dry_run\":" + (options_.dryRun ? "true" : "false") + ",\"rows\":[");
    }
    if (options_.reportPath.empty()) return;
    report_.open(options_.reportPath, std::ios::app);
    if (!report_) throw OutputError("cannot open the report file '" + options_.reportPath + "'");
}

void RowPrinter::row(const PlanRow& row, const RowResult& r) {
    ++counts_[std::string(outcomeName(r.result.outcome))];
    const Json json = rowJson(row, r);
    ended_.push_back("line " + std::to_string(row.line) + "  " + formatMac(row.mac) + "  " +
                     std::string(outcomeName(r.result.outcome)));
    lines_.push_back(row.line);
    const std::string text = rowText(row, r);
    if (report_.is_open()) toReport(options_.json || options_.jsonLines ? dumpJson(json) + "\n" : text);
    if (options_.json) toStdout((rows_++ ? "," : "") + dumpJson(json));
    if (options_.jsonLines) toStdout(dumpJson(json) + "\n");
    if (!options_.json && !options_.jsonLines) toStdout(text);
}

void RowPrinter::finish(const std::string& result) {
    Json counted = Json::object();
    std::string summary = std::to_string(lines_.size()) + " rows";
    for (const auto& [outcome, count] : counts_) {
        summary += ", " + std::to_string(count) + " " + outcome;
        counted[outcome] = count;
    }
    if (result == "interrupted") summary += " (interrupted)";
    if (options_.dryRun) summary += " (dry run: nothing sent but the discovery)";
    summary = inPlanOrder() + summary;
    Json doc = Json::object();
    doc["command"] = "apply";
    doc["plan"] = options_.planPath;
    doc["dry_run"] = options_.dryRun;
    doc["summary"] = counted;
    doc["result"] = result;
    if (report_.is_open())
        toReport(options_.json || options_.jsonLines ? dumpJson(doc) + "\n" : summary + "\n");
    // The --json document's rows went out as they ended; its tail closes them.
    if (options_.json)
        toStdout("],\"summary\":" + dumpJson(counted) + ",\"result\":" + dumpJson(Json(result)) + "}\n");
    if (options_.jsonLines) toStdout(dumpJson(doc) + "\n");
    if (!options_.json && !options_.jsonLines) toStdout(summary + "\n");
}

// The rows again, in plan order, when they ended in another.
std::string RowPrinter::inPlanOrder() const {
    if (std::is_sorted(lines_.begin(), lines_.end())) return {};
    std::vector<std::size_t> order(lines_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return lines_[a] < lines_[b]; });
    std::string out = "in plan order:\n";
    for (const std::size_t i : order) out += "  " + ended_[i] + "\n";
    return out;
}

void RowPrinter::toReport(const std::string& text) {
    if (reportBroken_) return;
    report_ << text << std::flush;
    if (report_) return;
    reportBroken_ = true;
    fail("cannot write the report file '" + options_.reportPath + "'");
}

void RowPrinter::toStdout(const std::string& text) {
    if (stdoutBroken_) return;
    try {
        write_(text);
    } catch (const OutputError& e) {
        stdoutBroken_ = true;
        fail(e.what());
    }
}

void RowPrinter::fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    // With nowhere left to write, nothing more may be done to the devices.
    if (stdoutBroken_ && (reportBroken_ || !report_.is_open())) throw OutputError(error_);
}

Json RowPrinter::rowJson(const PlanRow& row, const RowResult& r) const {
    Json json = Json::object();
    json["line"] = row.line;
    json["mac"] = formatMac(row.mac);
    addOutcome(json, r.result);
    if (r.device) {
        json["interface"] = r.device->interface.name;
        json["device"] = formatEndpoint(r.device->source);
    }
    if (!options_.dryRun) return json;
    json["frames"] = Json::array();
    for (const PlannedFrame& f : r.frames)
        json["frames"].push_back(Json{{"command", commandInfo(f.code).name},
                                      {"to", formatEndpoint(f.to)},
                                      {"frame", hexBytes(f.bytes)}});
    return json;
}

std::string rowText(const PlanRow& row, const RowResult& r) {
    std::string text = "line " + std::to_string(row.line) + "  " + formatMac(row.mac) + "  " +
                       std::string(outcomeName(r.result.outcome));
    if (r.device) text += "  " + formatEndpoint(r.device->source) + " on " + r.device->interface.name;
    if (!r.result.reason.empty()) text += "  " + r.result.reason;
    if (const std::string lists = settingLists(r.result); !lists.empty()) text += "  (" + lists + ")";
    text += '\n';
    for (const PlannedFrame& f : r.frames)
        text += "    " + std::string(commandInfo(f.code).name) + " -> " + formatEndpoint(f.to) + "  " +
                hexBytes(f.bytes) + "\n";
    return text;
}

std::string csvCell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string reportCsvRow(const PlanRow& row, const DeviceOutcome& outcome) {
    const auto words = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
        return out;
    };
    return formatMac(row.mac) + "," + std::string(outcomeName(outcome.outcome)) + "," +
           csvCell(outcome.reason) + "," + words(outcome.written) + "," + words(outcome.verified) + "\n";
}

}  // namespace accesscfg::commission
