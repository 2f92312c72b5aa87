// accesscfg-cli: finds and configures the access-control devices from a shell or a script.
#include <string>
#include <vector>

#include "cli.h"
#include "console_output.h"

int main(int argc, char** argv) {
    accesscfg::cli::installSignalHandlers();
    accesscfg::ConsoleOutput out(accesscfg::StandardStream::Output);
    accesscfg::ConsoleOutput err(accesscfg::StandardStream::Error);
    const int status =
        accesscfg::cli::runCli(std::vector<std::string>(argv + 1, argv + argc), out.stream(), err.stream());
    out.stream().flush();
    err.stream().flush();
    accesscfg::cli::runFinished();
    return status;
}
