// accesscfg-sim: an access-control device played over UDP, for tests, demos and training.
#include <iostream>
#include <string_view>
#include <vector>

#include "accesscfg_version.h"
#include "options.h"
#include "serve.h"

// Bad options are reported before the action is looked at, so --help beside an invalid option
// still ends with status 2. The dereference of parsed.options relies on that early return. Help
// and version return before serve is called; otherwise its result is the exit status.
int main(int argc, char** argv) {
    using accesscfg::sim::SimOptions;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = accesscfg::sim::parseOptions(args);
    if (!parsed.options) {
        std::cerr << "accesscfg-sim: " << parsed.error << "\nTry 'accesscfg-sim --help'.\n";
        return 2;
    }
    const SimOptions& options = *parsed.options;
    if (options.action == SimOptions::Action::Help) {
        std::cout << accesscfg::sim::kUsage;
        return 0;
    }
    if (options.action == SimOptions::Action::Version) {
        std::cout << "accesscfg-sim " << accesscfg::kVersion << '\n';
        return 0;
    }
    return accesscfg::sim::serve(options);
}
