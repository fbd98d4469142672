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
    OP_SCAN = 6,     /* no payload; reply status the cell count, payload that many ScanCell */
    OP_LINK = 7,     /* no payload; reply payload LinkInfo */
};

struct Header {
    uint32_t op;
    int32_t status;
};

/* Longest message either side accepts, header included. */
constexpr size_t kMaxMessage = 4096;

/* Longest network name on the air. */
constexpr size_t kEssidMax = 32;

/* One access point the radio hears, in the order the radio reports them. */
struct ScanCell {
    uint8_t bssid[6];
    uint8_t essid_len; /* 0: the network hides its name */
    uint8_t quality;   /* 0 .. kMaxQuality */
    char essid[kEssidMax];
    int16_t signal_dbm;
    uint16_t channel; /* 1 .. 14 */
    uint8_t encrypted;
    uint8_t reserved[3];
};

/* The radio's current link. */
struct LinkInfo {
    int32_t mode;       /* wifi_mode_t */
    uint8_t associated; /* a station on a network, or an open access point */
    uint8_t essid_len;
    char essid[kEssidMax];
    uint8_t bssid[6]; /* the joined access point; zero in access-point mode */
    uint8_t quality;
    uint8_t encrypted;
    int16_t signal_dbm;
    uint16_t channel;
};

/* Highest quality the radio reports, in scans and for the link. */
constexpr int kMaxQuality = 5;
constexpr size_t kMaxCells = (kMaxMessage - sizeof(Header)) / sizeof(ScanCell);

}  // namespace netmgr

#endif
