// eventsend: sends one key or message through the event service, as the
// front panel or another program would.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <vector>

#include "platform/event.h"
#include "platform/host/event/event_private.h"
#include "platform/host/event/wire.h"

namespace {

void Usage() {
    fprintf(stderr,
            "usage: eventsend [--wait] [--timeout SECONDS] [--socket PATH] key CODE [VALUE]\n"
            "       eventsend [--wait] [--timeout SECONDS] [--socket PATH] misc NAME TYPE "
            "[V0 [V1 [V2 [V3]]]]\n"
            "  key CODE alone sends a press (1) and then a release (0); VALUE is one of\n"
            "  1 press, 0 release, 2 repeat. --wait returns once every subscriber has\n"
            "  handled the event (at most SECONDS, default 30).\n");
}

bool ParseInt(const char *s, long lo, long hi, long *out) {
    if (!*s) {
        return false;
    }
    char *end;
    errno = 0;
    long v = strtol(s, &end, 0);
    if (errno || *end || v < lo || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

orvan_event KeyEvent(int code, int value) {
    orvan_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EVENT_KEY;
    ev.event.key.type = EVENT_KEY;
    timeval now;
    gettimeofday(&now, nullptr);
    ev.event.key.key.time = now;
    ev.event.key.key.type = EV_KEY;
    ev.event.key.key.code = static_cast<unsigned short>(code);
    ev.event.key.key.value = value;
    return ev;
}

}  // namespace

int main(int argc, char **argv) {
    bool wait = false;
    long timeout_s = 30;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (strcmp(argv[i], "--wait") == 0) {
            wait = true;
        } else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc &&
                   ParseInt(argv[i + 1], 0, INT_MAX / 1000, &timeout_s)) {
            i++;
        } else if (strcmp(argv[i], "--socket") == 0 && i + 1 < argc) {
            setenv(eventwire::kSocketEnv, argv[++i], 1);
        } else {
            Usage();
            return 2;
        }
    }
    if (i >= argc) {
        Usage();
        return 2;
    }
    std::vector<orvan_event> events;
    const char *kind = argv[i++];
    int rest = argc - i;
    if (strcmp(kind, "key") == 0 && (rest == 1 || rest == 2)) {
        long code, value;
        if (!ParseInt(argv[i], 0, KEY_MAX, &code)) {
            fprintf(stderr, "eventsend: key code must be a number from 0 to %d: %s\n", KEY_MAX,
                    argv[i]);
            return 2;
        }
        if (rest == 1) {
            events.push_back(KeyEvent(code, 1));
            events.push_back(KeyEvent(code, 0));
        } else if (ParseInt(argv[i + 1], 0, 2, &value)) {
            events.push_back(KeyEvent(code, value));
        } else {
            fprintf(stderr,
                    "eventsend: key value must be 1 (press), 0 (release) or 2 (repeat): %s\n",
                    argv[i + 1]);
            return 2;
        }
    } else if (strcmp(kind, "misc") == 0 && rest >= 2 && rest <= 6) {
        orvan_event ev;
        memset(&ev, 0, sizeof ev);
        ev.type = EVENT_MISC;
        const char *name = argv[i], *type = argv[i + 1];
        if (strlen(name) >= MISC_EVENT_NAME_LEN || strlen(type) >= MISC_EVENT_TYPE_LEN) {
            fprintf(stderr, "eventsend: name and type are at most %d characters each\n",
                    MISC_EVENT_NAME_LEN - 1);
            return 2;
        }
        memcpy(ev.event.misc.name, name, strlen(name));
        memcpy(ev.event.misc.type, type, strlen(type));
        for (int v = 0; v < rest - 2; v++) {
            long x;
            if (!ParseInt(argv[i + 2 + v], INT_MIN, INT_MAX, &x)) {
                fprintf(stderr, "eventsend: value %d is not a 32-bit number: %s\n", v,
                        argv[i + 2 + v]);
                return 2;
            }
            ev.event.misc.value[v] = static_cast<int>(x);
        }
        events.push_back(ev);
    } else {
        Usage();
        return 2;
    }
    for (const orvan_event &ev : events) {
        char reason[eventwire::kReasonMax + 1] = "";
        switch (eventclient::Send(ev, wait, static_cast<int>(timeout_s * 1000), reason,
                                  sizeof reason)) {
            case eventclient::kSent:
                break;
            case eventclient::kRefused:
                fprintf(stderr, "eventsend: the event service refused the event: %s\n", reason);
                return 1;
            case eventclient::kUnreachable:
                fprintf(stderr, "eventsend: cannot reach the event service at %s\n",
                        eventwire::SocketPath());
                return 1;
            case eventclient::kTimedOut:
                fprintf(stderr, "eventsend: not every subscriber handled the event within %ld s\n",
                        timeout_s);
                return 3;
        }
    }
    return 0;
}
