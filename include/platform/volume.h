/* Volume service of the device platform: one volume per domain on 0-100,
 * kept across restarts. The music domain is also the player's volume. */
#ifndef PLATFORM_VOLUME_H
#define PLATFORM_VOLUME_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum volume_domain {
    MUSIC_VOLUME = 0,
    BT_CALL_VOLUME = 1,
    BT_MUSIC_VOLUME = 2,
} volume_domain;

#define ORVAN_VOLUME_MIN 0
#define ORVAN_VOLUME_MAX 100

/* The domain's volume, ORVAN_VOLUME_MIN..ORVAN_VOLUME_MAX (a default when
 * none was ever set); -1 for an unknown domain. */
#ifdef __cplusplus
int orvan_volume_get(volume_domain domain = MUSIC_VOLUME);
#else
int orvan_volume_get(volume_domain domain);
#endif

/* Stores volume for domain and, for MUSIC_VOLUME, sets the running player to
 * it. 0 when stored; -1 for a volume outside 0-100, an unknown domain or a
 * failed write. */
int orvan_volume_set(int volume, volume_domain domain);

#ifdef __cplusplus
}
#endif

#endif
