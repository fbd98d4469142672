// Private to the host's Bluetooth manager: the simulated audio link (one
// word of text in a state file, written whole and read by every client) and
// the wire between the sink service and the simulated phone.
#ifndef PLATFORM_HOST_BLUETOOTH_PRIVATE_H
#define PLATFORM_HOST_BLUETOOTH_PRIVATE_H

#include <stdint.h>

#include "platform/bluetooth.h"

namespace btlink {

constexpr const char *kDefaultStateFile = "/var/run/orvan/bt_link";
// Tests point clients at a private state file with this.
constexpr const char *kStateEnv = "ORVAN_BT_LINK_FILE";

const char *StateFile();
// "disconnecting", "disconnected", "connecting", "connected".
const char *StateName(bsa_link_status s);
// False for an unknown name.
bool ParseState(const char *name, bsa_link_status *out);
// Replaces the state file atomically. 0 or -1.
int WriteState(bsa_link_status s);
// Sends the "bt_avk" message of a settled state. 0 or -1.
int Announce(bsa_link_status s);

}  // namespace btlink

namespace btsink {

// The sink service listens here while it runs; a phone connects to it.
constexpr const char *kSinkSocket = "/var/run/orvan/bt_avk.sock";
// What the data callback hands back, block after block, for the stream
// under way (emptied when a stream starts).
constexpr const char *kOutputFile = "/var/run/orvan/bt_avk.pcm";
// The output format the sink configures: "rate channels bits" (text).
constexpr const char *kFormatFile = "/var/run/orvan/bt_output";
constexpr uint32_t kDefaultRate = 48000, kDefaultChannels = 2, kDefaultBits = 16;

// Largest block and name the wire carries.
constexpr uint32_t kMaxBlock = 256 * 1024;
constexpr uint32_t kMaxName = 64;

// Every message: this header, then len bytes.
struct Header {
    uint32_t type;
    uint32_t len;
};

enum MsgType : uint32_t {
    // phone -> sink
    kHello = 1,    // the phone's name
    kStart = 2,    // Format: a stream starts
    kData = 3,     // samples
    kStop = 4,     // the stream ends
    kInquiry = 5,  // only the device's name, no link
    // sink -> phone
    kWelcome = 16,  // the device's name (to kHello and kInquiry)
    kRefused = 17,  // not visible (not connectable, no sink callbacks)
    kStarted = 18,  // Format: the configured output
    kBlock = 19,    // BlockResult of one kData
    kError = 20,    // the message broke the rules; the link drops
};

struct Format {
    uint32_t rate, channels, bits;
};

enum Disposition : uint32_t {
    kUnset = 0,  // the callback set no output
    kSame = 1,   // the received buffer itself
    kOwn = 2,    // a buffer of the callback's
};

struct BlockResult {
    uint32_t in_len;
    uint32_t out_len;
    uint32_t disposition;
};

// Rates, channel counts and depths either side accepts.
bool FormatValid(const Format &f);
// The output format from kFormatFile, or the default.
Format ReadOutputFormat();
// Whole messages over a stream socket: 0 or -1.
int SendMsg(int fd, uint32_t type, const void *data, uint32_t len);
// Reads one header and at most max bytes of payload into buf: 0, or -1 on
// end of stream, error or an oversized payload.
int RecvMsg(int fd, Header *h, void *buf, uint32_t max);
// A stream connection to the Unix socket at path, or -1.
int ConnectUnix(const char *path);

}  // namespace btsink

#endif
