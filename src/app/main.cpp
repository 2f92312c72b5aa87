#include "window_main.h"

int main(int argc, char** argv) {
    return accesscfg::runWindow(argc, argv);
}
