// btlink: moves the simulated Bluetooth audio link to a state and, like the
// manager on the device, announces the change as a "bt_avk" message.
//
//   btlink [--quiet] STATE     STATE: connected, disconnected, connecting,
//                              disconnecting
//   btlink                     prints the current state
#include <stdio.h>
#include <string.h>

#include "platform/bluetooth.h"
#include "platform/host/bluetooth/bluetooth_private.h"

int main(int argc, char **argv) {
    bool quiet = false;
    int i = 1;
    if (i < argc && strcmp(argv[i], "--quiet") == 0) {
        quiet = true;
        i++;
    }
    if (i == argc) {
        printf("%s\n", btlink::StateName(orvan_bluetooth_get_link_status()));
        return 0;
    }
    bsa_link_status s;
    if (i + 1 != argc || !btlink::ParseState(argv[i], &s)) {
        fprintf(stderr,
                "usage: btlink [--quiet] connected|disconnected|connecting|disconnecting\n");
        return 2;
    }
    if (btlink::WriteState(s) != 0) {
        fprintf(stderr, "btlink: cannot write %s\n", btlink::StateFile());
        return 1;
    }
    // Only the two settled states are announced, as the stack does.
    if (quiet || (s != BT_LINK_CONNECTED && s != BT_LINK_DISCONNECTED))
        return 0;
    if (btlink::Announce(s) != 0) {
        fprintf(stderr, "btlink: event service unreachable\n");
        return 1;
    }
    return 0;
}
