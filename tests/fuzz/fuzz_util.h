// Helpers of the fuzz targets. The targets run in the device sandbox, so
// device paths (/usr/data, /tmp) are private to each run.
#ifndef TESTS_FUZZ_FUZZ_UTIL_H
#define TESTS_FUZZ_FUZZ_UTIL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

// Writes data to path whole; aborts when it cannot (the run would test nothing).
inline void FuzzWriteFile(const std::string &path, const void *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(path.c_str());
        abort();
    }
}

// A file in a folder of this process's own under /tmp.
inline std::string FuzzTempPath(const char *name) {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/fuzz.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        dir = tmpl;
    }
    return dir + "/" + name;
}

// A target's own set-up before its first input, when it has one (every
// target's standard output is closed off first: the code's messages would
// drown the fuzzer's; FUZZ_VERBOSE=1 keeps them).
void FuzzSetUp() __attribute__((weak));

#endif
