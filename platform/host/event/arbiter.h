// Stand-in for the device's audio arbiter: answers a source's request to
// play, made in its status-registry slot, by a policy read from a settings
// file on every request.
#ifndef PLATFORM_HOST_EVENT_ARBITER_H
#define PLATFORM_HOST_EVENT_ARBITER_H

#include "platform/event.h"

namespace arbiter {

constexpr const char *kDefaultSettings = "/usr/data/arbiter.ini";

// The registry domain of a source's event name ("dlna", "localplayer", ...),
// or -1 when the name is no audio source's.
int DomainOf(const char *name);

// Looks at one accepted event: a "play" message of a source whose slot holds
// WAIT_RESPONSE gets its answer written into that slot before this returns.
void OnEvent(const orvan_event &ev, const char *settings);

}  // namespace arbiter

#endif
