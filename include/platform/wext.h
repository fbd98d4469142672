/* The wireless-extensions requests of the program to the Wi-Fi driver of
 * "wlan0", through one call of the platform.
 *
 * On the device orvan_wext_ioctl(fd, request, wrq) is ioctl(fd, request,
 * wrq): the driver answers. On the PC wlan0 has no wireless driver; there the
 * platform answers, for "wlan0" only, these requests from the simulated radio
 * of the network manager, the way a driver does (same data, same errors):
 *
 *   SIOCSIWSCAN   starts a scan; the first SIOCGIWSCAN after it fails with
 *                 EAGAIN (the scan takes a moment), the next ones deliver it
 *   SIOCGIWSCAN   the scan result: a stream of struct iw_event records in the
 *                 kernel's layout for this machine's word size, for libiw's
 *                 iw_init_event_stream / iw_extract_event_stream. Per access
 *                 point: SIOCGIWAP, SIOCGIWESSID (length 0 for a hidden
 *                 network), SIOCGIWMODE, SIOCGIWFREQ (channel, then
 *                 frequency), IWEVQUAL, SIOCGIWENCODE, SIOCGIWRATE and, for a
 *                 protected network, IWEVGENIE. A buffer too small fails with
 *                 E2BIG and wrq->u.data.length set to the size needed.
 *   SIOCGIWRANGE  the driver's ranges (we_version_compiled 22, qualities
 *                 0 to 5, the 2.4 GHz channels)
 *   SIOCGIWSTATS  the link quality and level; EOPNOTSUPP while not joined
 *   SIOCGIWNAME, SIOCGIWESSID, SIOCGIWAP, SIOCGIWMODE, SIOCGIWFREQ,
 *   SIOCGIWENCODE, SIOCGIWRATE
 *                 the current link (network name, access point, mode,
 *                 frequency, encryption, bit rate)
 *
 * Without an interface wlan0 these fail with ENODEV; without the network
 * manager, all but SIOCGIWNAME and SIOCGIWRANGE fail with ENETDOWN. Every other request, and
 * every request for another interface, goes to ioctl().
 *
 * On the PC the same answers also reach libiw's own request helpers
 * (iw_get_range_info, iw_get_basic_config, iw_get_stats, iw_get_ext) and
 * plain ioctl() calls of a program linked with the platform's wext library. */
#ifndef PLATFORM_WEXT_H
#define PLATFORM_WEXT_H

#ifdef __cplusplus
extern "C" {
#endif

struct iwreq;

/* 0 (or the request's non-negative result) on success; -1 with errno set on
 * failure, as ioctl(). */
int orvan_wext_ioctl(int fd, unsigned long request, struct iwreq *wrq);

#ifdef __cplusplus
}
#endif

#endif
