// What the fuzz targets share: a failed check aborts with a message, which libFuzzer and the
// replay both report as a crash along with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QM_FUZZ_CHECK(cond, ...)                                                                 \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            std::fprintf(stderr, "Fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            std::fprintf(stderr, __VA_ARGS__);                                                   \
            std::fprintf(stderr, "\n");                                                          \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)
