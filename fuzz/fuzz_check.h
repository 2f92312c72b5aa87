#pragma once

#include <cstdio>
#include <cstdlib>

// An invariant of a fuzz target. A broken one aborts, so libFuzzer saves the input as a crash and
// the replay test fails on it.
#define FUZZ_CHECK(...)                                                                              \
    do {                                                                                             \
        if (!(__VA_ARGS__)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #__VA_ARGS__); \
            std::abort();                                                                            \
        }                                                                                            \
    } while (0)
