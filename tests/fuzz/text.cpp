// Character-set conversions and the UTF-8 test on any bytes, as file names,
// tags and network names bring them.
#include <string.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "jukebox/common.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    size_t outlen = in.ConsumeIntegralInRange<size_t>(0, 600);
    std::string text = in.ConsumeRemainingBytesAsString();
    // Output buffers of exactly the given size, so a write past them is seen.
    std::unique_ptr<char[]> out(new char[outlen]);
    utf2gbk(text.data(), text.size(), out.get(), outlen);
    gbk2utf(text.data(), text.size(), out.get(), outlen);
    ws2utf(text.data(), text.size() / 4 * 4, out.get(), outlen);
    char seq[6];
    for (size_t i = 0; i + 4 <= text.size() && i < 64; i += 4) {
        unsigned int cp;
        memcpy(&cp, text.data() + i, 4);
        UnicodetoUTF8(cp & 0x7FFFFFFF, seq);
    }
    std::string cstr = text.c_str();  // up to the first NUL, as the callers hold it
    is_utf8(cstr.c_str());
    std::vector<char> trim(cstr.begin(), cstr.end());
    trim.push_back('\0');
    StrRTrim(trim.data());
    return 0;
}
