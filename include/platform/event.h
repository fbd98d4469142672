/* Event service of the device platform: front-panel keys and messages between
 * programs. Every subscriber receives every event, whole and unchanged, in the
 * order the service received them; its callback runs on a thread that the
 * subscription owns, never on the subscriber's main loop. */
#ifndef PLATFORM_EVENT_H
#define PLATFORM_EVENT_H

#include <linux/input.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Which member of orvan_event.event is valid. */
typedef enum {
    EVENT_KEY = 256,
    EVENT_MISC = 512,
} EventType;

/* Bytes of misc_event.name and misc_event.type, NUL included. */
#define MISC_EVENT_NAME_LEN 32
#define MISC_EVENT_TYPE_LEN 32

/* A key press, release or repeat (key.type EV_KEY, key.value 1, 0 or 2). */
typedef struct {
    EventType type; /* EVENT_KEY */
    struct input_event key;
} key_event;

/* A message of one program to the others. */
typedef struct {
    char name[MISC_EVENT_NAME_LEN]; /* the sender's name for itself */
    char type[MISC_EVENT_TYPE_LEN]; /* what happened */
    int value[4];                   /* zero unless the message says otherwise */
} misc_event;

typedef struct {
    union {
        key_event key;
        misc_event misc;
    } event;
    EventType type;
} orvan_event;

/* Runs on the subscription's own thread, once per event, in delivery order.
 * It may send events and may release its own subscription. */
typedef void (*EventCallback)(orvan_event event, void *param);

/* A subscription; the fields belong to the service. */
typedef struct {
    int sockfd;
    EventCallback callback;
    void *param;
} event_handler;

/* Subscribes: from its return on, every event sent reaches callback with
 * param. Null when the service is unreachable or callback is null. */
event_handler *orvan_event_handler_get(EventCallback callback, void *param);

/* Ends the subscription and frees it (null is ignored). Once it returns the
 * callback is not running and never runs again, unless it is called from the
 * callback itself: that run finishes first. */
void orvan_event_handler_put(event_handler *handler);

/* Hands one event to the service. 0 once the service has accepted it; -1 when
 * the service is unreachable or refuses the record (a misc_event whose name
 * or type lacks its NUL). */
int orvan_event_send(orvan_event event);

/* The record's layout holds on the 32-bit device and on 64-bit hosts alike:
 * an input_event is a timeval (two longs) and 8 bytes. */
#ifdef __cplusplus
#define ORVAN_EVENT_ASSERT static_assert
#else
#define ORVAN_EVENT_ASSERT _Static_assert
#endif
ORVAN_EVENT_ASSERT(sizeof(struct input_event) == 2 * sizeof(long) + 8, "input_event layout");
ORVAN_EVENT_ASSERT(offsetof(key_event, type) == 0, "key_event.type first");
ORVAN_EVENT_ASSERT(offsetof(key_event, key) == sizeof(long), "key_event.key after type");
ORVAN_EVENT_ASSERT(offsetof(misc_event, name) == 0 && offsetof(misc_event, type) == 32 &&
                       offsetof(misc_event, value) == 64 && sizeof(misc_event) == 80,
                   "misc_event layout");
ORVAN_EVENT_ASSERT(offsetof(orvan_event, event) == 0 && offsetof(orvan_event, type) == 80,
                   "orvan_event layout");
ORVAN_EVENT_ASSERT(sizeof(orvan_event) == (sizeof(long) == 4 ? 84 : 88), "orvan_event size");
#undef ORVAN_EVENT_ASSERT

#ifdef __cplusplus
}
#endif

#endif
