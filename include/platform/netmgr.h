/* Network manager of the device platform: one daemon owns the radio and
 * switches it between access-point and station mode for its registered
 * clients. Clients ask through request_wifi_mode; the outcome reaches every
 * registered client later as a JSON event text on a thread of the client
 * library:
 *   {"name": "netmgr", "type": event_type_str[EVENT], "content": "...", ...}
 * WIFI_MODE events carry the new mode in "content" ("AP", "STA", "WIFI_NULL",
 * ...) and the previous one in "last". STA_STATUS events carry
 * "STA_CONNECT_STARTING", "STA_CONNECT_SUCCEEDED" or "STA_CONNECT_FAILED"
 * (then with a "reason"), or "STA_SCAN_OVER". The records below cross the
 * interface by value; their byte layout is fixed (32-bit ints, 4-byte
 * alignment, no pointers). */
#ifndef PLATFORM_NETMGR_H
#define PLATFORM_NETMGR_H

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NETMGR_NAME_LEN 32
#define NETMGR_SSID_LEN 64
#define NETMGR_PSK_LEN 128
#define NETMGR_BSSID_LEN 17

typedef struct wifi_client_register {
    pid_t pid;
    int reset;
    int priority;
    char name[NETMGR_NAME_LEN]; /* the client's name, NUL-terminated */
    int remove;
} wifi_client_register;

typedef enum {
    CHECKMODE = 0,
    SW_AP = 1,
    SW_STA = 2,
    SW_NEXT_NET = 3,
    SW_NETCFG = 4,
    STOP_WIFI = 5,
    STARTUP_ETHERNET = 6,
    STOP_ETHERNET = 7,
    SET_HOSTNAME = 8,
    SW_VIRTUAL_DEV = 9,
} wifi_cmd_t;

/* SW_STA: the network to join. An empty ssid joins the saved network. */
typedef struct {
    char ssid[NETMGR_SSID_LEN];
    char psk[NETMGR_PSK_LEN];
    char bssid[NETMGR_BSSID_LEN];
    int sta_timeout; /* seconds; 0 for the manager's default */
    int ip_timeout;
} station_t;

/* SW_AP: the access point to open. */
typedef struct {
    char ssid[NETMGR_SSID_LEN];
    char psk[NETMGR_PSK_LEN];
    char bssid[NETMGR_BSSID_LEN];
} softap_t;

typedef struct {
    int timeout;
    int channel_holding_time;
    char key[32];
    char product_model[64];
    char wl_module[16];
    char method;
    char device_id[32];
    char device_type[32];
} network_config_t;

typedef struct wifi_ctl_msg_s {
    pid_t pid;
    char name[NETMGR_NAME_LEN]; /* the requesting client */
    wifi_cmd_t cmd;
    bool force;
    union {
        station_t switch_station_cmd_param;
        softap_t switch_softap_cmd_param;
        network_config_t switch_network_config_cmd_param;
    } param;
} wifi_ctl_msg_t;

typedef enum {
    AP = 0,
    STA = 1,
    AIRKISS = 2,
    STANET = 3,
    STA_WAIT = 4, /* a switch to station mode is under way */
    AP_WAIT = 5,  /* a switch to access-point mode is under way */
    WIFI_NULL = 6,
} wifi_mode_t;

typedef enum {
    ETHER_NULL = 0,
    ETHER_DISCONNECT = 1,
    ETHER_WAIT = 2,
    ETHER_CONNECT = 3,
} ether_status_t;

typedef struct wifi_info {
    wifi_mode_t wifi_mode;
    ether_status_t ether_status;
    char ssid[NETMGR_SSID_LEN]; /* the joined network or the open access point */
    /* "xx:xx:xx:xx:xx:xx" fills all 17 bytes: no NUL after a whole address. */
    char bssid[NETMGR_BSSID_LEN];
} wifi_info_t;

/* A decoded event, as clients commonly keep it. */
typedef struct event_info {
    char name[8];
    char type[32];
    char content[32];
    void *param;
} event_info_t;

typedef enum {
    WIFI_MODE = 0,
    STA_STATUS = 1,
    AP_STATUS = 2,
    NETWORK_CONFIGURE = 3,
    ETHER_STATUS = 4,
    STA_IP_CHANGE = 5,
    ETH_IP_CHANGE = 6,
    INVALID = 7,
} EVENT;

/* Text of each event type, indexed by EVENT (INVALID included). */
extern const char *const event_type_str[INVALID + 1];

/* Called with each event text (NUL-terminated JSON) on the client library's
 * own thread, one event at a time, in the order the manager sent them. The
 * text is valid only during the call. The return value is ignored. */
typedef int (*network_callback_t)(const char *text);

/* Registers this process as client.name and starts delivering events to
 * callback. With client.reset set, the name is taken over from a registration
 * of that name left behind by another process. 0 when registered; -1 when
 * the manager cannot be reached or refuses (an empty name, a name in use
 * without reset, or this process registered already). A registration ends
 * when the manager stops; it can then be made again. */
int register_to_networkmanager(wifi_client_register client, network_callback_t callback);

/* Ends this process's registration and stops its event thread; nothing more
 * is delivered once it returns. 0, or -1 when not registered. Not to be
 * called from inside the callback. */
int unregister_from_networkmanager(void);

/* The current mode; wifi_mode WIFI_NULL when the manager cannot be reached.
 * Needs no registration. */
wifi_info_t get_wifi_mode(void);

/* Asks for a mode switch. true when the manager accepted the request (this
 * process must be registered); the switch itself is reported later through
 * the events. */
bool request_wifi_mode(wifi_ctl_msg_t msg);

#ifdef __cplusplus
}
#endif

/* The layouts hold on the 32-bit device and on 64-bit hosts alike. */
#ifdef __cplusplus
#define NETMGR_STATIC_ASSERT static_assert
#else
#define NETMGR_STATIC_ASSERT _Static_assert
#endif
NETMGR_STATIC_ASSERT(sizeof(pid_t) == 4 && sizeof(int) == 4 && sizeof(bool) == 1, "netmgr types");
NETMGR_STATIC_ASSERT(sizeof(wifi_client_register) == 48, "wifi_client_register size");
NETMGR_STATIC_ASSERT(offsetof(wifi_client_register, reset) == 4, "reset");
NETMGR_STATIC_ASSERT(offsetof(wifi_client_register, priority) == 8, "priority");
NETMGR_STATIC_ASSERT(offsetof(wifi_client_register, name) == 12, "name");
NETMGR_STATIC_ASSERT(offsetof(wifi_client_register, remove) == 44, "remove");
NETMGR_STATIC_ASSERT(sizeof(wifi_cmd_t) == 4 && sizeof(wifi_mode_t) == 4, "enum size");
NETMGR_STATIC_ASSERT(sizeof(station_t) == 220, "station_t size");
NETMGR_STATIC_ASSERT(offsetof(station_t, psk) == 64, "station psk");
NETMGR_STATIC_ASSERT(offsetof(station_t, bssid) == 192, "station bssid");
NETMGR_STATIC_ASSERT(offsetof(station_t, sta_timeout) == 212, "sta_timeout");
NETMGR_STATIC_ASSERT(offsetof(station_t, ip_timeout) == 216, "ip_timeout");
NETMGR_STATIC_ASSERT(sizeof(softap_t) == 209, "softap_t size");
NETMGR_STATIC_ASSERT(offsetof(softap_t, psk) == 64 && offsetof(softap_t, bssid) == 192, "softap");
NETMGR_STATIC_ASSERT(sizeof(network_config_t) == 188, "network_config_t size");
NETMGR_STATIC_ASSERT(offsetof(network_config_t, channel_holding_time) == 4, "holding time");
NETMGR_STATIC_ASSERT(offsetof(network_config_t, key) == 8, "key");
NETMGR_STATIC_ASSERT(offsetof(network_config_t, product_model) == 40, "product_model");
NETMGR_STATIC_ASSERT(offsetof(network_config_t, wl_module) == 104, "wl_module");
NETMGR_STATIC_ASSERT(offsetof(network_config_t, method) == 120, "method");
NETMGR_STATIC_ASSERT(offsetof(network_config_t, device_id) == 121, "device_id");
NETMGR_STATIC_ASSERT(offsetof(network_config_t, device_type) == 153, "device_type");
NETMGR_STATIC_ASSERT(sizeof(wifi_ctl_msg_t) == 264, "wifi_ctl_msg_t size");
NETMGR_STATIC_ASSERT(offsetof(wifi_ctl_msg_t, name) == 4, "msg name");
NETMGR_STATIC_ASSERT(offsetof(wifi_ctl_msg_t, cmd) == 36, "msg cmd");
NETMGR_STATIC_ASSERT(offsetof(wifi_ctl_msg_t, force) == 40, "msg force");
NETMGR_STATIC_ASSERT(offsetof(wifi_ctl_msg_t, param) == 44, "msg param");
NETMGR_STATIC_ASSERT(sizeof(wifi_info_t) == 92, "wifi_info_t size");
NETMGR_STATIC_ASSERT(offsetof(wifi_info_t, ether_status) == 4, "ether_status");
NETMGR_STATIC_ASSERT(offsetof(wifi_info_t, ssid) == 8, "info ssid");
NETMGR_STATIC_ASSERT(offsetof(wifi_info_t, bssid) == 72, "info bssid");
NETMGR_STATIC_ASSERT(offsetof(event_info_t, type) == 8, "event type");
NETMGR_STATIC_ASSERT(offsetof(event_info_t, content) == 40, "event content");
NETMGR_STATIC_ASSERT(offsetof(event_info_t, param) == 72, "event param");
#undef NETMGR_STATIC_ASSERT

#endif
