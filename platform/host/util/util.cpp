/* Utilities of the host platform. */
#include "platform/util.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/ini.h"

extern char **environ;

namespace {

constexpr const char *kSystemIni = "/usr/data/system.ini";
constexpr const char *kMountTable = "/proc/self/mountinfo";

/* Undoes the octal escapes (\040 for a blank, ...) of a mountinfo path. */
std::string Unescape(const char *s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
        if (s[i] == '\\' && i + 3 < n && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

/* The path as the mount table names it: resolved when it exists, otherwise
 * only stripped of trailing slashes. */
std::string Canonical(const char *path) {
    char buf[PATH_MAX];
    if (realpath(path, buf)) {
        return buf;
    }
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    return p;
}

/* ifr prepared for interface ifname, or false when the name cannot be one. */
bool InterfaceRequest(const char *ifname, struct ifreq *ifr) {
    if (!ifname || !*ifname || strnlen(ifname, IFNAMSIZ) >= IFNAMSIZ) {
        return false;
    }
    memset(ifr, 0, sizeof *ifr);
    memcpy(ifr->ifr_name, ifname, strlen(ifname));
    return true;
}

bool InterfaceIoctl(const char *ifname, unsigned long request, struct ifreq *ifr) {
    if (!InterfaceRequest(ifname, ifr)) {
        return false;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool ok = ioctl(fd, request, ifr) == 0;
    close(fd);
    return ok;
}

}  // namespace

extern "C" int orvan_system(const char *cmd) {
    if (!cmd) {
        return -1;
    }
    char sh[] = "sh", dash_c[] = "-c";
    char *argv[] = {sh, dash_c, const_cast<char *>(cmd), nullptr};
    /* The child starts with default signal handling, whatever the caller set. */
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        return -1;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

extern "C" bool orvan_path_is_mount(const char *path) {
    if (!path || !*path) {
        return false;
    }
    std::string want = Canonical(path);
    FILE *f = fopen(kMountTable, "re");
    if (!f) {
        return false;
    }
    /* Each line: id parent major:minor root mount-point options ... */
    bool found = false;
    char *line = nullptr;
    size_t cap = 0;
    while (!found && getline(&line, &cap, f) > 0) {
        const char *p = line;
        for (int field = 0; field < 4 && p; field++) {
            p = strchr(p, ' ');
            if (p) {
                p++;
            }
        }
        if (!p) {
            continue;
        }
        size_t n = strcspn(p, " \n");
        found = Unescape(p, n) == want;
    }
    free(line);
    fclose(f);
    return found;
}

extern "C" int get_ip_addr(const char *ifname, char *buf, size_t len) {
    struct ifreq ifr;
    if (!buf || !InterfaceIoctl(ifname, SIOCGIFADDR, &ifr) || ifr.ifr_addr.sa_family != AF_INET) {
        return -1;
    }
    struct sockaddr_in sin;
    memcpy(&sin, &ifr.ifr_addr, sizeof sin);
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text) || strlen(text) >= len) {
        return -1;
    }
    memcpy(buf, text, strlen(text) + 1);
    return 0;
}

extern "C" int get_mac_addr(const char *ifname, char *buf, int flag) {
    struct ifreq ifr;
    if (!buf || (flag != MAC_ADDR_PLAIN && flag != MAC_ADDR_COLON) ||
        !InterfaceIoctl(ifname, SIOCGIFHWADDR, &ifr) || ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER) {
        return -1;
    }
    const unsigned char *m = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
    const char *format =
        flag == MAC_ADDR_COLON ? "%02x:%02x:%02x:%02x:%02x:%02x" : "%02x%02x%02x%02x%02x%02x";
    snprintf(buf, MAC_ADDR_STR_LEN, format, m[0], m[1], m[2], m[3], m[4], m[5]);
    return 0;
}

extern "C" int get_audio_type(void) {
    char value[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(kSystemIni, "audio", "type", value) == 0 &&
        strcasecmp(value, "oss") == 0) {
        return AUDIO_OSS;
    }
    return AUDIO_ALSA;
}

extern "C" int check_dsp_opt(const char *dev) {
    if (!dev) {
        dev = "/dev/dsp";
    }
    /* An OSS device admits one player: a second open fails with EBUSY. */
    int fd = open(dev, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    return errno == EBUSY ? 1 : -1;
}
