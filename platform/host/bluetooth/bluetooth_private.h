// The simulated audio link of the host's Bluetooth manager: one word of text
// in a state file, written whole by btlink and read by every client.
#ifndef PLATFORM_HOST_BLUETOOTH_PRIVATE_H
#define PLATFORM_HOST_BLUETOOTH_PRIVATE_H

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

}  // namespace btlink

#endif
