#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "plan.h"
#include "row_runner.h"

namespace accesscfg::commission {

// Writing to stdout or the report file failed: the run cannot tell anyone what it did.
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How a run's rows are reported: a text line each, one JSON document, or one JSON object per row
// (JSON Lines); the report file takes the same, a text report then the summary line.
struct ReportOptions {
    std::string planPath;
    bool dryRun = false;
    bool json = false;
    bool jsonLines = false;
    std::string reportPath;  // appended to; empty for none
};

// Writes each row as it ends, to the output and the report file, and flushes both, so that no
// outcome is lost whatever stops the run later.
class RowPrinter {
  public:
    // Writes and flushes the text, or throws OutputError.
    using Write = std::function<void(std::string_view text)>;

    // Writes the JSON document's head before anything is sent: output that cannot be written
    // stops the run here, not after the devices were written. (A text report holds only what
    // the output shows, and has no head to try.)
    RowPrinter(const ReportOptions& options, Write write);

    void row(const PlanRow& row, const RowResult& r);

    // A sink that failed once takes nothing more; the run goes on while one of them still writes.
    bool broken() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // The last line (or object) of the run ("ok", "incomplete", "interrupted", "output error"); the
    // document's tail for JSON.
    void finish(const std::string& result);

  private:
    std::string inPlanOrder() const;
    void toReport(const std::string& text);
    void toStdout(const std::string& text);
    void fail(const std::string& message);
    Json rowJson(const PlanRow& row, const RowResult& r) const;

    ReportOptions options_;
    Write write_;
    std::ofstream report_;
    bool reportBroken_ = false;
    bool stdoutBroken_ = false;
    std::string error_;
    std::size_t rows_ = 0;            // in the JSON document so far
    std::vector<std::string> ended_;  // "line N  MAC  outcome", as the rows ended
    std::vector<int> lines_;
    std::map<std::string, int> counts_;
};

// A row's line of the text report: "line 2  MAC  done  192.168.1.5:8602 on eth0  reason  (lists)",
// then a dry run's frames.
std::string rowText(const PlanRow& row, const RowResult& r);

// The CSV report a window saves: a header, then one row per plan row in plan order, with its MAC,
// outcome, reason and the settings written and verified (blank-separated).
inline constexpr std::string_view kReportCsvHeader = "mac,outcome,reason,written,verified";
std::string reportCsvRow(const PlanRow& row, const DeviceOutcome& outcome);

// A cell as CSV writes it: quoted when it holds a comma, a quote or a line end.
std::string csvCell(std::string_view text);

}  // namespace accesscfg::commission
