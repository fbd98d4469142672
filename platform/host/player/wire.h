// Framing between the player client library and playerd: every message is a
// Header followed by len payload bytes, len never above kMaxPayload. Both ends
// live on the same machine, so integers travel in host order.
#ifndef PLATFORM_HOST_PLAYER_WIRE_H
#define PLATFORM_HOST_PLAYER_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/player.h"

namespace playerwire {

constexpr const char *kDefaultSocket = "/var/run/orvan/player.sock";
// Tests and benchmarks point the client at a private daemon with this.
constexpr const char *kSocketEnv = "ORVAN_PLAYER_SOCKET";

struct Header {
    uint32_t len;
    uint16_t op;
    uint16_t reserved;
};
static_assert(sizeof(Header) == 8, "wire header is 8 bytes");

enum Op : uint16_t {
    kRegister = 1,  // uuid bytes -> Reply{result, RegisterReply}
    kAttach,        // AttachRequest, on the second connection -> Reply{result}
    kPlay,          // url bytes
    kCache,         // url bytes
    kPause,
    kResume,
    kStop,
    kSeek,    // int32 seconds
    kGetPos,  // -> Reply{seconds}
    kGetDuration,
    kGetStatus,
    kGetUuid,  // -> Reply{0, uuid bytes} or Reply{-1}
    kStopAll,  // int32 force
    kVolGet,
    kVolSet,  // int32 volume
    // AttachRequest, on a fresh connection -> Reply{0}: it becomes the request
    // connection of that registration, in place of any earlier one. Reply{-1}
    // when the registration is gone; the connection may then kRegister.
    kRebind,
    kReply = 100,
    kSnapshot = 101,  // WireSnapshot, daemon to client only
};

struct RegisterReply {
    uint32_t id;
    uint32_t reserved;
    uint64_t cookie;
};
static_assert(sizeof(RegisterReply) == 16, "register reply is 16 bytes");

// Names a registration: for kAttach and kRebind.
struct AttachRequest {
    uint32_t id;
    uint32_t reserved;
    uint64_t cookie;
};
static_assert(sizeof(AttachRequest) == 16, "attach request is 16 bytes");

struct WireSnapshot {
    char uuid[PLAYER_UUID_LEN];
    int32_t ch_num;
    int32_t status;
    int32_t st_code;
    int32_t position;
    int32_t duration;
    uint8_t change_by_seek;
    uint8_t reserved[3];
};
static_assert(sizeof(WireSnapshot) == PLAYER_UUID_LEN + 24, "snapshot layout");

constexpr uint32_t kMaxPayload = PLAYER_URL_MAX + 64;

// Blocking helpers (EINTR retried, no SIGPIPE). False on error, end of stream
// or timeout; the stream is then out of step and must be closed.
bool WriteAll(int fd, const void *buf, size_t n);
bool ReadAll(int fd, void *buf, size_t n);
bool SendFrame(int fd, uint16_t op, const void *payload, uint32_t len);
// Reads one frame; false also when its payload exceeds cap.
bool RecvFrame(int fd, uint16_t *op, void *payload, uint32_t cap, uint32_t *len);

}  // namespace playerwire

#endif
