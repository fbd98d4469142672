/* Bluetooth manager of the device platform. The stack behind it runs as its
 * own daemon, started and stopped by a script; the manager tells its clients
 * the state of the audio link and announces link changes as event-service
 * messages named "bt_avk" or "bt_hs" ("connected", "disconnected", ...).
 * Received audio (the sink service, "AVK") reaches the client block by block
 * through a data callback that may hand back converted samples. */
#ifndef PLATFORM_BLUETOOTH_H
#define PLATFORM_BLUETOOTH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The daemon's start/stop script (argument "start" or "stop") and the two
 * endpoints it creates once the stack is up. */
#define BT_DAEMON_SCRIPT "/usr/fs/etc/init.d/S04bsa.sh"
#define BT_DAEMON_SOCKET "/var/run/bt-daemon-socket"
#define BT_AVK_FIFO "/var/run/bt-avk-fifo"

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

/* ---- identity and services ---- */

typedef struct bt_manager_init_info {
    char *bt_name;     /* the name phones see */
    char *bt_ble_name; /* the low-energy name */
    int discoverable;
    int connectable;
    unsigned char out_bd_addr[6]; /* set by the manager: the device's address */
} bt_init_info;

/* Events of the sink's stream callback. */
typedef enum {
    BT_AVK_OPEN_EVT = 1,  /* a phone opened the audio link */
    BT_AVK_CLOSE_EVT = 2, /* the audio link closed */
    BT_AVK_START_EVT = 4, /* a stream starts */
    BT_AVK_STOP_EVT = 5,  /* the stream ended: per-stream state may go */
} bt_avk_event;

typedef uint32_t UINT32;

/* One block of received audio. The callback leaves out_buffer/out_len
 * untouched to play nothing of it, or points out_buffer at the samples to
 * play (in_buffer itself, or memory it owns until the next block). */
typedef struct {
    char *in_buffer;
    char *out_buffer;
    UINT32 in_len;
    UINT32 out_len;
    UINT32 recv_rate;
    UINT32 recv_channel;
    UINT32 recv_bits;
    UINT32 cfg_rate;
    UINT32 cfg_channel;
    UINT32 cfg_bits;
} avk_data_cback_msg;

typedef void (*avk_event_cback_t)(int event, void *data);
typedef void (*avk_data_cback_t)(avk_data_cback_msg *msg);

/* Both callbacks run on one thread of the manager, one call at a time: a
 * stream event never overlaps a data block. */
typedef struct {
    avk_event_cback_t event_cback;
    avk_data_cback_t data_cback;
} avk_cback_init_data;

typedef void (*bt_ble_cback_t)(int event, void *data);
typedef void (*bt_dg_cback_t)(int event, void *data);

/* Connects to the daemon and takes the identity: 0, or -1 when the daemon
 * is not up or info has no name. */
int orvan_bluetooth_init(bt_init_info *info);
/* Drops every link and forgets the identity and the callbacks. */
void orvan_bluetooth_uninit(void);
/* Hands-free service: 0 when running. */
int orvan_bluetooth_hs_start_service(void);
int orvan_bluetooth_hs_stop_service(void);
/* The sink's callbacks (copied); they are called from then on. */
int orvan_bluetooth_avk_int_callback(avk_cback_init_data *cb);
/* Sink service: 0 when running (needs init). */
int orvan_bluetooth_avk_start_service(void);
int orvan_bluetooth_avk_stop_service(void);
/* Whether phones can find the device and connect to it. */
int orvan_bluetooth_set_visibility(int discoverable, int connectable);
/* Drops the link of a phone; 0 means every phone. */
int orvan_bluetooth_disconnect(int index);
/* Low-energy and data-gateway callbacks; null for none. */
int orvan_bluetooth_ble_callback(bt_ble_cback_t cb);
int orvan_bluetooth_dg_callback(bt_dg_cback_t cb);

/* ---- echo cancellation of the hands-free service ---- */

/* Hooks into the echo canceller, handed to the manager for calls. */
typedef struct bt_aec_callback_interface {
    int (*aec_enable)(int enable);
    /* Bytes of one block that aec_calculate takes. */
    int (*aec_get_buffer_length)(void);
    /* Near-end (microphone) block with the far-end block that the speaker
     * played: the near end without the echo into out. 0 or -1. */
    int (*aec_calculate)(const char *far_end, const char *near_end, char *out, int len);
    int (*aec_init)(int rate, int channels);
    void (*aec_destroy)(void);
} bt_aec_callback;

/* Stores the hooks (copied) for the hands-free service; null clears them. */
int orvan_aec_callback(bt_aec_callback *cb);

/* The platform's echo canceller. */
int webrtc_aec_enable(int enable);
int webrtc_aec_get_buffer_length(void);
int webrtc_aec_calculate(const char *far_end, const char *near_end, char *out, int len);
int kestrel_apm_init(int rate, int channels);
void kestrel_apm_destroy(void);

#ifdef __cplusplus
#define ORVAN_BT_ASSERT static_assert
#else
#define ORVAN_BT_ASSERT _Static_assert
#endif
/* Layouts hold with 4-byte pointers on the device and 8-byte ones here. */
ORVAN_BT_ASSERT(offsetof(bt_init_info, discoverable) == 2 * sizeof(char *), "init info");
ORVAN_BT_ASSERT(offsetof(bt_init_info, out_bd_addr) == 2 * sizeof(char *) + 8, "init info");
ORVAN_BT_ASSERT(offsetof(avk_data_cback_msg, in_len) == 2 * sizeof(char *), "data msg");
ORVAN_BT_ASSERT(sizeof(avk_data_cback_msg) == 2 * sizeof(char *) + 8 * 4, "data msg");
#undef ORVAN_BT_ASSERT

#ifdef __cplusplus
}
#endif

#endif
