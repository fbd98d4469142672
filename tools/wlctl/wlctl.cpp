// wlctl: the fixed driver sequence of the board: command 108 on, command 30
// set to 6, five seconds, command 108 off.
#include <stdint.h>
#include <unistd.h>

#include "tools/wlctl/wlctl.h"

int main() {
    if (wl_init() != 0) {
        return 1;
    }
    uint32_t value = 1;
    wl_ioctl(108, 1, &value, sizeof(value));
    value = 6;
    wl_ioctl(30, 1, &value, sizeof(value));
    sleep(5);
    value = 0;
    wl_ioctl(108, 1, &value, sizeof(value));
    wl_exit();
    return 0;
}
