// accesscfg-cli: finds and configures the access-control devices from a shell or a script.
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
    accesscfg::cli::installSignalHandlers();
    const int status =
        accesscfg::cli::runCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    std::cout.flush();
    std::cerr.flush();
    accesscfg::cli::runFinished();
    return status;
}
