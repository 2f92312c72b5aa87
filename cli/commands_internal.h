#pragma once

#include <functional>
#include <optional>
#include <ostream>

#include "cli.h"
#include "discovery.h"
#include "exchange.h"
#include "json.h"
#include "options.h"
#include "outcome.h"
#include "plan_run.h"
#include "report.h"
#include "row_writes.h"
#include "settings.h"
#include "trace.h"
#include "undo_file.h"

namespace accesscfg::cli {

// The output of one run: text on out, or with --json one document on out at the end; messages
// for the operator on err.
struct Output {
    std::ostream& out;
    std::ostream& err;
    bool json;
    Json doc = Json::object();
    // The signal that asks the run to stop (SIGINT, SIGTERM), or 0.
    std::function<int()> interrupted = [] { return 0; };
    // Whether a second signal asks it to abandon the exchanges in flight.
    std::function<bool()> interruptedAgain = [] { return false; };
    // --json: the document went out as the run went (apply), not as `doc` at the end; while open,
    // its rows array still waits for its end.
    bool documentWritten = false;
    bool documentOpen = false;

    // Writes and flushes; throws OutputError when the stream cannot take it.
    void write(std::string_view text);
};

// The discovery settings the command line gives (port, local port, wait, repeats).
DiscoveryOptions discoveryOptions(const Invocation& inv);

// The exit status of an interruption: 128 + the signal.
int interruptedStatus(int signal);

// A plan run as the command line gives it.
RunSettings runSettings(const Invocation& inv);
RunEnvironment runEnvironment(const Platform& platform, Output& output);

// Runs the plan's rows, printing each as it ends; with `undo`, what each device held before its
// writes goes there first. Gives the exit status.
int runPlanRows(const Invocation& inv, const Plan& plan, const Platform& platform, Tracer& tracer,
                Output& output, UndoFile* undo, const std::vector<MacAddress>& absent = {});

int runDiscover(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output);
int runApply(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output);
int runBackup(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output);
int runReplace(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output);

}  // namespace accesscfg::cli
