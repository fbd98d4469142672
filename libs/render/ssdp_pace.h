// The pace of the renderer's repeated SSDP announcement. The stack repeats
// its alive announcement at half the max-age less 30 s, which is every 3 s
// for the max-age of 66 the device announces, and has no call to change or
// stop that; its search answers take their max-age from the same call, so
// the call cannot be left out either. The renderer therefore stands in the
// stack's send path: of the alive NOTIFYs to an SSDP multicast group, one
// round passes per kRepeatSeconds and the repeats between are dropped as if
// sent. Every other datagram of the process goes out untouched (search
// answers, byebye, other protocols).
// The pace state has a lock of its own; senders of any thread may call.
#ifndef LIBS_RENDER_SSDP_PACE_H
#define LIBS_RENDER_SSDP_PACE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

namespace render {
namespace ssdp_pace {

// Time between two rounds of alive NOTIFYs: two chances within a max-age.
constexpr int kRepeatSeconds = 30;

// The next round of alive NOTIFYs goes out at once (a new advertisement of
// the device, after a start or an address change).
void Restart();

// Whether a datagram of len bytes to dest goes out at now_ms (a monotonic
// clock); a round that began before counts its later NOTIFYs in.
bool Pass(const void *buf, size_t len, const sockaddr *dest, socklen_t dest_len, int64_t now_ms);

}  // namespace ssdp_pace
}  // namespace render

#endif
