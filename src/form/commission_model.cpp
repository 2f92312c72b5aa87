/*
 * Turns a commissioning plan into an editable table and runs it against the devices. A table comes
 * from a plan file, a device list or one row of a backup; after a change to the rows, recheck()
 * judges them again with the engine's own parser and marks the bad cells. startRun() refuses bad
 * cells, saves the plan if the run is to write, and hands it to a CommissionRun, whose callbacks
 * report back by row index. Table, status and progress live in Shared under one lock that cannot
 * be taken twice by a thread, so the code that runs under it sets the status directly instead of
 * calling say(). The other members, such as planPath_ and dirty_, are not under that lock, and the
 * callbacks do not touch them.
 */
#include "commission_model.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "commission_run.h"
#include "report.h"
#include "text_file.h"
#include "undo_file.h"
#include "values.h"

namespace accesscfg {

using commission::CommissionRun;
using commission::Plan;
using commission::PlanRow;
using commission::UsageError;

// One table row. The arrays run in parallel, indexed by column as kCommissionColumns is, so a
// value, what was found for it and what is wrong with it share one index.
struct CommissionModel::Row {
    int line = 0;
    std::array<std::string, kCommissionColumns.size()> cells;
    // What the device list showed of the device: a cell still equal to it is left as it is, not
    // written again (and a factory building's one shared IP is no clash between its rows).
    std::array<std::string, kCommissionColumns.size()> found;
    // Empty means the cell is good. Several problems of one cell are joined with newlines.
    std::array<std::string, kCommissionColumns.size()> problems;
    std::array<bool, kCommissionColumns.size()> clash{};  // a clash: shown, but a check may still run
    // Kept apart from problems, which recheck() empties and builds anew; recheck() copies this
    // back in each time until setCell() clears it.
    std::string sticky;  // a problem of the file's line that no cell holds (too many cells)
    // current is the text of what the device holds; outcome and reason come from the last run,
    // with "waiting" and "running" standing in outcome until the row ends.
    std::string current, outcome, reason;
    std::vector<std::string> written, verified;
};

// What the run's threads and the window's thread share, under `lock`.
struct CommissionModel::Shared {
    // Not recursive: a method that holds it must not call say(), rowCount(), planText(), refusal()
    // or another method that locks.
    mutable std::mutex lock;
    std::vector<Row> rows;
    std::string fileRefusal;  // the engine refused the file whole: no rows
    std::string status;
    std::uint64_t revision = 0;
    CommissionProgress progress;
    // Same length as lastPlan.rows, which reportText() relies on. An entry without a value is a
    // row that has not ended.
    std::vector<std::optional<commission::DeviceOutcome>> outcomes;  // by row of the last run
    Plan lastPlan;                                                   // of the last run
    bool ended = false;                                              // the last run ended
    std::string reportPath;
    std::optional<DiscoveryResult> found;
    // Called under the lock. A reader that compares revision() with the number it last saw learns
    // that something changed without copying the rows.
    void changed() { ++revision; }
    void sayProgress();  // "running: N of M rows ended"
    void finish(bool dryRun, const std::string& reportPath, const commission::UndoFile* undo, bool allDone,
                const std::string& error);
};

namespace {

// An unknown name gives kCommissionColumns.size(), one past the last index, so a caller must test
// the result before it indexes with it.
constexpr std::size_t column(std::string_view name) {
    for (std::size_t i = 0; i < kCommissionColumns.size(); ++i)
        if (kCommissionColumns[i] == name) return i;
    return kCommissionColumns.size();
}

// "20270104-171502", as the engine stamps its before-files: one clock format for every file of a run.
std::string stamp(std::chrono::system_clock::time_point now) {
    // The stamp is cut out of a made-up path by length: "x.before-20270104-171502.csv" has 28
    // characters, less 9 in front and 4 behind leaves the 15 of the stamp. If the engine's naming
    // changes, these lengths must follow.
    const std::string path = commission::beforeFilePath("x.csv", now);  // "x.before-STAMP.csv"
    constexpr std::size_t kLead = std::string_view("x.before-").size();
    return path.substr(kLead, path.size() - kLead - std::string_view(".csv").size());
}

// A path not yet taken: two runs within one second get "-2", "-3" before the extension.
std::string freshPath(const std::string& path) {
    // An error while looking counts as "not there", so the path is returned and a real obstacle
    // shows up when the file is written.
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return path;
    // The path must contain ".csv": without it rfind gives npos and substr(dot) throws. "a.csv"
    // becomes "a-2.csv", then "a-3.csv".
    const auto dot = path.rfind(".csv");
    for (int n = 2;; ++n) {
        const std::string next = path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
        if (!std::filesystem::exists(next, ignored)) return next;
    }
}

// "PLAN.report-STAMP.csv" beside the plan, named as its before-file is.
std::string reportPathFor(const std::string& planPath, std::chrono::system_clock::time_point now) {
    std::string path = commission::beforeFilePath(planPath, now);
    // The last ".before-" is the one just added; an earlier one may belong to the plan's own name,
    // as when the plan is itself a before-file. Both marks are 8 characters long.
    const auto at = path.rfind(".before-");
    path.replace(at, 8, ".report-");
    return path;
}

// The device's values on one line as "key=value key=value", without the MAC, which has its own
// column.
std::string currentText(const NetworkRecordBytes& record) {
    std::string out;
    for (const auto& [key, value] : commission::networkValues(record)) {
        if (key == "mac") continue;
        out += (out.empty() ? "" : " ") + key + "=" + value;
    }
    return out;
}

// Compares text, so a MAC finds its device only when written just as formatMac() writes it. The
// pointer leads into `found`: use it under the lock and before the list is replaced.
const DiscoveredDevice* deviceOf(const std::optional<DiscoveryResult>& found, std::string_view macText) {
    if (!found) return nullptr;
    for (const DiscoveredDevice& device : found->devices)
        if (formatMac(device.mac) == macText) return &device;
    return nullptr;
}

// The cast to unsigned char matters: tolower on a negative char is undefined, and bytes above 127
// can occur in a file's header.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The engine's refusal split into its problems ("FILE line N, column C: ..." each).
std::vector<std::string> problemsOf(const std::string& refusal) {
    // Each problem starts after a newline and two spaces, the 3 characters skipped below. "p:
    // refused\n  A\n  B" gives "A" and "B"; the lead text is dropped, and a refusal without such
    // lines gives an empty list.
    std::vector<std::string> out;
    std::size_t at = refusal.find("\n  ");
    while (at != std::string::npos) {
        const std::size_t next = refusal.find("\n  ", at + 3);
        out.push_back(refusal.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3));
        at = next;
    }
    return out;
}

// The CSV report of the last run: every plan row, those that never ended as not run.
std::string reportText(const Plan& plan,
                       const std::vector<std::optional<commission::DeviceOutcome>>& outcomes) {
    // outcomes must be at least as long as plan.rows, since it is indexed by plan row;
    // markRowsWaiting() sizes it so.
    std::string text = std::string(commission::kReportCsvHeader) + "\n";
    for (std::size_t i = 0; i < plan.rows.size(); ++i)
        text += commission::reportCsvRow(plan.rows[i],
                                         outcomes[i].value_or(commission::DeviceOutcome{
                                             commission::Outcome::NotAttempted, "not run", {}, {}, {}}));
    return text;
}

// Cells go out in table order, which must match the order of planCsvHeader(), as the two are
// joined to make a plan. csvCell() writes each cell, so that the commas here stay separators.
std::string rowCsv(const std::array<std::string, kCommissionColumns.size()>& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + commission::csvCell(cells[i]);
    return out + "\n";
}

// The row as a plan line: the cells that change something; one that still holds what the device
// list found is empty, which leaves that value as it is.
template <class Row>
std::string plannedCsv(const Row& row) {
    // Works on a copy, so the table goes on showing the found value. If the list found A, a cell
    // still A goes out empty and a cell changed to B goes out as B. The MAC stays because it names
    // the device. Rows read from a file have nothing in found, so their cells go out as they
    // stand.
    auto cells = row.cells;
    for (std::size_t c = 0; c < cells.size(); ++c)
        if (c != kMacColumn && !row.found[c].empty() && cells[c] == row.found[c]) cells[c].clear();
    return rowCsv(cells);
}

}  // namespace

CommissionModel::CommissionModel() : CommissionModel(Options{}) {}

CommissionModel::CommissionModel(Options options)
    : options_(std::move(options)), shared_(std::make_shared<Shared>()) {}

// The run is waited for before the members go, because its callbacks hold a plain pointer to the
// file in undo_. Shared they keep alive themselves.
CommissionModel::~CommissionModel() {
    if (run_) {
        run_->requestStop();
        run_->requestStop();
        run_->wait();
    }
}

// Call it without the lock: say() takes it. The editing methods ask this first, so the table's row
// order stays equal to the plan's while a run reports by index.
bool CommissionModel::refuseWhileRunning() {
    if (!running()) return false;
    say("a run is going: wait for its end or press Stop");
    return true;
}

// Takes the lock itself. Code that already holds it writes shared_->status and calls changed()
// instead.
void CommissionModel::say(std::string text) {
    const std::lock_guard hold(shared_->lock);
    shared_->status = std::move(text);
    shared_->changed();
}

void CommissionModel::setDevicesFound(const DiscoveryResult& found) {
    const std::lock_guard hold(shared_->lock);
    shared_->found = found;
    // A row whose device is not in the new list keeps the text it had. row.found is not touched
    // either, so what counts as an edit stays measured against the list the table was built from.
    for (Row& row : shared_->rows)
        if (const DiscoveredDevice* device = deviceOf(shared_->found, row.cells[kMacColumn]))
            row.current = currentText(device->record);
    recheck();
}

std::vector<DeviceRow> CommissionModel::devicesFound() const {
    const std::lock_guard hold(shared_->lock);
    return shared_->found ? deviceRows(*shared_->found) : std::vector<DeviceRow>{};
}

// Replaces the whole table and forgets the file it came from. With planPath_ empty and dirty_ set,
// the first run that writes saves the table under a new name in the default folder.
bool CommissionModel::fromDevices(const DiscoveryResult& found) {
    if (refuseWhileRunning()) return false;
    planPath_.clear();
    dirty_ = true;
    notes_.clear();
    absent_.reset();
    {
        const std::lock_guard hold(shared_->lock);
        shared_->found = found;
        shared_->fileRefusal.clear();
        shared_->rows.clear();
        int line = 2;
        for (const DiscoveredDevice& device : found.devices) {
            Row row;
            row.line = line++;
            row.cells[kMacColumn] = formatMac(device.mac);
            // Keys without a column in the table are passed over, and the MAC is left as
            // formatMac() gave it, the form deviceOf() compares with.
            for (const auto& [key, value] : commission::networkValues(device.record))
                if (const std::size_t c = column(key); c != kMacColumn && c < kCommissionColumns.size())
                    row.cells[c] = value;
            // Taken before any edit: from here on a cell equal to its found value is planned as
            // empty, so an untouched row asks for no change.
            row.found = row.cells;
            row.current = currentText(device.record);
            shared_->rows.push_back(std::move(row));
        }
        recheck();
    }
    // Outside the block above on purpose: say() takes the lock that the block has just released.
    say(std::to_string(found.devices.size()) +
        " devices from the device list; edit the values to write, "
        "then Check");
    return true;
}

// The file's rows as the table shows them, each cell under its column, whatever the engine makes
// of them; comment and blank lines skipped, as the engine skips them.
std::vector<CommissionModel::Row> CommissionModel::readRows(std::string_view text, bool& haveHeader,
                                                            bool& headerBad) {
    std::vector<Row> rows;
    // Filled from the header line. A name that is not a column of the table is kept as the
    // past-the-end index, so the cells after it still land in their own columns.
    std::vector<std::size_t> columns;  // the file's column -> the table's
    haveHeader = headerBad = false;
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // A byte order mark left in place would become part of the first header name, and that column
    // would not be recognised.
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    int number = 0;
    const std::size_t unknown = kCommissionColumns.size();
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read: find gives npos, substr takes the rest, and
        // the whole text is then removed, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        std::vector<std::string> cells;
        const bool closed = commission::splitPlanLine(line, cells);
        if (!haveHeader) {
            // The first line that is neither blank nor a comment is the header, matched without
            // regard to case. A quote left open in it makes the header bad.
            haveHeader = true;
            for (const std::string& name : cells) columns.push_back(column(lowered(name)));
            headerBad = !closed;
            continue;
        }
        Row row;
        row.line = number;
        // Cells beyond the header's width are dropped and missing ones stay empty. The loss is not
        // silent: loadPlanText() puts the engine's problem for such a line on the row.
        for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i)
            if (columns[i] != unknown) row.cells[columns[i]] = cells[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

// Reads the text twice, once by the engine for its verdict and once loosely for display, so that a
// plan with bad cells can be shown and mended. Returns whether the engine accepted it. Must run
// without the lock; recheck() names problems after planPath_, so openPlan() sets that first.
bool CommissionModel::loadPlanText(const std::string& text, const std::string& path) {
    // The engine reads the file first: its refusal is the one the command line gives.
    std::string refusal;
    notes_.clear();
    try {
        notes_ = commission::parsePlan(text, path).notes;
    } catch (const UsageError& e) {
        refusal = e.what();
    }
    bool haveHeader = false;
    bool headerBad = false;
    std::vector<Row> rows;
    // A text over the engine's limit is not split into rows at all; fileRefused below then keeps
    // the table empty.
    if (text.size() <= commission::kMaxPlanBytes) rows = readRows(text, haveHeader, headerBad);
    // Problems the engine names on a line but in no cell (too many cells, a quote left open) stay
    // on the row until it is edited; a problem of the header (line 1, or before any row) leaves no
    // table to mark.
    std::map<int, std::string> lineProblems;
    for (const std::string& problem : problemsOf(refusal)) {
        const std::string prefix = path + " line ";
        if (problem.compare(0, prefix.size(), prefix) != 0) continue;
        const int line = std::atoi(problem.c_str() + prefix.size());
        const auto digitsEnd = problem.find_first_not_of("0123456789", prefix.size());
        if (digitsEnd != std::string::npos && problem.compare(digitsEnd, 9, ", column ") == 0) continue;
        // A line that is not among the rows can't be marked in the table, so its problem refuses
        // the whole file.
        if (std::none_of(rows.begin(), rows.end(), [&](const Row& r) { return r.line == line; }))
            headerBad = true;
        lineProblems[line] += (lineProblems[line].empty() ? "" : "\n") + problem;
    }
    // Bad cells alone do not refuse the file: the rows are shown with their marks, and editing
    // them can make the plan good.
    const bool fileRefused =
        !refusal.empty() && (headerBad || !haveHeader || text.size() > commission::kMaxPlanBytes);
    {
        const std::lock_guard hold(shared_->lock);
        shared_->rows.clear();
        shared_->fileRefusal.clear();
        if (fileRefused) {
            shared_->fileRefusal = refusal;
        } else {
            for (Row& row : rows) {
                if (const auto p = lineProblems.find(row.line); p != lineProblems.end())
                    row.sticky = p->second;
                if (const DiscoveredDevice* device = deviceOf(shared_->found, row.cells[kMacColumn]))
                    row.current = currentText(device->record);
            }
            shared_->rows = std::move(rows);
        }
        recheck();
        shared_->changed();
    }
    return refusal.empty();
}

bool CommissionModel::openPlan(const std::string& path) {
    if (refuseWhileRunning()) return false;
    // Opening another plan drops a replacement that was being prepared; otherwise the next Apply
    // would still run as a replacement.
    absent_.reset();
    std::string text;
    try {
        text = commission::readPlanFile(path, "open");
    } catch (const UsageError& e) {
        const std::lock_guard hold(shared_->lock);
        shared_->rows.clear();
        shared_->fileRefusal = e.what();
        shared_->status = e.what();
        shared_->changed();
        return false;
    }
    // Set before loadPlanText(), whose recheck() puts this path into each problem. dirty_ false
    // means a run leaves the file itself unwritten.
    planPath_ = path;
    dirty_ = false;
    const bool good = loadPlanText(text, path);
    say(good ? std::to_string(rowCount()) + " rows from " + path + "; Check shows what Apply would write"
             : "refused, nothing can be applied: " + refusal());
    return good;
}

// The one source of the plan's text: savePlan() writes it and startRun() parses it, so file and
// run agree. One line per row in table order, which lets a run's row index serve as the table's.
std::string CommissionModel::planText() const {
    std::string text = commission::planCsvHeader();
    const std::lock_guard hold(shared_->lock);
    for (const Row& row : shared_->rows) text += plannedCsv(row);
    return text;
}

bool CommissionModel::savePlan(const std::string& path, std::string& error) {
    if (refuseWhileRunning()) {
        error = statusText();
        return false;
    }
    const std::string text = planText();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        // Flushed before the test, since a full disk may show only when the buffered text is
        // written out.
        file << text << std::flush;
        if (!file) {
            error = "cannot write the plan file '" + path + "'";
            say(error);
            return false;
        }
    }
    planPath_ = path;
    dirty_ = false;
    {
        // Saved, the rows are the file's lines, header first.
        const std::lock_guard hold(shared_->lock);
        // The text written has a header and one line per row, so numbers left from comment lines
        // or removed rows close up: 3, 5, 9 become 2, 3, 4. recheck() then puts the new numbers
        // into the problem texts.
        int line = 2;
        for (Row& row : shared_->rows) row.line = line++;
        recheck();
    }
    say("plan saved to " + path);
    return true;
}

std::size_t CommissionModel::rowCount() const {
    const std::lock_guard hold(shared_->lock);
    return shared_->rows.size();
}

namespace {
// A copy, so the window can draw without holding the lock. The sticky problem has no field here,
// as recheck() has already put it among the MAC column's problems.
CommissionRowView viewOf(const auto& row) {
    CommissionRowView view;
    view.line = row.line;
    view.cells = row.cells;
    view.problems = row.problems;
    view.current = row.current;
    view.outcome = row.outcome;
    view.reason = row.reason;
    view.written = row.written;
    view.verified = row.verified;
    return view;
}
}  // namespace

std::vector<CommissionRowView> CommissionModel::rows() const {
    const std::lock_guard hold(shared_->lock);
    std::vector<CommissionRowView> out;
    out.reserve(shared_->rows.size());
    for (const Row& row : shared_->rows) out.push_back(viewOf(row));
    return out;
}

CommissionRowView CommissionModel::row(std::size_t index) const {
    const std::lock_guard hold(shared_->lock);
    // An index past the end gives an empty view, which covers a row removed since the caller
    // counted.
    return index < shared_->rows.size() ? viewOf(shared_->rows[index]) : CommissionRowView{};
}

bool CommissionModel::setCell(std::size_t row, std::size_t col, std::string text) {
    if (refuseWhileRunning()) return false;
    dirty_ = true;
    const std::lock_guard hold(shared_->lock);
    if (row >= shared_->rows.size() || col >= kCommissionColumns.size()) return false;
    Row& r = shared_->rows[row];
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    // Spaces and tabs around the text are cut; a text of nothing else becomes empty, which in a
    // plan leaves the device's value as it is.
    r.cells[col] = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // An edit outdates both the file's complaint about the line and the last run's word on the
    // row.
    r.sticky.clear();
    r.outcome.clear();
    r.reason.clear();
    // The text shown belonged to the old MAC. It is filled again just below if the new one is in
    // the device list.
    if (col == kMacColumn) r.current.clear();
    if (const DiscoveredDevice* device = deviceOf(shared_->found, r.cells[kMacColumn]))
        r.current = currentText(device->record);
    recheck();
    shared_->changed();
    return true;
}

bool CommissionModel::addRow(std::string mac) {
    if (refuseWhileRunning()) return false;
    dirty_ = true;
    const std::lock_guard hold(shared_->lock);
    Row row;
    // One past the highest line in use, and at least 2: rows on 2, 3 and 7 give 8, an empty table
    // gives 2. The highest is taken instead of the row count because lines can have gaps.
    for (const Row& r : shared_->rows) row.line = std::max(row.line, r.line);
    row.line = std::max(row.line + 1, 2);
    row.cells[kMacColumn] = std::move(mac);
    shared_->rows.push_back(std::move(row));
    recheck();
    shared_->changed();
    return true;
}

bool CommissionModel::removeRow(std::size_t row) {
    if (refuseWhileRunning()) return false;
    dirty_ = true;
    const std::lock_guard hold(shared_->lock);
    if (row >= shared_->rows.size()) return false;
    // The rows below keep their line numbers until the plan is saved, so the numbers still match
    // the file on disk.
    shared_->rows.erase(shared_->rows.begin() + static_cast<std::ptrdiff_t>(row));
    recheck();
    shared_->changed();
    return true;
}

// Each row is read alone by the engine's reader, so every bad cell is named (the file's refusal
// stops at 20); then MACs planned twice and rows giving one new IP are named on both rows.
void CommissionModel::recheck() {
    // The caller holds the lock. Problems and clashes are built from nothing here, so a mark goes
    // away once its cause does, including a duplicate or clash mended on another row.
    const std::string name = planPath_.empty() ? "plan" : planPath_;
    const std::string header = commission::planCsvHeader();
    std::vector<std::optional<PlanRow>> parsed(shared_->rows.size());
    for (std::size_t i = 0; i < shared_->rows.size(); ++i) {
        Row& row = shared_->rows[i];
        row.problems = {};
        row.clash = {};
        try {
            Plan one = commission::parsePlan(header + plannedCsv(row), name);
            one.rows.front().line = row.line;
            parsed[i] = std::move(one.rows.front());
        } catch (const UsageError& e) {
            const std::string from = name + " line 2";
            const std::string to = name + " line " + std::to_string(row.line);
            for (std::string problem : problemsOf(e.what())) {
                if (problem.compare(0, from.size(), from) == 0) problem.replace(0, from.size(), to);
                std::size_t c = kMacColumn;
                const std::string columnMark = to + ", column ";
                if (problem.compare(0, columnMark.size(), columnMark) == 0) {
                    const auto colon = problem.find(':', columnMark.size());
                    c = column(problem.substr(columnMark.size(), colon - columnMark.size()));
                    if (c >= kCommissionColumns.size()) c = kMacColumn;
                }
                row.problems[c] += (row.problems[c].empty() ? "" : "\n") + problem;
            }
        }
        if (!row.sticky.empty())
            row.problems[kMacColumn] += (row.problems[kMacColumn].empty() ? "" : "\n") + row.sticky;
    }
    // Keyed by the parsed MAC, so two spellings of one address count as the same device. Rows that
    // failed to parse take no part in the checks between rows.
    std::map<MacAddress, std::size_t> firstOf;
    Plan good;
    std::vector<std::size_t> goodRows;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (!parsed[i]) continue;
        const auto [earlier, fresh] = firstOf.emplace(parsed[i]->mac, i);
        if (!fresh) {
            const Row& first = shared_->rows[earlier->second];
            Row& again = shared_->rows[i];
            const std::string mac = formatMac(parsed[i]->mac);
            again.problems[kMacColumn] = name + " line " + std::to_string(again.line) + ": " + mac +
                                         " is already planned on line " + std::to_string(first.line) +
                                         "; accepted: one row per device";
            shared_->rows[earlier->second].problems[kMacColumn] =
                name + " line " + std::to_string(first.line) + ": " + mac + " is planned again on line " +
                std::to_string(again.line) + "; accepted: one row per device";
            // A repeated row stays out of `good`, so one device planned twice is not reported as
            // an ip clash with itself as well.
            continue;
        }
        good.rows.push_back(*parsed[i]);
        // Leads from an index in `good`, which has gaps closed, back to the row in the table.
        goodRows.push_back(i);
    }
    for (std::size_t k = 0; k < good.rows.size(); ++k) {
        const std::string warning = commission::planWarnings(good.rows[k], good, {});
        if (warning.empty()) continue;
        Row& row = shared_->rows[goodRows[k]];
        // The warning may start with separators meant for joining it to other text; they are cut
        // so that it reads as a problem.
        const auto text = warning.find_first_not_of(" ;");
        row.problems[kIpColumn] = name + " line " + std::to_string(row.line) +
                                  ", column ip: " + warning.substr(text == std::string::npos ? 0 : text);
        // Marks the problem as one a check may pass over; refuseBadCells() still stops a run that
        // writes.
        row.clash[kIpColumn] = true;
    }
}

// Gives the file's own refusal if there is one, else builds one from the marked cells in the
// engine's layout, each problem after a newline and two spaces. Empty means nothing is marked.
// Takes the lock.
std::string CommissionModel::refusal() const {
    const std::lock_guard hold(shared_->lock);
    if (!shared_->fileRefusal.empty()) return shared_->fileRefusal;
    std::vector<std::string> problems;
    for (const Row& row : shared_->rows)
        for (const std::string& problem : row.problems)
            if (!problem.empty()) problems.push_back(problem);
    if (problems.empty()) return {};
    const std::string name = planPath_.empty() ? "plan" : planPath_;
    std::string out = name + ": refused, nothing sent; " + std::to_string(problems.size()) +
                      (problems.size() == 1 ? " problem" : " problems");
    for (const std::string& problem : problems) out += "\n  " + problem;
    return out;
}

// Stricter than what check() asks: a clash counts here as a problem, so this can be false while a
// check would still start.
bool CommissionModel::canRun() const {
    if (running()) return false;
    const std::lock_guard hold(shared_->lock);
    if (shared_->rows.empty() || !shared_->fileRefusal.empty()) return false;
    for (const Row& row : shared_->rows)
        for (const std::string& problem : row.problems)
            if (!problem.empty()) return false;
    return true;
}

bool CommissionModel::running() const {
    return run_ && run_->running();
}

// Do not call while holding the shared lock: the run's callbacks need it to finish.
void CommissionModel::wait() {
    if (run_) run_->wait();
}

void CommissionModel::stop() {
    if (!running()) return;
    run_->requestStop();
    say("stopping: the rows in flight finish, the rest are not attempted");
}

bool CommissionModel::check() {
    return startRun(CommissionRunKind::Check);
}

// The kind follows from how the table came about. A pending replacement goes first. The
// before-file that undoLastRun() opened runs as Undo as long as it is still the current plan and
// unedited; one edit sets dirty_ and makes it a plain Apply.
bool CommissionModel::apply() {
    if (absent_) return startRun(CommissionRunKind::Replace);
    return startRun(!undoPlan_.empty() && planPath_ == undoPlan_ && !dirty_ ? CommissionRunKind::Undo
                                                                            : CommissionRunKind::Apply);
}

// Under the lock: refused (and said why) while the table is empty or a cell is bad. A check shows
// clashes as the command line's dry run does, as warnings; any other bad cell stops both.
bool CommissionModel::refuseBadCells(bool dryRun) {
    bool bad = shared_->rows.empty() || !shared_->fileRefusal.empty();
    for (const Row& row : shared_->rows)
        for (std::size_t c = 0; c < row.problems.size(); ++c)
            bad = bad || (!row.problems[c].empty() && !(dryRun && row.clash[c]));
    if (!bad) return false;
    shared_->status = shared_->rows.empty() && shared_->fileRefusal.empty()
                          ? "no rows: open a plan or take the device list"
                          : "refused, nothing sent: a cell is bad (marked in the table)";
    shared_->changed();
    return true;
}

// What runs is what the plan file says: a table from the device list is saved into the default
// folder first, and edits into their file. An unedited file (a backup, a before-file) is left as it
// is, comment lines and all.
bool CommissionModel::savePlanForRun() {
    std::string error;
    if (planPath_.empty()) {
        std::error_code ignored;
        // A folder that can't be made is not reported here; the write into it then fails and says
        // so.
        std::filesystem::create_directories(options_.defaultFolder, ignored);
        const std::string path = freshPath(
            (std::filesystem::path(options_.defaultFolder) / ("devices-" + stamp(options_.now()) + ".csv"))
                .string());
        return savePlan(path, error);
    }
    return !dirty_ || savePlan(planPath_, error);
}

// Under the lock: every row waits for the run's word on it.
void CommissionModel::markRowsWaiting(CommissionRunKind kind, std::size_t planned) {
    shared_->progress = {kind, true, 0, planned};
    // One empty entry per plan row, sized before the run starts, so that callbacks and report can
    // index it.
    shared_->outcomes.assign(planned, std::nullopt);
    // Keeps saveReport() from mixing the new plan with a run that is still going.
    shared_->ended = false;
    for (Row& row : shared_->rows) {
        row.outcome = "waiting";
        row.reason.clear();
        row.written.clear();
        row.verified.clear();
    }
    shared_->status = std::string(kind == CommissionRunKind::Check ? "checking" : "applying") + " " +
                      std::to_string(planned) + " rows: discovering the devices first";
    shared_->changed();
}

void CommissionModel::Shared::sayProgress() {
    status = "running: " + std::to_string(progress.ended) + " of " + std::to_string(progress.total) +
             " rows ended";
    changed();
}

// Under the lock, once the run ended: the rows' outcomes counted in the status line, and after a
// run that wrote, its report beside the plan.
void CommissionModel::Shared::finish(bool dryRun, const std::string& reportPath,
                                     const commission::UndoFile* undo, bool allDone,
                                     const std::string& error) {
    progress.running = false;
    ended = true;
    std::map<std::string, std::size_t> counts;
    for (Row& row : rows) {
        // Rows the run never ended go back to blank and are left out of the counts, though still
        // in the total: 5 rows of which 4 ended as planned read "check: 5 rows: 4 planned (nothing
        // written)".
        if (row.outcome == "waiting" || row.outcome == "running") row.outcome.clear();
        if (!row.outcome.empty()) ++counts[row.outcome];
    }
    std::string text = std::to_string(progress.total) + (progress.total == 1 ? " row" : " rows");
    std::string sep = ": ";
    for (const auto& [outcome, count] : counts) {
        text += sep + std::to_string(count) + " " + outcome;
        sep = ", ";
    }
    // An error replaces the counts, and no report is written after it, nor after a check.
    if (!error.empty())
        text = "refused, nothing written: " + error;
    else if (dryRun)
        text = "check: " + text + " (nothing written)";
    else
        text = (allDone ? "applied: " : "incomplete: ") + text;
    if (!dryRun && error.empty()) {
        std::string why;
        if (writeTextFile(reportPath, reportText(lastPlan, outcomes), why)) {
            // The parameter hides the member of the same name, hence this->. Set only once the
            // file is written, so lastReportPath() keeps the earlier report if this one fails.
            this->reportPath = reportPath;
            text += "; report: " + reportPath;
        } else {
            text += "; the report could not be written to " + reportPath;
        }
    }
    if (undo && undo->rows() > 0) text += "; undo plan: " + undo->path();
    status = std::move(text);
    changed();
}

void CommissionModel::launch(Plan plan, commission::RunSettings settings, bool dryRun,
                             const std::string& reportPath) {
    commission::CommissionRun::Callbacks callbacks;
    // The callbacks hold their own share of the state, not the model, so it stays valid for as
    // long as they do.
    const std::shared_ptr<Shared> shared = shared_;
    callbacks.started = [shared](std::size_t i) {
        const std::lock_guard hold(shared->lock);
        if (i < shared->rows.size()) shared->rows[i].outcome = "running";
        shared->sayProgress();
    };
    // i is the plan's row, and also the table's, because startRun() parsed the plan from the table
    // and edits are refused during a run. The bounds tests keep a wrong index from writing
    // outside.
    callbacks.ended = [shared, dryRun](std::size_t i, const commission::RowResult& result) {
        const std::lock_guard hold(shared->lock);
        ++shared->progress.ended;
        if (i < shared->outcomes.size()) shared->outcomes[i] = result.result;
        if (i < shared->rows.size()) {
            Row& row = shared->rows[i];
            row.outcome = dryRun && result.planned
                              ? "planned"
                              : std::string(commission::outcomeName(result.result.outcome));
            row.reason = result.result.reason;
            row.written = result.result.written;
            row.verified = result.result.verified;
            // The run's own reading of the device is newer than the device list's, so it replaces
            // the text shown.
            if (result.device) row.current = currentText(result.device->record);
        }
        shared->sayProgress();
    };
    // A plain pointer: undo_ must not be reset or replaced until the run has ended. startRun() and
    // the destructor wait for the run first.
    commission::UndoFile* undo = undo_.get();
    if (undo)
        callbacks.before = [undo](std::size_t, const commission::HeldValues& held) { undo->append(held); };
    callbacks.finished = [shared, dryRun, reportPath, undo](bool allDone, const std::string& error) {
        const std::lock_guard hold(shared->lock);
        shared->finish(dryRun, reportPath, undo, allDone, error);
    };
    run_ = std::make_unique<CommissionRun>(std::move(plan), std::move(settings), options_.environment);
    run_->start(std::move(callbacks));
}

// The one way into a run, for all kinds. The order matters: refuse, save, parse, wait for the old
// run, make the new files' names, mark the rows, start. The lock is held just for the steps that
// need it, as saving and parsing take it themselves.
bool CommissionModel::startRun(CommissionRunKind kind) {
    if (refuseWhileRunning()) return false;
    const bool dryRun = kind == CommissionRunKind::Check;
    {
        const std::lock_guard hold(shared_->lock);
        if (refuseBadCells(dryRun)) return false;
    }
    // A check saves nothing, so looking at what a plan would do leaves its file alone.
    if (!dryRun && !savePlanForRun()) return false;
    const std::string name = planPath_.empty() ? "plan" : planPath_;
    Plan plan;
    try {
        // Parses the table as a whole, which can still be refused after each row passed alone; the
        // reason then goes to the status.
        plan = commission::parsePlan(planText(), name);
    } catch (const UsageError& e) {
        say(e.what());
        return false;
    }
    // A copy, so what is set for this run does not stay in the options for the next.
    commission::RunSettings settings = options_.settings;
    settings.planName = name;
    settings.dryRun = dryRun;
    settings.absent.clear();
    // The old device of a replacement, handed to the engine as one that must not answer.
    if (absent_) settings.absent.push_back(*absent_);
    if (settings.localPort != 0) settings.jobs = 1;  // one socket cannot serve two rows

    // A run may no longer count as running and still have callbacks to finish, and these use
    // undo_'s file. So wait, drop the run, and only then touch undo_.
    if (run_) run_->wait();
    run_.reset();
    // Kept before undo_ is dropped: after an Apply that changed devices, a Check makes no undo
    // file, and this path is what undo still finds.
    if (undo_ && undo_->rows() > 0) lastBeforePath_ = undo_->path();
    undo_.reset();
    if (!dryRun)
        undo_ = std::make_unique<commission::UndoFile>(
            freshPath(commission::beforeFilePath(planPath_, options_.now())));
    const std::string reportPath =
        dryRun ? std::string() : freshPath(reportPathFor(planPath_, options_.now()));
    {
        const std::lock_guard hold(shared_->lock);
        // Plan and waiting marks are set before launch, since callbacks may come as soon as the
        // run starts and the plan is moved away there.
        shared_->lastPlan = plan;
        markRowsWaiting(kind, plan.rows.size());
    }
    launch(std::move(plan), std::move(settings), dryRun, reportPath);
    return true;
}

std::string CommissionModel::lastBeforePath() const {
    // While a run is going its own file is passed over and the earlier one given. A run that
    // recorded no device before writing doesn't displace the earlier path either.
    if (undo_ && !running() && undo_->rows() > 0) return undo_->path();
    return lastBeforePath_;
}

// Undo takes two steps: this opens the before-file and starts a check; apply() then sees undoPlan_
// equal to planPath_ and writes it back. openPlan() must succeed first, so a file that can't be
// read or parsed is not remembered as the undo plan.
bool CommissionModel::undoLastRun() {
    if (refuseWhileRunning()) return false;
    const std::string path = lastBeforePath();
    if (path.empty()) {
        say("no run of this window changed a device yet: nothing to undo");
        return false;
    }
    if (!openPlan(path)) return false;
    undoPlan_ = path;
    if (!check()) return false;
    say("undo: checking " + path + "; Apply writes it back");
    return true;
}

// An unreadable or refused backup gives an empty list with `error` set; on success `error` is left
// as it was.
std::vector<std::string> CommissionModel::backupMacs(const std::string& backupPath, std::string& error) {
    std::vector<std::string> out;
    try {
        const Plan plan = commission::parsePlan(commission::readPlanFile(backupPath, "replace"), backupPath);
        for (const PlanRow& row : plan.rows) out.push_back(formatMac(row.mac));
    } catch (const UsageError& e) {
        error = e.what();
    }
    return out;
}

// Prepares a table of one row: the old device's values from the backup under the new device's MAC.
// Nothing is sent here; Check and Apply do that.
bool CommissionModel::replaceDevice(const std::string& backupPath, std::string_view oldMac,
                                    std::string_view newMac) {
    if (refuseWhileRunning()) return false;
    MacAddress old{}, replacement{};
    std::string text;
    try {
        old = commission::parseMac("replace OLD_MAC", oldMac);
        replacement = commission::parseMac("replace NEW_MAC", newMac);
        text = commission::readPlanFile(backupPath, "replace");
        // Parsed just for its refusal: a bad MAC or backup is reported before loadPlanText()
        // replaces the table on show.
        commission::parsePlan(text, backupPath);
    } catch (const UsageError& e) {
        const std::lock_guard hold(shared_->lock);
        shared_->status = e.what();
        shared_->changed();
        return false;
    }
    if (old == replacement) {
        say("replace: the new device's MAC is the old one's");
        return false;
    }
    if (!loadPlanText(text, backupPath)) return false;
    {
        const std::lock_guard hold(shared_->lock);
        std::vector<Row> rows;
        for (Row& row : shared_->rows) {
            bool match = false;
            try {
                // Compared as parsed addresses, so a backup that spells the MAC differently still
                // matches. A cell that is no MAC can't be the old device.
                match = commission::parseMac("mac", row.cells[kMacColumn]) == old;
            } catch (const UsageError&) {
            }
            if (match) rows.push_back(std::move(row));
        }
        shared_->rows = std::move(rows);
        if (shared_->rows.empty()) {
            shared_->status = formatMac(old) + " has no row in '" + backupPath + "'";
            shared_->changed();
            return false;
        }
        Row& row = shared_->rows.front();
        row.cells[kMacColumn] = formatMac(replacement);
        row.line = 2;
        row.current.clear();
        if (const DiscoveredDevice* device = deviceOf(shared_->found, row.cells[kMacColumn]))
            row.current = currentText(device->record);
        recheck();
        shared_->changed();
    }
    // Set once the row is in place: it makes apply() choose Replace and startRun() pass the old
    // MAC on. openPlan() and fromDevices() clear it.
    absent_ = old;
    // The new plan exists only in the table so far; dirty_ makes the first run that writes save
    // it.
    dirty_ = true;
    // The replacement's plan is its own file, beside the backup, so that its before-file and
    // report do not mix with the backup's.
    const std::filesystem::path backup(backupPath);
    // From b.csv this makes b.replace-20270104-171502.csv in the same folder. The backup itself is
    // not written to.
    planPath_ =
        (backup.parent_path() / (backup.stem().string() + ".replace-" + stamp(options_.now()) + ".csv"))
            .string();
    say("replace " + formatMac(old) + " by " + formatMac(replacement) + " from " + backupPath +
        ": refused while " + formatMac(old) + " answers; Check, then Apply");
    return true;
}

CommissionProgress CommissionModel::progress() const {
    const std::lock_guard hold(shared_->lock);
    return shared_->progress;
}

std::string CommissionModel::statusText() const {
    const std::lock_guard hold(shared_->lock);
    return shared_->status;
}

std::uint64_t CommissionModel::revision() const {
    const std::lock_guard hold(shared_->lock);
    return shared_->revision;
}

std::string CommissionModel::lastReportPath() const {
    const std::lock_guard hold(shared_->lock);
    return shared_->reportPath;
}

bool CommissionModel::saveReport(const std::string& path, std::string& error) const {
    std::string text;
    {
        const std::lock_guard hold(shared_->lock);
        // `ended` is cleared when a run starts, so a report is refused during a run as well as
        // before the first. The results of a check can be saved too.
        if (!shared_->ended || shared_->outcomes.empty()) {
            error = "no run has ended yet: nothing to report";
            return false;
        }
        text = reportText(shared_->lastPlan, shared_->outcomes);
    }
    // The text is complete by now, so the slow write happens without the lock and does not hold up
    // a reader of the table.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text << std::flush;
    if (!file) {
        error = "cannot write the report '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace accesscfg
