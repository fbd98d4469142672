// Calls of the event client library that only the host's own tools use.
#ifndef PLATFORM_HOST_EVENT_EVENT_PRIVATE_H
#define PLATFORM_HOST_EVENT_EVENT_PRIVATE_H

#include <stddef.h>

#include "platform/event.h"

namespace eventclient {

enum SendResult {
    kSent = 0,         // accepted (and, when waiting, handled by every subscriber)
    kRefused = 1,      // the service refused the record; reason says why
    kUnreachable = 2,  // no service, or it broke off
    kTimedOut = 3,     // accepted, but not every callback returned in time
};

// Sends ev over a connection of its own. With wait, returns only once every
// subscriber present when the service accepted ev has returned from its
// callback for it (a subscriber that goes away meanwhile is not waited for),
// or after timeout_ms (negative: no limit). reason (reason_len bytes) receives
// the service's text on kRefused.
SendResult Send(const orvan_event &ev, bool wait, int timeout_ms, char *reason, size_t reason_len);

}  // namespace eventclient

#endif
