#include "plan_run.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "lanes.h"
#include "udp_socket.h"
#include "values.h"

namespace accesscfg::commission {

namespace {

// The rows of one run on their workers: each row's line printed as it ends, its outcome counted.
class PlanRun {
  public:
    PlanRun(const Plan& plan, const RowContext& context, RunObserver& observer)
        : plan_(plan),
          context_(context),
          observer_(observer),
          ended_(plan.rows.size(), false),
          waitingFor_(plan.rows.size()) {}

    // Runs the rows given (indexes into the plan), `jobs` at a time, on what `sighted` shows.
    void run(const std::vector<std::size_t>& rows, const Sighted& sighted, int jobs) {
        std::vector<std::vector<std::string>> keys;
        for (const std::size_t i : rows) keys.push_back(laneKeys(plan_.rows[i], i, sighted));
        std::vector<std::vector<std::size_t>> lanes = laneRows(keys);
        for (auto& lane : lanes)
            for (std::size_t& k : lane) k = rows[k];
        runLanes(
            lanes, jobs, [&](std::size_t i) { runOne(i, sighted); }, [&] { observer_.tick(); },
            std::chrono::milliseconds(250));
    }

    // Ends a row without sending anything for it.
    void end(std::size_t i, const RowResult& result) {
        observer_.rowStarted(i);
        finish(i, result);
    }

    bool ended(std::size_t i) const { return ended_[i]; }
    // Why the row went back to waiting in its last round, if it did.
    std::string waitingFor(std::size_t i) {
        const std::lock_guard hold(printLock_);
        return waitingFor_[i];
    }
    bool allDone() const { return allDone_; }
    bool broken() {
        const std::lock_guard hold(printLock_);
        return !observer_.halted().empty();
    }

  private:
    void runOne(std::size_t i, const Sighted& sighted) {
        const PlanRow& row = plan_.rows[i];
        observer_.rowStarted(i);
        std::string stopped;
        {
            const std::lock_guard hold(printLock_);
            if (const std::string why = observer_.halted(); !why.empty()) stopped = "stopped: " + why;
        }
        RowResult result;
        try {
            result = stopped.empty() ? runRow(i, plan_, sighted, context_) : notAttempted(row, stopped);
        } catch (const std::exception& e) {
            // Whatever was sent may have been carried out.
            result = notAttempted(row, std::string("stopped by an error: ") + e.what());
            result.result.outcome = Outcome::Unknown;
        }
        if (context_.settings.watch && result.passing && !context_.stop()) {
            // A later round tries it again; if none does, the reason stays for the last word.
            observer_.rowWaiting(i);
            const std::lock_guard hold(printLock_);
            waitingFor_[i] = result.result.reason;
            return;
        }
        finish(i, result);
    }

    void finish(std::size_t i, const RowResult& result) {
        const bool done = result.result.outcome == Outcome::Done || result.planned;
        const std::lock_guard hold(printLock_);
        ended_[i] = true;
        if (!done) allDone_ = false;
        observer_.rowEnded(i, result);
    }

    const Plan& plan_;
    const RowContext& context_;
    RunObserver& observer_;
    std::mutex printLock_;
    std::vector<bool> ended_;              // under printLock_
    std::vector<std::string> waitingFor_;  // under printLock_
    std::atomic<bool> allDone_{true};
};

// A row whose device's reply was dropped by this PC, or came from a source past its bound of
// MACs, reads "not found": say why.
void warnDropped(const DiscoveryResult& found, RunObserver& observer) {
    if (std::string dropped = droppedRepliesText(found); !dropped.empty()) observer.warning(dropped);
    for (const FloodingSource& source : found.flooding) observer.warning(floodingText(source));
}

// With no card to discover on, a round still takes its time, not a busy loop.
void pause(std::chrono::milliseconds wait, const std::function<bool()>& stop) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end && !stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// --watch: discovery again and again; each row runs once its device answers and can be reached
// safely, the others wait for the next round. Ends when every row has ended, or when stopped.
// The cards are listed again each round: one may come up (or go) while the run waits.
void watchPlan(const Plan& plan, const RowContext& context, const RunEnvironment& environment, PlanRun& run,
               RunObserver& observer) {
    DiscoveryOptions options = context.settings.discovery;
    options.watchWire = true;  // sending by MAC goes to the Ethernet address the replies came from
    options.stop = context.stop;
    DiscoveryResult found;
    std::optional<Sighted> sighted;
    std::vector<int> conflictRounds(plan.rows.size(), 0);
    bool firstRound = true;
    const auto left = [&] {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < plan.rows.size(); ++i)
            if (!run.ended(i)) rows.push_back(i);
        return rows;
    };
    for (std::vector<std::size_t> rows = left(); !rows.empty() && !context.stop() && !run.broken();
         rows = left()) {
        std::vector<NetInterface> cards;
        try {
            cards = selectInterfaces(environment.interfaces(), context.settings.interfaceName);
        } catch (const UsageError&) {
            // The card named is gone for now: this round finds nothing.
        }
        found = discover(cards, options, context.tracer);
        warnDropped(found, observer);
        if (!found.anySocket) pause(context.settings.wait, context.stop);
        if (firstRound) {
            refusePresent(found, context.settings);
            refuseClashes(plan, found, context.settings);
        }
        firstRound = false;
        sighted.emplace(plan, found, environment.rawSender, environment.neighbourPermission());
        std::vector<std::size_t> ready;
        for (const std::size_t i : rows) {
            const Reach& reach = sighted->reaches[i];
            if (sighted->devices[i] && reach.kind == Reach::Kind::Refused &&
                (reach.lasting == Reach::Lasting::Always ||
                 (reach.lasting == Reach::Lasting::SeenTwice && ++conflictRounds[i] >= 2))) {
                run.end(i, notAttempted(plan.rows[i], reach.reason, sighted->devices[i]));
                continue;
            }
            const bool refused =
                std::any_of(found.refused.begin(), found.refused.end(),
                            [&](const RefusedReply& r) { return r.mac == plan.rows[i].mac; });
            if (refused ||
                (sighted->devices[i] && !endWithoutSending(plan.rows[i], i, *sighted, context.settings)))
                ready.push_back(i);
        }
        if (!context.stop()) run.run(ready, *sighted, context.settings.jobs);
    }
    if (!sighted) sighted.emplace(plan, found, environment.rawSender, environment.neighbourPermission());
    for (const std::size_t i : left()) {
        const auto waiting = endWithoutSending(plan.rows[i], i, *sighted, context.settings);
        std::string why = waiting ? waiting->result.reason : run.waitingFor(i);
        RowResult out = notAttempted(plan.rows[i], "interrupted");
        if (!why.empty()) out.result.reason += " while waiting: " + why;
        run.end(i, out);
    }
}

}  // namespace

void refusePresent(const DiscoveryResult& found, const RunSettings& settings) {
    for (const MacAddress& mac : settings.absent)
        for (const DiscoveredDevice& device : found.devices)
            if (device.mac == mac)
                throw UsageError(formatMac(mac) + " still answers on the network (" +
                                 formatEndpoint(device.source) + " on " + device.interface.name +
                                 "): its replacement would hold its IP too; nothing was written");
}

void refuseClashes(const Plan& plan, const DiscoveryResult& found, const RunSettings& settings) {
    if (settings.dryRun) return;
    const std::vector<std::string> clashes = planClashes(plan, heldAddresses(found));
    if (clashes.empty()) return;
    std::string text;
    for (const std::string& clash : clashes) text += "\n  " + clash;
    throw UsageError("apply: " + settings.planName +
                     ": the plan's new IPs clash, nothing was written:" + text);
}

std::vector<NetInterface> planCards(const Plan& plan, const RunSettings& settings,
                                    const RunEnvironment& environment) {
    // Two rows giving one IP clash whatever the network holds.
    refuseClashes(plan, DiscoveryResult{}, settings);
    return selectInterfaces(environment.interfaces(), settings.interfaceName);
}

bool runPlan(const Plan& plan, const RunSettings& settings, const RunEnvironment& environment,
             const std::vector<NetInterface>& cards, Tracer& tracer, RunObserver& observer) {
    const RowContext context{settings, tracer, environment.stop, environment.abandon, observer.before};
    PlanRun run(plan, context, observer);
    if (settings.watch) {
        watchPlan(plan, context, environment, run, observer);
    } else {
        // The whole wait, even once every planned MAC has answered: a second device on the same IP,
        // or with the same MAC, may answer later, and its row must not be written.
        DiscoveryOptions options = settings.discovery;
        options.watchWire = true;
        options.stop = context.stop;
        const DiscoveryResult discovered = discover(cards, options, tracer);
        warnDropped(discovered, observer);
        if (!cards.empty() && !discovered.anySocket)
            throw SocketError(EADDRNOTAVAIL, "no interface could open its socket");
        refusePresent(discovered, settings);
        refuseClashes(plan, discovered, settings);
        std::vector<std::size_t> rows(plan.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
        run.run(rows, Sighted(plan, discovered, environment.rawSender, environment.neighbourPermission()),
                settings.jobs);
    }
    return run.allDone();
}

}  // namespace accesscfg::commission
