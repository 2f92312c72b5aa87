#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "discovery.h"
#include "plan.h"
#include "raw_frames.h"
#include "row_runner.h"
#include "trace.h"

namespace accesscfg::commission {

// What a run tells whoever follows it. Rows start and end on worker threads; rowEnded is called
// for one row at a time.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void rowStarted(std::size_t /*row*/) {}
    // With watch: the row ran, sent nothing, and waits for a later round.
    virtual void rowWaiting(std::size_t /*row*/) {}
    virtual void rowEnded(std::size_t row, const RowResult& result) = 0;
    // About every 250 ms on the thread that runs the plan, and once after the last row.
    virtual void tick() {}
    // Why rows not yet begun must not begin (the report can no longer be written), or "".
    virtual std::string halted() { return {}; }
    // Replies this PC dropped, or a source that flooded the discovery: a "not found" may be wrong.
    virtual void warning(const std::string& /*text*/) {}
    // Set to have each row's device read before it is written; see RowContext::before.
    std::function<void(std::size_t row, const HeldValues&)> before;
};

// What the run takes from the machine besides its sockets; tests replace it.
struct RunEnvironment {
    std::function<std::vector<NetInterface>()> interfaces = systemInterfaces;
    std::function<RawSenderOrWhy(const std::string& card)> rawSender = openRawSender;
    // Whether the neighbour table may be changed, to pin a shared IP's entry to one device.
    std::function<neighbours::Permission()> neighbourPermission = neighbours::permission;
    std::function<bool()> stop = [] { return false; };     // rows in flight finish, the rest do not begin
    std::function<bool()> abandon = [] { return false; };  // the exchanges in flight end at once
};

// The checks before anything is sent, not even a discovery: rows giving one new IP (UsageError),
// and the cards to discover on (every one that is up and can broadcast, or the one named).
std::vector<NetInterface> planCards(const Plan& plan, const RunSettings& settings,
                                    const RunEnvironment& environment);

// Runs a plan on `cards`: discovery (once for its whole wait, or round after round with watch), the clash
// check, then every row on its lane. Every row ends in the observer exactly once, whatever stops
// the run. True when every row is done (or, in a dry run, would be written). Throws UsageError when
// the plan's new IPs clash (nothing written), SocketError when no card could open its socket.
bool runPlan(const Plan& plan, const RunSettings& settings, const RunEnvironment& environment,
             const std::vector<NetInterface>& cards, Tracer& tracer, RunObserver& observer);

// A plan whose new IPs clash would leave two devices on one IP: refused whole before anything is
// written, every clash named. A dry run shows them as warnings on its rows instead.
void refuseClashes(const Plan& plan, const DiscoveryResult& found, const RunSettings& settings);

// A device of RunSettings::absent answering the discovery stops the run: UsageError.
void refusePresent(const DiscoveryResult& found, const RunSettings& settings);

}  // namespace accesscfg::commission
