#pragma once
// A property that does not hold is a finding: print it and abort, so
// libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                  \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::fprintf(stderr, "property broken: %s (%s)\n", what, #cond);    \
            std::abort();                                                       \
        }                                                                       \
    } while (0)
