// accesscfg-bench: the figures of ./bench that time whole exchanges and processes. Each prints one
// line with the project's value, the baseline's value measured in the same run, and their ratio.
//
//   accesscfg-bench --sim PATH --echo PATH --app PATH --window PATH [FIGURE...]
//   FIGURE: exchange, timeout, startup, simulator (all four when none is named)

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "figures.h"

namespace {

constexpr const char* kUsage =
    "usage: accesscfg-bench --sim PATH --echo PATH --app PATH --window PATH "
    "[exchange|timeout|startup|simulator]...\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace accesscfg::bench;
    Programs programs;
    std::vector<std::string> figures;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* path = arg == "--sim"      ? &programs.sim
                            : arg == "--echo"   ? &programs.echo
                            : arg == "--app"    ? &programs.app
                            : arg == "--window" ? &programs.window
                                                : nullptr;
        if (path) {
            if (i + 1 == argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            *path = argv[++i];
        } else if (arg == "exchange" || arg == "timeout" || arg == "startup" || arg == "simulator") {
            figures.push_back(arg);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (figures.empty()) figures = {"exchange", "timeout", "startup", "simulator"};
    for (const std::string& figure : figures) {
        const bool missing = ((figure == "exchange" || figure == "simulator") && programs.sim.empty()) ||
                             (figure == "simulator" && programs.echo.empty()) ||
                             (figure == "startup" && (programs.app.empty() || programs.window.empty()));
        if (missing) {
            std::fprintf(stderr, "accesscfg-bench: %s needs more program paths\n%s", figure.c_str(), kUsage);
            return 2;
        }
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
