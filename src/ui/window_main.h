#pragma once

namespace accesscfg {

// The Qt program: the window on the link, until it is closed; the exit status. --version prints
// the title and version, --quit-when-shown ends once the window is on the screen (start-up
// timing), --page NAME brings a page to the front (the screenshots in docs/).
int runWindow(int argc, char** argv);

}  // namespace accesscfg
