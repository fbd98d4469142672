#include "libs/render/guard_http.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace render {
namespace guard {

namespace {

std::string Trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        return "";
    }
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// A decimal number of at most max_digits digits and nothing else.
bool Digits(const std::string &s, size_t max_digits, unsigned long *value) {
    if (s.empty() || s.size() > max_digits || s.find_first_not_of("0123456789") != s.npos) {
        return false;
    }
    *value = strtoul(s.c_str(), nullptr, 10);
    return true;
}

// The address part of a numeric host of a URL or Host field ("a.b.c.d" or
// "[v6]", an IPv6 zone dropped) and its port text (empty when none).
bool SplitHost(const std::string &hostport, std::string *addr, std::string *port, int *family) {
    std::string rest;
    if (!hostport.empty() && hostport[0] == '[') {
        size_t close = hostport.find(']');
        if (close == std::string::npos) {
            return false;
        }
        *addr = hostport.substr(1, close - 1);
        size_t zone = addr->find('%');
        if (zone != std::string::npos) {
            addr->resize(zone);
        }
        rest = hostport.substr(close + 1);
        *family = AF_INET6;
    } else {
        size_t colon = hostport.find(':');
        *addr = hostport.substr(0, colon);
        rest = colon == std::string::npos ? "" : hostport.substr(colon);
        *family = AF_INET;
    }
    if (rest.empty()) {
        port->clear();
        return true;
    }
    if (rest[0] != ':' || rest.size() < 2) {
        return false;
    }
    *port = rest.substr(1);
    unsigned long v;
    return Digits(*port, 5, &v) && v > 0 && v <= 65535;
}

bool ToAddress(const std::string &text, int family, unsigned short port, sockaddr_storage *out) {
    memset(out, 0, sizeof *out);
    if (family == AF_INET) {
        auto *a = reinterpret_cast<sockaddr_in *>(out);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        return inet_pton(AF_INET, text.c_str(), &a->sin_addr) == 1;
    }
    auto *a = reinterpret_cast<sockaddr_in6 *>(out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    return inet_pton(AF_INET6, text.c_str(), &a->sin6_addr) == 1;
}

// The address bytes of an IPv4 or IPv6 address; null for other families.
const unsigned char *Bytes(const sockaddr_storage &a, size_t *n) {
    if (a.ss_family == AF_INET) {
        *n = 4;
        return reinterpret_cast<const unsigned char *>(
            &reinterpret_cast<const sockaddr_in *>(&a)->sin_addr);
    }
    if (a.ss_family == AF_INET6) {
        *n = 16;
        return reinterpret_cast<const sockaddr_in6 *>(&a)->sin6_addr.s6_addr;
    }
    *n = 0;
    return nullptr;
}

unsigned short PortOf(const sockaddr_storage &a) {
    if (a.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in *>(&a)->sin_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in6 *>(&a)->sin6_port);
}

bool StartsWithNoCase(const std::string &s, const char *prefix) {
    return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

// Frames a chunked body starting at pos: kComplete with *total at its end.
Frame Chunks(const std::string &buf, size_t pos, size_t *total) {
    size_t body = 0;
    for (;;) {
        size_t eol = buf.find("\r\n", pos);
        if (eol == std::string::npos) {
            return buf.size() - pos > 80 ? Frame::kBad : Frame::kMore;
        }
        std::string line = buf.substr(pos, eol - pos);
        line = Trim(line.substr(0, line.find(';')));
        if (line.empty() || line.size() > 8 ||
            line.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return Frame::kBad;
        }
        size_t size = strtoul(line.c_str(), nullptr, 16);
        size_t data = eol + 2;
        if (size == 0) {
            // Trailer fields, then the blank line.
            if (buf.compare(data, 2, "\r\n") == 0) {
                *total = data + 2;
                return Frame::kComplete;
            }
            size_t end = buf.find("\r\n\r\n", data);
            if (end == std::string::npos) {
                return buf.size() - data > kHeadMax ? Frame::kTooLarge : Frame::kMore;
            }
            *total = end + 4;
            return Frame::kComplete;
        }
        body += size;
        if (body > kBodyMax) {
            return Frame::kTooLarge;
        }
        if (buf.size() < data + size + 2) {
            return Frame::kMore;
        }
        if (buf.compare(data + size, 2, "\r\n") != 0) {
            return Frame::kBad;
        }
        pos = data + size + 2;
    }
}

}  // namespace

const std::string *Head::Field(const char *name, bool *several) const {
    const std::string *found = nullptr;
    if (several) {
        *several = false;
    }
    for (const auto &f : fields) {
        if (strcasecmp(f.first.c_str(), name) == 0) {
            if (found && several) {
                *several = true;
            }
            if (!found) {
                found = &f.second;
            }
        }
    }
    return found;
}

bool ParseHead(const std::string &buf, Head *head, bool *bad) {
    *bad = false;
    size_t end = buf.find("\r\n\r\n");
    size_t blank = 4;
    size_t lf = buf.find("\n\n");
    if (lf != std::string::npos && (end == std::string::npos || lf < end)) {
        end = lf;
        blank = 2;
    }
    if (end == std::string::npos) {
        return false;
    }
    head->fields.clear();
    head->length = end + blank;
    std::string text = buf.substr(0, end);
    size_t pos = 0;
    bool first = true;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? nl : nl - pos);
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (first) {
            head->start = line;
            first = false;
            continue;
        }
        size_t colon = line.find(':');
        // A folded line or a name with spaces is read differently by
        // different parsers: refused rather than guessed.
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || colon == 0 ||
            colon == std::string::npos || line.find_first_of(" \t") < colon) {
            *bad = true;
            return false;
        }
        head->fields.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
    if (head->start.empty()) {
        *bad = true;
        return false;
    }
    return true;
}

Frame RequestFrame(const std::string &buf, Head *head, size_t *total) {
    bool bad = false;
    if (!ParseHead(buf, head, &bad)) {
        if (bad) {
            return Frame::kBad;
        }
        return buf.size() > kHeadMax ? Frame::kTooLarge : Frame::kMore;
    }
    if (head->length > kHeadMax) {
        return Frame::kTooLarge;
    }
    bool several_te = false, several_cl = false;
    const std::string *te = head->Field("Transfer-Encoding", &several_te);
    const std::string *cl = head->Field("Content-Length", &several_cl);
    if (te) {
        if (several_te || cl || strcasecmp(te->c_str(), "chunked") != 0) {
            return Frame::kBad;
        }
        return Chunks(buf, head->length, total);
    }
    size_t body = 0;
    if (cl) {
        unsigned long n;
        if (several_cl || !Digits(*cl, 10, &n)) {
            return Frame::kBad;
        }
        if (n > kBodyMax) {
            return Frame::kTooLarge;
        }
        body = n;
    }
    if (buf.size() < head->length + body) {
        return Frame::kMore;
    }
    *total = head->length + body;
    return Frame::kComplete;
}

bool HostIsLocal(const std::string &host, const sockaddr_storage &local) {
    std::string addr, port;
    int family;
    if (!SplitHost(host, &addr, &port, &family) || family != local.ss_family) {
        return false;
    }
    unsigned long p = 0;
    if (!port.empty() && (!Digits(port, 5, &p) || p != PortOf(local))) {
        return false;
    }
    sockaddr_storage named;
    return ToAddress(addr, family, 0, &named) && SameHost(named, local);
}

std::vector<Net> NetsOf(const char *ifname) {
    std::vector<Net> nets;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        return nets;
    }
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask || strcmp(i->ifa_name, ifname) != 0) {
            continue;
        }
        int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        size_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        Net n;
        memset(&n, 0, sizeof n);
        memcpy(&n.addr, i->ifa_addr, len);
        memcpy(&n.mask, i->ifa_netmask, len);
        n.mask.ss_family = static_cast<sa_family_t>(family);
        nets.push_back(n);
    }
    freeifaddrs(list);
    return nets;
}

bool InNets(const sockaddr_storage &addr, const std::vector<Net> &nets) {
    size_t n = 0;
    const unsigned char *a = Bytes(addr, &n);
    if (!a) {
        return false;
    }
    for (const Net &net : nets) {
        size_t m = 0;
        const unsigned char *b = Bytes(net.addr, &m);
        const unsigned char *mask = Bytes(net.mask, &m);
        if (net.addr.ss_family != addr.ss_family || !b || !mask) {
            continue;
        }
        bool inside = true;
        for (size_t i = 0; i < n && inside; i++) {
            inside = (a[i] & mask[i]) == (b[i] & mask[i]);
        }
        if (inside) {
            return true;
        }
    }
    return false;
}

bool SameHost(const sockaddr_storage &a, const sockaddr_storage &b) {
    size_t na = 0, nb = 0;
    const unsigned char *x = Bytes(a, &na);
    const unsigned char *y = Bytes(b, &nb);
    return x && y && a.ss_family == b.ss_family && memcmp(x, y, na) == 0;
}

bool ParseCallbacks(const std::string &value, std::vector<Callback> *out) {
    out->clear();
    size_t pos = 0;
    for (;;) {
        pos = value.find_first_not_of(" \t", pos);
        if (pos == std::string::npos) {
            break;
        }
        size_t close = value.find('>', pos);
        if (value[pos] != '<' || close == std::string::npos) {
            return false;
        }
        std::string url = value.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        if (!StartsWithNoCase(url, "http://")) {
            return false;
        }
        url.erase(0, 7);
        size_t slash = url.find('/');
        Callback cb;
        cb.host = url.substr(0, slash);
        cb.path = slash == std::string::npos ? "/" : url.substr(slash);
        std::string addr, port;
        int family;
        unsigned long p = 80;
        if (!SplitHost(cb.host, &addr, &port, &family) || (!port.empty() && !Digits(port, 5, &p)) ||
            !ToAddress(addr, family, static_cast<unsigned short>(p), &cb.addr) ||
            cb.path.find_first_of(" \t\r\n") != std::string::npos) {
            return false;
        }
        out->push_back(cb);
    }
    return !out->empty();
}

long TimeoutSeconds(const std::string &value) {
    unsigned long n;
    if (!StartsWithNoCase(value, "Second-") || !Digits(value.substr(7), 9, &n)) {
        return -1;
    }
    return static_cast<long>(n);
}

std::string AddressText(const sockaddr_storage &addr) {
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&addr)->sin_addr, text,
                  sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(&addr)->sin6_addr, text,
              sizeof text);
    return std::string("[") + text + "]";
}

}  // namespace guard
}  // namespace render
