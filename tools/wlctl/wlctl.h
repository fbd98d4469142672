/* Access to the Wi-Fi chip's driver through its private ioctl on "wlan0". */
#ifndef TOOLS_WLCTL_WLCTL_H
#define TOOLS_WLCTL_WLCTL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Driver commands that carry a named variable ("iovar"). */
#define WLC_GET_VAR 262
#define WLC_SET_VAR 263

/* Opens the control socket: 0, or -1. */
int wl_init(void);
/* Closes the control socket: 0. */
int wl_exit(void);
/* Sends driver command cmd with len bytes at buf (set: 1 to set, 0 to get):
 * 0, or -1. */
int wl_ioctl(int cmd, int set, void *buf, int len);
/* Sets (set != 0) or gets the driver variable name; a get leaves the
 * driver's answer in the first len bytes of buf. The ioctl's result. */
int wl_iovar(const char *name, int set, void *buf, int len);

#ifdef __cplusplus
}
#endif

#endif
