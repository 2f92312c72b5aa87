// accesscfg-bench: the figures of ./bench that time whole exchanges and processes. Each prints one
// line with the project's value, the baseline's value measured in the same run, and their ratio.
//
//   accesscfg-bench --sim PATH --echo PATH --app PATH --window PATH [FIGURE...]
//   FIGURE: exchange, timeout, startup, simulator (all four when none is named)

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "figures.h"

int main(int argc, char** argv) {
    using namespace accesscfg::bench;
    Programs programs;
    std::vector<std::string> figures;
    CLI::App app{"The figures of ./bench that time whole exchanges and processes.", "accesscfg-bench"};
    app.add_option("--sim", programs.sim, "accesscfg-sim (exchange, simulator)");
    app.add_option("--echo", programs.echo, "accesscfg-bench-echo (simulator)");
    app.add_option("--app", programs.app, "accesscfg (startup)");
    app.add_option("--window", programs.window, "accesscfg-bench-window (startup)");
    app.add_option("figure", figures, "exchange, timeout, startup, simulator (all four when none is named)")
        ->check(CLI::IsMember({"exchange", "timeout", "startup", "simulator"}));
    try {
        app.parse(argc, argv);
        if (figures.empty()) figures = {"exchange", "timeout", "startup", "simulator"};
        for (const std::string& figure : figures) {
            const bool missing = ((figure == "exchange" || figure == "simulator") && programs.sim.empty()) ||
                                 (figure == "simulator" && programs.echo.empty()) ||
                                 (figure == "startup" && (programs.app.empty() || programs.window.empty()));
            if (missing) throw CLI::ValidationError(figure, "needs more program paths");
        }
    } catch (const CLI::ParseError& e) {
        // Usage errors exit with 2, as before; --help prints the help and exits with 0.
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }

    GoalTally goals;
    for (const std::string& figure : figures) {
        try {
            if (figure == "exchange") exchangeFigure(programs, goals);
            if (figure == "timeout") timeoutFigure(goals);
            if (figure == "startup") startupFigure(programs, goals);
            if (figure == "simulator") simulatorFigure(programs, goals);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "accesscfg-bench: %s: %s\n", figure.c_str(), e.what());
            return 1;
        }
    }
    std::printf("goals      %d met, %d missed\n", goals.met, goals.missed);
    return 0;
}
