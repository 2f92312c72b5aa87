#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_discovery.h"
#include "device_finder.h"
#include "plan_run.h"

namespace accesscfg {

namespace commission {
class CommissionRun;
class UndoFile;
}  // namespace commission

// The Commission window's table: one row per device, keyed by its MAC, with the plan's own
// columns in the order a backup writes them. An empty cell leaves that value as it is.
inline constexpr std::array<std::string_view, 13> kCommissionColumns{
    "mac",         "subnet",  "ip",          "port",           "mask",        "gateway",   "server_ip",
    "server_port", "address", "system_type", "module_address", "unlock_time", "delay_time"};
inline constexpr std::size_t kMacColumn = 0;
inline constexpr std::size_t kIpColumn = 2;

// What a run of the model is doing, or did last.
enum class CommissionRunKind {
    None,     // nothing ran yet
    Check,    // the dry run: discovery, then each row's current -> planned; nothing written
    Apply,    // the plan written, a before-file kept, a report kept beside the plan
    Undo,     // the last run's before-file applied (Apply on that plan)
    Replace,  // one backup row keyed to a new device, refused while the old one answers
};

// One table row as the window shows it: copied out under the model's lock, so a timer can read
// it while the run's threads fill the outcomes in.
struct CommissionRowView {
    int line = 0;  // the row's line in its plan file (header on line 1), for the reasons
    std::array<std::string, kCommissionColumns.size()> cells;
    // Why each cell is refused ("plan.csv line 3, column ip: ..."), "" when it is fine; a clash of
    // two rows' IPs is named on both rows' ip cells, a MAC planned twice on both mac cells.
    std::array<std::string, kCommissionColumns.size()> problems;
    // The device's current network values where a discovery or a check showed them
    // ("ip=192.168.14.3 mask=255.255.255.0 ..."), else "".
    std::string current;
    // The last run's word for this row: "" (not run yet), "waiting", "running", then the engine's
    // outcome name ("done", "not-attempted", "device-error", "mismatch", "unknown", "partial"),
    // or "planned" for a row a check would write.
    std::string outcome;
    // The outcome's reason as the command line prints it; for a check the "current -> planned"
    // text and its warnings (clashes named).
    std::string reason;
    std::vector<std::string> written;   // settings the device answered OK to
    std::vector<std::string> verified;  // ... and read back equal
    bool bad() const {
        for (const std::string& problem : problems)
            if (!problem.empty()) return true;
        return false;
    }
};

// Rows ended out of the rows of the run, for the progress bar.
struct CommissionProgress {
    CommissionRunKind kind = CommissionRunKind::None;
    bool running = false;
    std::size_t ended = 0;
    std::size_t total = 0;
};

// The Commission window's behaviour, without a toolkit, for the Qt and the Win32 window alike:
// the table of rows and the check of every cell, the plan file, the dry run, the run on threads
// of its own with a before-file and a report, undo, and replacing a device from a backup.
//
// Threads: every call comes from the window's thread. Check and Apply run on a CommissionRun's
// threads and never block the caller; the window looks at the model from a timer (rows(),
// progress(), statusText(), running()), and redraws only when revision() moved.
//
// Files: a run needs a plan file for its before-file and its report to sit beside. A plan opened
// or saved has one; a table made from the device list gets one at its first Apply, saved into
// the model's default folder as "devices-YYYYmmdd-HHMMSS.csv" (statusText() says where).
class CommissionModel {
  public:
    struct Options {
        commission::RunSettings settings;        // discovery port, waits, retries, jobs, card
        commission::RunEnvironment environment;  // the cards, raw sending; tests replace it
        std::string defaultFolder = ".";         // where a plan from the device list is saved
        std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
    };

    CommissionModel();
    explicit CommissionModel(Options options);
    ~CommissionModel();  // stops a run (as a second Stop does) and waits for it
    CommissionModel(const CommissionModel&) = delete;
    CommissionModel& operator=(const CommissionModel&) = delete;

    // --- Where the rows come from. None of these is taken while a run goes (false, statusText()).

    // The devices found become the rows, in the result's order (by MAC), their network values
    // filled in from each device's record; the other columns empty. The plan file is forgotten.
    bool fromDevices(const DiscoveryResult& found);
    // Keeps what a discovery found without touching the rows: the current values shown, the IPs
    // that a plan's new IPs must not clash with, and the devices a replacement is chosen from.
    void setDevicesFound(const DiscoveryResult& found);
    // The devices of the last discovery given, as the device list shows them.
    std::vector<DeviceRow> devicesFound() const;

    // Reads a plan (or backup, or before-file) with the engine's reader. A file the engine refuses
    // whole (unreadable, too large, no header, an unknown column) leaves no rows and refusal()
    // holds the engine's text; a file whose cells are bad is loaded with each bad cell marked and
    // refusal() holding the one refusal naming every bad cell. False in both cases.
    bool openPlan(const std::string& path);
    // Writes the table as a plan `accesscfg-cli apply` takes (bad cells as they stand) and makes
    // `path` the plan file. False and `error` when it cannot be written.
    bool savePlan(const std::string& path, std::string& error);
    const std::string& planPath() const { return planPath_; }

    // --- Editing. Every change re-checks the whole table (cells, MACs planned twice, IP clashes).

    std::size_t rowCount() const;
    // A copy of every row (or one), under the lock.
    std::vector<CommissionRowView> rows() const;
    CommissionRowView row(std::size_t index) const;
    // False while a run goes or when out of range.
    bool setCell(std::size_t row, std::size_t column, std::string text);
    bool addRow(std::string mac = {});
    bool removeRow(std::size_t row);

    // Every bad cell, as the engine's refusal names them ("plan.csv: refused, nothing sent; 2
    // problems\n  plan.csv line 3, column ip: ..."); "" when every cell is fine.
    std::string refusal() const;
    // The engine's notes on the file read (ignored columns).
    const std::vector<std::string>& notes() const { return notes_; }
    // Rows, none bad, no run going.
    bool canRun() const;

    // --- Runs. Each returns false (and says why in statusText()) when it cannot start.

    // The dry run: discovery, then each row's outcome "planned" / "not-attempted" with the
    // engine's current -> planned text and warnings. Nothing is written, no file made.
    bool check();
    // The plan run. Before it starts an edited table is saved to the plan file (made in the
    // default folder when there is none; an unedited file is run as it stands); the before-file
    // PLAN.before-YYYYmmdd-HHMMSS.csv takes what each device held before its writes, and after the last row
    // the report PLAN.report-YYYYmmdd-HHMMSS.csv is written beside the plan.
    bool apply();
    // As SIGINT does for the command line: the rows in flight finish, the rest end
    // "not-attempted: interrupted". A second call abandons the exchanges in flight.
    void stop();
    bool running() const;
    // Waits for the run's end (tests, and the window's close after the user said yes).
    void wait();

    // "Undo last run": the last Apply's before-file becomes the table (as openPlan does) and its
    // Check starts; Apply then applies it. False when no run of this model left a before-file.
    bool undoLastRun();
    std::string lastBeforePath() const;

    // "Replace device": the backup's row of `oldMac` keyed to `newMac` becomes the only row (its
    // values as the backup holds them) and the next check/apply refuse while `oldMac` answers
    // the discovery (two devices would hold one IP). The row is sent by MAC where the card
    // allows and verified as every row is. False (statusText(), refusal()) when the backup is
    // refused or has no row for `oldMac`.
    bool replaceDevice(const std::string& backupPath, std::string_view oldMac, std::string_view newMac);
    // The MACs a backup holds rows for, for the window's choice; empty and `error` when refused.
    static std::vector<std::string> backupMacs(const std::string& backupPath, std::string& error);

    // --- What the window shows.

    CommissionProgress progress() const;
    // One line for the status bar: what the last action did or why it could not, the run's end
    // ("200 rows: 198 done, 2 not-attempted"), or where the plan, before-file and report went.
    std::string statusText() const;
    // Moves on every change a window would show; a timer redraws only when it moved.
    std::uint64_t revision() const;

    // The report of the last run as CSV (mac, outcome, reason, written, verified: one row per
    // plan row), written to `path`. False and `error` when there is no ended run or no file.
    bool saveReport(const std::string& path, std::string& error) const;
    // The report kept beside the plan after the last Apply, "" before.
    std::string lastReportPath() const;

  private:
    struct Row;
    struct Shared;

    bool startRun(CommissionRunKind kind);
    bool refuseBadCells(bool dryRun);  // under the lock
    bool savePlanForRun();
    void markRowsWaiting(CommissionRunKind kind, std::size_t planned);  // under the lock
    // Starts the run, its callbacks filling the rows under the lock.
    void launch(commission::Plan plan, commission::RunSettings settings, bool dryRun,
                const std::string& reportPath);
    bool refuseWhileRunning();
    void recheck();  // under the lock
    void say(std::string text);
    std::string planText() const;
    bool loadPlanText(const std::string& text, const std::string& path);
    static std::vector<Row> readRows(std::string_view text, bool& haveHeader, bool& headerBad);

    Options options_;
    std::string planPath_;
    std::string lastBeforePath_;
    std::string undoPlan_;  // the before-file undoLastRun opened
    std::vector<std::string> notes_;
    bool dirty_ = false;                // edited since the plan file was read or written
    std::optional<MacAddress> absent_;  // the device being replaced
    std::shared_ptr<Shared> shared_;    // rows, outcomes, status: filled by the run's threads
    std::unique_ptr<commission::UndoFile> undo_;
    std::unique_ptr<commission::CommissionRun> run_;  // last: stopped before the rest goes
};

}  // namespace accesscfg
