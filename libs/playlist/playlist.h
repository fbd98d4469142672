/* Music list: an ordered list of music entries with a current position, an
 * optional capacity and a play mode, answering "next", "previous" and "jump
 * to" the way a player's track list needs. The list owns the entries inserted
 * into it; the caller supplies the function that frees an entry's data.
 * No locking: callers serialize. */
#ifndef LIBS_PLAYLIST_PLAYLIST_H
#define LIBS_PLAYLIST_PLAYLIST_H

#include "libs/chain/chain.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Texts an entry carries. */
#define MUSIC_INFO_TEXTS 5

/* Play modes; any other value steps in order. */
#define MUSICLIST_MODE_ORDER 0
#define MUSICLIST_MODE_REPEAT_ONE 1
#define MUSICLIST_MODE_RANDOM 2

typedef void (*musiclist_free_fn)(void *data);

struct music_data_ref;

typedef struct music_info {
    int key;
    char *text[MUSIC_INFO_TEXTS]; /* owned copies, null where none was given */
    void *data;                   /* opaque, freed through the list's free_data */
    /* Shared by the copies of one entry, so that their data is freed once,
     * by the last of them to go. Belongs to the library. */
    struct music_data_ref *_ref;
} music_info;

typedef struct musiclist {
    List list;                   /* of music_info * */
    int max_index;               /* capacity; negative means unlimited */
    int current_index;           /* -1 while empty */
    int play_mode;               /* MUSICLIST_MODE_* */
    musiclist_free_fn free_data; /* needed for entries that carry data */
} musiclist;

/* New empty list (unlimited, mode 0); seeds the random generator with the
 * time. Null when out of memory. */
musiclist *orvan_musiclist_create(musiclist_free_fn free_data);

/* New entry with copies of the non-null texts, in the order given, and data.
 * Null when out of memory (nothing is left allocated; data is not touched). */
music_info *orvan_musiclist_get_info(int key, const char *t1, const char *t2, const char *t3,
                                     const char *t4, const char *t5, void *data);

/* Copy of an entry with copies of its texts and the same data pointer, or null. */
music_info *orvan_musiclist_copy_info(const music_info *entry);

/* Frees the texts and the entry; calls free_data(data) when given and no
 * other copy of the entry still holds the data. Null is ignored. */
void orvan_musiclist_free_music_info(music_info *entry, musiclist_free_fn free_data);

/* Appends entry; from then on the list owns it. With a capacity the oldest
 * entries go first, so that the list never holds more than the capacity.
 * The new entry's index; -1 when refused (an entry with data in a list
 * without free_data, a capacity of 0), and the caller keeps the entry. */
int orvan_musiclist_insert(musiclist *list, music_info *entry);

/* Removes and frees the entry at index. 0, or -1 when out of range. */
int orvan_musiclist_delete_index(musiclist *list, int index);

/* Number of entries; -1 for a null list. */
int orvan_musiclist_get_length(musiclist *list);

/* Capacity (negative: unlimited). set gives 0, get the value; -1 for null. */
int orvan_musiclist_set_max_index(musiclist *list, int max_index);
int orvan_musiclist_get_max_index(musiclist *list);

/* set gives 0 (-1 for null), get the mode (0 for null). */
int orvan_musiclist_set_play_mode(musiclist *list, int mode);
int orvan_musiclist_get_play_mode(musiclist *list);

/* The current index (-1 while empty or for null). */
int orvan_musiclist_get_current_index(musiclist *list);

/* The current entry, or null when empty. The list keeps it. */
music_info *orvan_musiclist_get_current(musiclist *list);

/* The entry at index, or null when out of range. The list keeps it. */
music_info *orvan_musiclist_get_index(musiclist *list, int index);

/* Makes index current and returns its entry; null when out of range, and the
 * position stays where it was. */
music_info *orvan_musiclist_set_index(musiclist *list, int index);

/* Steps forward: repeat one stays unless forced (then steps in order), random
 * picks any index (the current one included), other modes go to the next
 * entry and wrap. The new current entry, null when empty. */
music_info *orvan_musiclist_set_next(musiclist *list, int forced);

/* Steps back: random as in set_next, other modes (repeat one too) go to the
 * previous entry, from the first to the last. The new current entry, null
 * when empty. */
music_info *orvan_musiclist_set_prev(musiclist *list);

/* New list with the same settings and position and copies of every entry
 * (sharing their data). Null when out of memory. */
musiclist *orvan_musiclist_copy(musiclist *list);

/* Frees every entry; unlimited, position -1, mode 0. 0 (-1 for null). */
int orvan_musiclist_clean(musiclist *list);

/* Cleans, then frees the list. 0 (-1 for null). */
int orvan_musiclist_destory(musiclist *list);

#ifdef __cplusplus
}
#endif

#endif
