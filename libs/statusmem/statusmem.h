/* Status registry: one shared slot per audio domain, so that any process can
 * learn which source holds the audio and whether it plays. Every slot access
 * is serialized by an exclusive flock on /var/run/sharemem.lock. */
#ifndef LIBS_STATUSMEM_STATUSMEM_H
#define LIBS_STATUSMEM_STATUSMEM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Audio domains; the value is the slot index. */
typedef enum memory_domain {
    UNKNOWN_DOMAIN = 0,
    SDCARD_DOMAIN = 1,
    UDISK_DOMAIN = 2,
    RENDER_DOMAIN = 3,
    AIRPLAY_DOMAIN = 4,
    ATALK_DOMAIN = 5,
    LOCALPLAYER_DOMAIN = 6,
    VR_DOMAIN = 7,
    BT_HS_DOMAIN = 8,
    BT_AVK_DOMAIN = 9,
    LAPSULE_DOMAIN = 10,
    TONE_DOMAIN = 11,
    MUSICPLAYER_DOMAIN = 12,
    CUSTOM_DOMAIN = 13,
    MAX_DOMAIN = 14 /* count of domains, not a slot */
} memory_domain;

/* Slot values. */
typedef enum module_status {
    STATUS_ERROR = -1, /* share_mem_statusget could not read; never stored */
    STATUS_SHUTDOWN = 0,
    STATUS_RUNNING = 1,
    STATUS_EXTRACT = 2,
    STATUS_INSERT = 3,
    STATUS_PLAYING = 4,
    STATUS_PAUSE = 5,
    WAIT_RESPONSE = 6,
    RESPONSE_DONE = 7,
    RESPONSE_PAUSE = 8,
    RESPONSE_CANCEL = 9,
    STATUS_MAX = 10 /* count of statuses, not a value */
} module_status;

/* Names indexed by value, each table ended by a null entry. */
extern const char *const module_status_str[STATUS_MAX + 2];
extern const char *const memory_domain_str[MAX_DOMAIN + 2];

/* Makes sure the lock file exists and attaches the segment once per process.
 * 0 attached (also when already attached), -1 on failure. */
int share_mem_init(void);

/* Copies the slot of domain (0..13) into *status. 0, or -1 when the domain is
 * out of range, the lock fails or the process is not attached (*status is then
 * untouched). */
int share_mem_get(int domain, int *status);

/* Stores status into the slot of domain (0..13). 0 or -1. */
int share_mem_set(int domain, int status);

/* The status of domain, or STATUS_ERROR when it cannot be read. */
int share_mem_statusget(int domain);

/* Sets every slot to STATUS_SHUTDOWN. 0 or -1. */
int share_mem_clear(void);

/* Finds the one domain that plays or is paused (card, disk and tone slots are
 * never considered). 0 with *domain set (UNKNOWN_DOMAIN when none), -1 on a
 * read failure or when more than one is active (*domain then holds the last
 * active one found). */
int share_mem_get_active_domain(memory_domain *domain);

/* Detaches; the last process to detach removes the segment. 0 or -1. */
int share_mem_destory(void);

/* MAX_DOMAIN (14). */
int get_domain_cnt(void);

/* STATUS_MAX (10). */
int get_status_cnt(void);

#ifdef __cplusplus
}
#endif

#endif
