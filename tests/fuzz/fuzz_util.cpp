#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (getenv("FUZZ_VERBOSE") == nullptr && freopen("/dev/null", "w", stdout) == nullptr) {
        perror("stdout");
    }
    if (FuzzSetUp) {
        FuzzSetUp();
    }
    return 0;
}
