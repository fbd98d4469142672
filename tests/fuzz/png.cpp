// The picture loader on any file, into buffers of a few sizes.
#include <memory>

#include "jukebox/lcd.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const size_t kCaps[] = {0, 1, 48 * 48, 64 * 64, 800 * 480};
    size_t cap = kCaps[data[0] % (sizeof kCaps / sizeof kCaps[0])];
    std::string path = FuzzTempPath("in.png");
    FuzzWriteFile(path, data + 1, size - 1);
    // Exactly cap pixels, so a write past them is seen.
    std::unique_ptr<unsigned short[]> buf(new unsigned short[cap]);
    LoadPng(buf.get(), path.c_str(), cap);
    return 0;
}
