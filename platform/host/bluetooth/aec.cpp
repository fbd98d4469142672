// The host's echo canceller for the hands-free service. A PC has no speaker
// feeding back into a microphone, so the near end passes through as it is;
// the block size is what callers rely on: 10 ms of 16-bit samples.
#include <string.h>

#include <mutex>

#include "platform/bluetooth.h"

namespace {
std::mutex g_mu;
int g_block = 0;  // bytes; 0 until initialised
bool g_enabled = false;
}  // namespace

extern "C" {

int kestrel_apm_init(int rate, int channels) {
    if (rate < 8000 || rate > 48000 || rate % 100 != 0 || channels < 1 || channels > 2)
        return -1;
    std::lock_guard<std::mutex> l(g_mu);
    g_block = rate / 100 * channels * 2;
    return 0;
}

void kestrel_apm_destroy(void) {
    std::lock_guard<std::mutex> l(g_mu);
    g_block = 0;
    g_enabled = false;
}

int webrtc_aec_enable(int enable) {
    std::lock_guard<std::mutex> l(g_mu);
    if (g_block == 0)
        return -1;
    g_enabled = enable != 0;
    return 0;
}

int webrtc_aec_get_buffer_length(void) {
    std::lock_guard<std::mutex> l(g_mu);
    return g_block;
}

int webrtc_aec_calculate(const char *far_end, const char *near_end, char *out, int len) {
    std::lock_guard<std::mutex> l(g_mu);
    if (g_block == 0 || len != g_block || !far_end || !near_end || !out)
        return -1;
    memmove(out, near_end, static_cast<size_t>(len));
    return 0;
}

}  // extern "C"
