// eventlog: a subscriber of the event service that prints every event it
// receives, one line each ("key CODE VALUE", "misc NAME TYPE V0 V1 V2 V3"),
// after a first line "ready" once subscribed. Ends when its input closes.
#include <stdio.h>
#include <unistd.h>

#include "platform/event.h"

namespace {

void Print(orvan_event ev, void *) {
    if (ev.type == EVENT_KEY) {
        printf("key %u %d\n", ev.event.key.key.code, ev.event.key.key.value);
    } else if (ev.type == EVENT_MISC) {
        const misc_event &m = ev.event.misc;
        printf("misc %.*s %.*s %d %d %d %d\n", MISC_EVENT_NAME_LEN, m.name, MISC_EVENT_TYPE_LEN,
               m.type, m.value[0], m.value[1], m.value[2], m.value[3]);
    } else {
        printf("other %d\n", static_cast<int>(ev.type));
    }
    fflush(stdout);
}

}  // namespace

int main() {
    event_handler *h = orvan_event_handler_get(Print, nullptr);
    if (!h) {
        fprintf(stderr, "eventlog: cannot subscribe to the event service\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    char buf[256];
    while (read(0, buf, sizeof buf) > 0) {
    }
    orvan_event_handler_put(h);
    return 0;
}
