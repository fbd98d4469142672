// Messages between the event client library and eventd. The socket is a
// SOCK_SEQPACKET Unix socket, so every message arrives whole or not at all:
// a Header, then for kSend and kDeliver exactly one orvan_event, for kRefused
// a reason text. Both ends run on one machine, so integers travel in host
// order and the event record in the machine's own layout.
#ifndef PLATFORM_HOST_EVENT_WIRE_H
#define PLATFORM_HOST_EVENT_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/event.h"

namespace eventwire {

constexpr const char *kDefaultSocket = "/var/run/orvan/event.sock";
// Tests and benchmarks point clients and the daemon at a private socket.
constexpr const char *kSocketEnv = "ORVAN_EVENT_SOCKET";

struct Header {
    uint32_t op;
    uint32_t flags;
    uint64_t seq;
};
static_assert(sizeof(Header) == 16, "wire header is 16 bytes");

enum Op : uint32_t {
    kSubscribe = 1,    // client: deliver every later event to me -> kSubscribed
    kSend = 2,         // client: Header + orvan_event -> kAccepted{seq} or kRefused
    kAck = 3,          // subscriber: my callback returned for event seq
    kSubscribed = 11,  // daemon
    kAccepted = 12,    // daemon: the event got sequence number seq
    kRefused = 13,     // daemon: Header + reason text (no NUL)
    kDone = 14,        // daemon: every subscriber has acknowledged event seq
    kDeliver = 15,     // daemon to subscriber: Header + orvan_event
};

// kSend: the sender wants a kDone once every subscriber's callback has
// returned; kDeliver: the subscriber is asked for a kAck.
constexpr uint32_t kFlagWait = 1;

constexpr size_t kEventMessage = sizeof(Header) + sizeof(orvan_event);
// Longest reason text of a kRefused.
constexpr size_t kReasonMax = 200;

// The socket path clients and the daemon use when not told otherwise.
const char *SocketPath();

// Connects a SOCK_SEQPACKET socket (close-on-exec) to path. -1 on failure,
// with errno set.
int Connect(const char *path);

// One whole message; no SIGPIPE, EINTR retried. False on failure.
bool SendMessage(int fd, uint32_t op, uint32_t flags, uint64_t seq, const void *payload,
                 size_t len);

}  // namespace eventwire

#endif
