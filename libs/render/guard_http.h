// HTTP texts as the renderer's guard reads them: request and response heads,
// the framing of a request, the Host and CALLBACK checks. Plain functions on
// texts, no state.
#ifndef LIBS_RENDER_GUARD_HTTP_H
#define LIBS_RENDER_GUARD_HTTP_H

#include <stddef.h>
#include <sys/socket.h>

#include <string>
#include <utility>
#include <vector>

namespace render {
namespace guard {

// The largest request head and body the guard holds for the stack: above
// the largest body the stack takes (a QPlay track list).
constexpr size_t kHeadMax = 16 * 1024;
constexpr size_t kBodyMax = 128 * 1024;

struct Head {
    std::string start;  // request or status line, without its line end
    std::vector<std::pair<std::string, std::string>> fields;  // names as sent
    size_t length = 0;  // bytes of the head, its blank line included

    // The value of the one field of that name (any case); null when absent.
    // *several is set when the field occurs more than once.
    const std::string *Field(const char *name, bool *several = nullptr) const;
};

enum class Frame { kMore, kComplete, kBad, kTooLarge };

// Whether buf holds a whole request: head, then a body by Content-Length or
// chunks (none without either). *head is filled once the head is complete,
// *total is the request's length when complete.
Frame RequestFrame(const std::string &buf, Head *head, size_t *total);

// Parses a head ending in a blank line from buf; false while incomplete
// (*bad set when it can never become a head).
bool ParseHead(const std::string &buf, Head *head, bool *bad);

// Whether a Host value names the address the request arrived on (local),
// with or without that port.
bool HostIsLocal(const std::string &host, const sockaddr_storage &local);

// A numeric address with a network mask.
struct Net {
    sockaddr_storage addr;
    sockaddr_storage mask;
};

// The networks of an interface (IPv4 and IPv6).
std::vector<Net> NetsOf(const char *ifname);

// Whether addr lies in one of nets.
bool InNets(const sockaddr_storage &addr, const std::vector<Net> &nets);

// The same address (family and host part; ports are not compared).
bool SameHost(const sockaddr_storage &a, const sockaddr_storage &b);

// One event callback: where to connect, and what to put in the request.
struct Callback {
    sockaddr_storage addr;
    std::string host;  // as in the URL, for the Host field
    std::string path;
};

// The URLs of a CALLBACK value ("<url>" one or more times). False unless
// every one is an http URL with a numeric host.
bool ParseCallbacks(const std::string &value, std::vector<Callback> *out);

// The seconds of a TIMEOUT value "Second-N"; -1 for "Second-infinite" or
// anything else.
long TimeoutSeconds(const std::string &value);

// The numeric address as text (IPv6 in brackets).
std::string AddressText(const sockaddr_storage &addr);

}  // namespace guard
}  // namespace render

#endif
