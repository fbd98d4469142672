/* Utilities of the device platform: the command runner, mount and network
 * interface queries, and the kind of audio system. */
#ifndef PLATFORM_UTIL_H
#define PLATFORM_UTIL_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs a fixed command text with /bin/sh -c and waits for it. Never pass it
 * text from outside: run such programs with an argument vector instead.
 * The command's exit status (0 on success), 128 + n when signal n ended it,
 * -1 when it could not be started. */
int orvan_system(const char *cmd);

/* Whether path is a mount point (per the mount table of this process). */
bool orvan_path_is_mount(const char *path);

/* Bytes of the IPv4 address text "ddd.ddd.ddd.ddd", NUL included. */
#define IP_ADDR_STR_LEN 16

/* Writes the IPv4 address of interface ifname as dotted text into buf (len
 * bytes, at least IP_ADDR_STR_LEN for every address to fit). 0 on success;
 * -1 when the interface has no address or buf is too small (buf untouched). */
int get_ip_addr(const char *ifname, char *buf, size_t len);

/* Forms of get_mac_addr's text. */
#define MAC_ADDR_PLAIN 0 /* twelve lower-case hex digits: "0a1b2c3d4e5f" */
#define MAC_ADDR_COLON 1 /* six groups separated by ':': "0a:1b:2c:3d:4e:5f" */

/* Bytes that buf of get_mac_addr must hold (enough for either form). */
#define MAC_ADDR_STR_LEN 18

/* Writes the hardware address of interface ifname into buf (at least
 * MAC_ADDR_STR_LEN bytes) in the form flag names. 0 on success; -1 when it
 * cannot be read or flag is unknown (buf untouched). */
int get_mac_addr(const char *ifname, char *buf, int flag);

/* Audio systems of get_audio_type. */
#define AUDIO_OSS 1
#define AUDIO_ALSA 2

/* The device's audio system: "audio"/"type" of /usr/data/system.ini ("oss"
 * or "alsa"); AUDIO_ALSA when the setting is missing or unknown. */
int get_audio_type(void);

/* Whether the OSS playback device dev (null: "/dev/dsp") is free for a new
 * player: 0 when it can be opened, 1 while another user holds it, -1 when it
 * cannot be used at all (missing, no permission). */
int check_dsp_opt(const char *dev);

#ifdef __cplusplus
}
#endif

#endif
