// Host Bluetooth manager: answers link queries from the simulated link that
// btlink keeps in a state file.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/bluetooth.h"
#include "platform/event.h"
#include "platform/host/bluetooth/bluetooth_private.h"

namespace btlink {

namespace {
const char *const kNames[] = {"disconnecting", "disconnected", "connecting", "connected"};
}

const char *StateFile() {
    const char *p = getenv(kStateEnv);
    return p && *p ? p : kDefaultStateFile;
}

const char *StateName(bsa_link_status s) {
    int i = static_cast<int>(s);
    return i >= 0 && i < 4 ? kNames[i] : "disconnected";
}

bool ParseState(const char *name, bsa_link_status *out) {
    for (int i = 0; i < 4; i++) {
        if (strcmp(name, kNames[i]) == 0) {
            *out = static_cast<bsa_link_status>(i);
            return true;
        }
    }
    return false;
}

int WriteState(bsa_link_status s) {
    const char *path = StateFile();
    char tmp[4096];
    if (snprintf(tmp, sizeof tmp, "%s.%d", path, static_cast<int>(getpid())) >=
        static_cast<int>(sizeof tmp))
        return -1;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    const char *name = StateName(s);
    size_t n = strlen(name);
    bool ok = write(fd, name, n) == static_cast<ssize_t>(n) && write(fd, "\n", 1) == 1;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp, path) != 0) {
        unlink(tmp);
        return -1;
    }
    return 0;
}

int Announce(bsa_link_status s) {
    orvan_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = EVENT_MISC;
    snprintf(ev.event.misc.name, sizeof ev.event.misc.name, "bt_avk");
    snprintf(ev.event.misc.type, sizeof ev.event.misc.type, "%s", StateName(s));
    return orvan_event_send(ev);
}

}  // namespace btlink

extern "C" bsa_link_status orvan_bluetooth_get_link_status(void) {
    int fd = open(btlink::StateFile(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return BT_LINK_DISCONNECTED;
    char buf[32];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return BT_LINK_DISCONNECTED;
    buf[n] = '\0';
    buf[strcspn(buf, "\r\n \t")] = '\0';
    bsa_link_status s;
    return btlink::ParseState(buf, &s) ? s : BT_LINK_DISCONNECTED;
}
