#include "libs/render/stack.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "libs/render/guard.h"
#include "libs/render/render_internal.h"
#include "libs/render/ssdp_pace.h"
#include "platform/util.h"
#include "upnptools.h"

namespace render {
namespace stack {

namespace {

std::mutex g_stack_lock;
bool g_up = false;
std::string g_web_root;
unsigned short g_port = 0;

// Whether the interface still has an IPv6 address under duplicate address
// detection: the stack binds its IPv6 sockets too and fails on such one.
bool HasTentativeAddress(const char *ifname) {
    constexpr unsigned kTentative = 0x40;  // IFA_F_TENTATIVE
    FILE *f = fopen("/proc/net/if_inet6", "re");
    if (!f) {
        return false;
    }
    char line[256];
    bool tentative = false;
    while (!tentative && fgets(line, sizeof line, f)) {
        char addr[40], name[32];
        unsigned index, plen, scope, flags;
        if (sscanf(line, "%39s %x %x %x %x %31s", addr, &index, &plen, &scope, &flags, name) == 6 &&
            strcmp(name, ifname) == 0 && (flags & kTentative)) {
            tentative = true;
        }
    }
    fclose(f);
    return tentative;
}

// Caller holds g_stack_lock.
int StartLocked(unsigned short port) {
    char ip[IP_ADDR_STR_LEN] = {0};
    // The stack skips interfaces without IPv4 and cannot be started again
    // after a failed start: look first, and try exactly once.
    if (get_ip_addr(kInterface, ip, sizeof ip) != 0) {
        return UPNP_E_INVALID_INTERFACE;
    }
    // An interface that just came up settles its IPv6 link address within
    // a few seconds; wait for that rather than fail for good.
    for (int i = 0; i < 100 && HasTentativeAddress(kInterface); i++) {
        usleep(50 * 1000);
    }
    std::vector<guard::Listener> before = guard::Listeners();
    int ret = UpnpInit2(kInterface, port);
    if (ret != UPNP_E_SUCCESS) {
        return ret;
    }
    g_up = true;
    if (guard::Start(kInterface, before) != 0) {
        RLOG("guard: the stack's HTTP server could not be guarded.\n");
    }
    g_port = port;
    UpnpSetMaxContentLength(kBodyMax);
    ret = UpnpEnableWebserver(1);
    if (ret != UPNP_E_SUCCESS) {
        RLOG("UpnpEnableWebServer() Error: %s\n", UpnpGetErrorMessage(ret));
        return ret;
    }
    ret = UpnpSetWebServerRootDir(g_web_root.c_str());
    if (ret != UPNP_E_SUCCESS) {
        RLOG("UpnpSetWebServerRootDir() Error: %s\n", UpnpGetErrorMessage(ret));
        return ret;
    }
    return UPNP_E_SUCCESS;
}

void FinishLocked() {
    if (g_up) {
        UpnpFinish();
        guard::Stop();
        g_up = false;
    }
}

}  // namespace

int Init(const char *ip, unsigned short port, const char *web_root) {
    std::lock_guard<std::mutex> lock(g_stack_lock);
    FinishLocked();
    g_web_root = web_root ? web_root : kWebRoot;
    char now[IP_ADDR_STR_LEN] = {0};
    if (ip && (get_ip_addr(kInterface, now, sizeof now) != 0 || strcmp(now, ip) != 0)) {
        RLOG("UpnpInit() Error: %s\n", UpnpGetErrorMessage(UPNP_E_INVALID_INTERFACE));
        return UPNP_E_INVALID_INTERFACE;
    }
    int ret = StartLocked(port);
    if (ret != UPNP_E_SUCCESS && !g_up) {
        RLOG("UpnpInit() Error: %s\n", UpnpGetErrorMessage(ret));
    }
    return ret;
}

void Finish() {
    std::lock_guard<std::mutex> lock(g_stack_lock);
    FinishLocked();
}

int RefreshIpAddress(const char *ip) {
    std::lock_guard<std::mutex> lock(g_stack_lock);
    char now[IP_ADDR_STR_LEN] = {0};
    if (!ip || get_ip_addr(kInterface, now, sizeof now) != 0 || strcmp(now, ip) != 0) {
        return UPNP_E_INVALID_INTERFACE;
    }
    if (g_web_root.empty()) {
        g_web_root = kWebRoot;
    }
    FinishLocked();
    int ret = StartLocked(g_port);
    if (ret != UPNP_E_SUCCESS) {
        FinishLocked();
    }
    return ret;
}

int AutoAdvertise(UpnpDevice_Handle handle, int expiry) {
    // The stack repeats the advertisement by itself before it expires, far
    // more often than needed for a short expiry: the pace lets a round of
    // the repeats through every ssdp_pace::kRepeatSeconds, this first one at
    // once.
    ssdp_pace::Restart();
    return UpnpSendAdvertisement(handle, expiry);
}

}  // namespace stack
}  // namespace render
