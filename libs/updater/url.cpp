#include <stdlib.h>
#include <strings.h>

#include <string>

#include "libs/updater/internal.h"
#include "libs/updater/ulog.h"

namespace {

char *dup_range(const char *begin, const char *end) {
    size_t n = static_cast<size_t>(end - begin);
    char *s = static_cast<char *>(malloc(n + 1));
    if (s != nullptr) {
        memcpy(s, begin, n);
        s[n] = '\0';
    }
    return s;
}

// The three numbers of "X.Y.Z": before the first '.', after it, after the
// last '.'. 64-bit on every machine: release numbers made of a date and a
// time (1.0.202601011200) pass the device's 32-bit long.
void version_numbers(const char *v, long long n[3]) {
    n[0] = n[1] = n[2] = 0;
    if (v == nullptr) {
        return;
    }
    n[0] = strtoll(v, nullptr, 10);
    const char *first = strchr(v, '.');
    const char *last = strrchr(v, '.');
    if (first != nullptr) {
        n[1] = strtoll(first + 1, nullptr, 10);
        n[2] = strtoll(last + 1, nullptr, 10);
    }
}

}  // namespace

extern "C" {

void urlp_init(urlp *u) {
    if (u != nullptr) {
        u->protocol = nullptr;
        u->host = nullptr;
        u->port = -1;
        u->path = nullptr;
    }
}

void urlp_uninit(urlp *u) {
    if (u == nullptr) {
        return;
    }
    free(u->protocol);
    free(u->host);
    free(u->path);
    urlp_init(u);
}

urlp *urlp_parse(urlp *u, const char *text) {
    if (u == nullptr) {
        UPD_ERR("url is null, please init firstly!\n");
        return nullptr;
    }
    if (text == nullptr) {
        UPD_ERR("path given is null, do nothing.\n");
        return nullptr;
    }
    static const char *const schemes[] = {"http", "https", "ftp", "tftp"};
    const char *scheme = nullptr;
    for (const char *s : schemes) {
        if (strncasecmp(text, s, strlen(s)) == 0) {
            scheme = s;
            break;
        }
    }
    if (scheme == nullptr) {
        UPD_ERR("Unspoort protocol, do nothing.\n");
        return nullptr;
    }
    const char *host = text + strlen(scheme);
    if (strncmp(host, "://", 3) != 0) {
        UPD_ERR("Invalid path, please check!!\n");
        return nullptr;
    }
    host += 3;
    const char *slash = strchr(host, '/');
    if (slash == nullptr || slash == host) {
        UPD_ERR("Invalid path, please check!!\n");
        return nullptr;
    }
    const char *colon = static_cast<const char *>(memchr(host, ':', slash - host));
    int port = 80;
    if (colon != nullptr) {
        char *end = nullptr;
        long p = strtol(colon + 1, &end, 10);
        if (end != slash || p <= 0 || p > 65535) {
            UPD_ERR("Invalid path, please check!!\n");
            return nullptr;
        }
        port = static_cast<int>(p);
    }
    urlp_uninit(u);
    u->protocol = dup_range(text, text + strlen(scheme));
    u->host = dup_range(host, colon != nullptr ? colon : slash);
    u->path = strdup(slash);
    u->port = port;
    if (u->protocol == nullptr || u->host == nullptr || u->path == nullptr) {
        urlp_uninit(u);
        return nullptr;
    }
    return u;
}

int updater_version_cmp(const char *a, const char *b) {
    long long x[3], y[3];
    version_numbers(a, x);
    version_numbers(b, y);
    for (int i = 0; i < 3; i++) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

}  // extern "C"
