/* Wire form between netmgrd and its client library: one SOCK_SEQPACKET
 * message per request, reply or event, a Header followed by its payload. */
#ifndef PLATFORM_HOST_NETMGR_PROTOCOL_H
#define PLATFORM_HOST_NETMGR_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

namespace netmgr {

constexpr const char *kDefaultSocket = "/var/run/orvan/netmgr.sock";
/* Tests point the library at a private daemon with this variable. */
constexpr const char *kSocketEnv = "ORVAN_NETMGR_SOCKET";

enum Op : uint32_t {
    OP_REGISTER = 1, /* payload wifi_client_register; the connection then carries events */
    OP_GET_MODE = 2, /* no payload; reply payload wifi_info_t */
    OP_REQUEST = 3,  /* payload wifi_ctl_msg_t; status 1 accepted, 0 refused */
    OP_REPLY = 4,    /* status, then the payload of the request's answer */
    OP_EVENT = 5,    /* payload: the JSON text, without NUL */
    /* Scan results of the simulated radio will get their own request here. */
};

struct Header {
    uint32_t op;
    int32_t status;
};

/* Longest message either side accepts, header included. */
constexpr size_t kMaxMessage = 4096;

}  // namespace netmgr

#endif
