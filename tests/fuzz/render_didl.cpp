// DIDL-Lite metadata of SetAVTransportURI, as any control point may send it:
// the provider look-up.
#include "libs/render/render_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    render::ProviderOf(text.c_str());
    return 0;
}
