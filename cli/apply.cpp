#include <mutex>

#include "commands_internal.h"
#include "plan_run.h"
#include "progress.h"
#include "report.h"
#include "undo_file.h"

namespace accesscfg::cli {

namespace {

// apply's view of a run: the progress line on stderr, each row printed as it ends, and what each
// device held before its writes appended to the before-file.
class ApplyObserver : public RunObserver {
  public:
    ApplyObserver(const Invocation& inv, const Plan& plan, Output& output, Tracer& tracer,
                  const Platform& platform, RowPrinter& printer, UndoFile* undo)
        : inv_(inv),
          plan_(plan),
          output_(output),
          tracer_(tracer),
          printer_(printer),
          progress_(output.err, tracer.lock(), platform.errIsTerminal(), plan.rows.size()) {
        if (undo) before = [undo](std::size_t, const HeldValues& held) { undo->append(held); };
    }

    void rowStarted(std::size_t) override { progress_.started(); }
    void rowWaiting(std::size_t) override { progress_.backToWaiting(); }
    void rowEnded(std::size_t i, const RowResult& result) override {
        progress_.ended(result.result.outcome == Outcome::Done || result.planned);
        // One lock for stdout and stderr: the progress line goes before the row takes its place.
        const std::lock_guard screen(tracer_.lock());
        progress_.clear();
        try {
            printer_.row(plan_.rows[i], result);
        } catch (const OutputError&) {
            // Nowhere left to write: the printer says so, and the rows left stop.
        }
    }
    void tick() override { showProgress(); }
    std::string halted() override { return printer_.broken() ? printer_.error() : std::string(); }
    void warning(const std::string& text) override {
        const std::lock_guard hold(tracer_.lock());
        output_.err << "accesscfg-cli: warning: " << text << '\n' << std::flush;
    }
    void showProgress(bool last = false) {
        if (!inv_.quiet) progress_.show(last);
    }

  private:
    const Invocation& inv_;
    const Plan& plan_;
    Output& output_;
    Tracer& tracer_;
    RowPrinter& printer_;
    Progress progress_;
};

// One row at a time with a fixed local port: two sockets cannot share it.
int jobsFor(const Invocation& inv, Output& output) {
    if (inv.localPort == 0 || inv.jobs == 1) return inv.jobs;
    output.err << "note: --local-port " << inv.localPort << " is one socket: rows run one at a time\n";
    return 1;
}

}  // namespace

RunSettings runSettings(const Invocation& inv) {
    RunSettings settings;
    settings.planName = inv.planPath;
    settings.interfaceName = inv.interfaceName;
    settings.discovery = discoveryOptions(inv);
    settings.wait = inv.wait;
    settings.retries = inv.retries;
    settings.localPort = inv.localPort;
    settings.dryRun = inv.dryRun;
    settings.watch = inv.watch;
    settings.jobs = inv.jobs;
    return settings;
}

RunEnvironment runEnvironment(const Platform& platform, Output& output) {
    RunEnvironment environment;
    environment.interfaces = platform.interfaces;
    environment.rawSender = platform.rawSender;
    environment.neighbourPermission = platform.neighbourPermission;
    environment.stop = [&output] { return output.interrupted() != 0; };
    environment.abandon = output.interruptedAgain;
    return environment;
}

int runPlanRows(const Invocation& inv, const Plan& plan, const Platform& platform, Tracer& tracer,
                Output& output, UndoFile* undo, const std::vector<MacAddress>& absent) {
    RunSettings settings = runSettings(inv);
    settings.absent = absent;
    const RunEnvironment environment = runEnvironment(platform, output);
    const std::vector<NetInterface> cards = planCards(plan, settings, environment);
    RowPrinter printer({inv.planPath, inv.dryRun, inv.json, inv.jsonLines, inv.reportPath},
                       [&output](std::string_view text) { output.write(text); });
    if (inv.json) output.documentWritten = output.documentOpen = true;
    ApplyObserver observer(inv, plan, output, tracer, platform, printer, undo);
    settings.jobs = jobsFor(inv, output);
    const bool allDone = runPlan(plan, settings, environment, cards, tracer, observer);
    observer.showProgress(true);
    const auto finish = [&](const std::string& result) {
        printer.finish(result);
        output.documentOpen = false;
    };
    if (printer.broken()) {
        finish("output error");
        throw OutputError(printer.error());
    }
    if (const int signal = output.interrupted()) {
        finish("interrupted");
        return interruptedStatus(signal);
    }
    finish(allDone ? "ok" : "incomplete");
    return allDone ? kExitDone : kExitDeviceError;
}

int runApply(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output) {
    const Plan plan = parsePlan(readPlanFile(inv.planPath, "apply"), inv.planPath);
    for (const std::string& note : plan.notes) output.err << "note: " << note << '\n';
    std::optional<UndoFile> undo;
    if (!inv.dryRun && !inv.noBackup) undo.emplace(beforeFilePath(inv.planPath));
    const int status = runPlanRows(inv, plan, platform, tracer, output, undo ? &*undo : nullptr);
    if (undo && undo->rows() > 0)
        output.err << "note: what " << undo->rows() << (undo->rows() == 1 ? " device" : " devices")
                   << " held before is in " << undo->path() << "; apply it to undo the run\n";
    return status;
}

}  // namespace accesscfg::cli
