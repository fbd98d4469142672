/* Bluetooth manager of the device platform. The stack behind it runs as its
 * own daemon; the manager tells its clients the state of the audio link and
 * announces link changes as event-service messages named "bt_avk" or
 * "bt_hs" ("connected", "disconnected", ...). */
#ifndef PLATFORM_BLUETOOTH_H
#define PLATFORM_BLUETOOTH_H

#ifdef __cplusplus
extern "C" {
#endif

/* States of the audio link. */
typedef enum {
    BT_LINK_DISCONNECTING = 0,
    BT_LINK_DISCONNECTED = 1,
    BT_LINK_CONNECTING = 2,
    BT_LINK_CONNECTED = 3,
} bsa_link_status;

/* The current state of the audio link; BT_LINK_DISCONNECTED when the
 * manager has no link or cannot be asked. */
bsa_link_status orvan_bluetooth_get_link_status(void);

#ifdef __cplusplus
}
#endif

#endif
