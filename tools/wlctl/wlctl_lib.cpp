#include <errno.h>
#include <net/if.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/sockios.h>

#include "tools/wlctl/wlctl.h"

namespace {

// The request record the driver reads behind SIOCDEVPRIVATE.
struct wl_request {
    uint32_t cmd;
    void *buf;
    uint32_t len;
    uint8_t set;
};
static_assert(sizeof(void *) != 4 ||
                  (sizeof(wl_request) == 16 && offsetof(wl_request, buf) == 4 &&
                   offsetof(wl_request, len) == 8 && offsetof(wl_request, set) == 12),
              "driver request layout of the device");

int ctrl_sock = -1;

}  // namespace

extern "C" {

int wl_init(void) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        fprintf(stderr, "create control socket failed: %d(%s)\n", errno, strerror(errno));
        return -1;
    }
    wl_exit();  // a second init replaces the socket instead of leaking it
    ctrl_sock = s;
    return 0;
}

int wl_exit(void) {
    if (ctrl_sock >= 0) {
        close(ctrl_sock);
        ctrl_sock = -1;
    }
    return 0;
}

int wl_ioctl(int cmd, int set, void *buf, int len) {
    if (ctrl_sock < 0) {
        fprintf(stderr, "ioctl: control socket not initialized.\n");
        return -1;
    }
    wl_request req;
    memset(&req, 0, sizeof(req));
    req.cmd = (uint32_t)cmd;
    req.buf = buf;
    req.len = (uint32_t)len;
    req.set = set ? 1 : 0;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    strncpy(ifr.ifr_name, "wlan0", sizeof(ifr.ifr_name) - 1);
    ifr.ifr_data = (char *)&req;
    if (ioctl(ctrl_sock, SIOCDEVPRIVATE, &ifr) < 0) {
        fprintf(stderr, "ioctl(cmd=%d) failed: %d(%s)\n", cmd, errno, strerror(errno));
        return -1;
    }
    return 0;
}

int wl_iovar(const char *name, int set, void *buf, int len) {
    if (name == nullptr || len < 0) {
        return -1;
    }
    size_t name_len = strlen(name) + 1;
    size_t total = name_len + (size_t)len;
    char *block = (char *)malloc(total);
    if (block == nullptr) {
        fprintf(stderr, "iovar: malloc failed\n");
        return -1;
    }
    memcpy(block, name, name_len);
    if (len > 0) {
        memcpy(block + name_len, buf, (size_t)len);
    }
    int rc = wl_ioctl(set ? WLC_SET_VAR : WLC_GET_VAR, set ? 1 : 0, block, (int)total);
    // Only a successful get has an answer to hand back.
    if (!set && rc == 0 && len > 0) {
        memcpy(buf, block, (size_t)len);
    }
    free(block);
    return rc;
}

}  // extern "C"
