// What the renderer's guard reads from anyone on the network before the UPnP
// stack sees it: request framing, the Host field and the CALLBACK and TIMEOUT
// values of a subscription. The first byte chooses the reader.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <vector>

#include "libs/render/guard_http.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

sockaddr_storage Local(int family) {
    sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    if (family == AF_INET) {
        auto *in = reinterpret_cast<sockaddr_in *>(&ss);
        in->sin_family = AF_INET;
        in->sin_port = htons(49152);
        inet_pton(AF_INET, "192.168.50.2", &in->sin_addr);
    } else {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(49152);
        inet_pton(AF_INET6, "fe80::c0ff:fea8:3202", &in6->sin6_addr);
    }
    return ss;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    namespace g = render::guard;
    switch (data[0] % 4) {
        case 0: {
            g::Head head;
            size_t total = 0;
            if (g::RequestFrame(text, &head, &total) == g::Frame::kComplete &&
                (total > text.size() || head.length > total)) {
                __builtin_trap();  // a request longer than what came
            }
            break;
        }
        case 1: {
            std::vector<g::Callback> out;
            if (g::ParseCallbacks(text, &out)) {
                for (const g::Callback &c : out) {
                    g::AddressText(c.addr);
                }
            }
            break;
        }
        case 2:
            g::HostIsLocal(text, Local(AF_INET));
            g::HostIsLocal(text, Local(AF_INET6));
            break;
        default:
            g::TimeoutSeconds(text);
            break;
    }
    return 0;
}
