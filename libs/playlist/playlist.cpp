#include "libs/playlist/playlist.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <new>

// Holders of one entry's data: the entry and its copies. The data is freed
// when the last holder goes, so a copied list can be destroyed after the
// original without freeing the data twice.
struct music_data_ref {
    std::atomic<int> holders;
};

namespace {

void Say(const char *msg) {
    fputs(msg, stdout);
    fflush(stdout);
}

void FreeTexts(music_info *e) {
    for (char *&t : e->text) {
        free(t);
        t = nullptr;
    }
}

// Fills e->text from src (texts that are null stay null). False when out of
// memory; the texts made so far are freed.
bool CopyTexts(music_info *e, const char *const src[MUSIC_INFO_TEXTS]) {
    for (int i = 0; i < MUSIC_INFO_TEXTS; i++) {
        if (src[i] == nullptr) {
            continue;
        }
        e->text[i] = strdup(src[i]);
        if (e->text[i] == nullptr) {
            FreeTexts(e);
            return false;
        }
    }
    return true;
}

int Length(const musiclist *list) {
    return list->list.len;
}

music_info *EntryAt(musiclist *list, int index) {
    if (index < 0 || index >= Length(list)) {
        return nullptr;
    }
    return static_cast<music_info *>(list_get_element(&list->list, index));
}

music_info *MakeCurrent(musiclist *list, int index) {
    music_info *e = EntryAt(list, index);
    if (e != nullptr) {
        list->current_index = index;
    }
    return e;
}

}  // namespace

extern "C" {

musiclist *orvan_musiclist_create(musiclist_free_fn free_data) {
    musiclist *list = static_cast<musiclist *>(calloc(1, sizeof *list));
    if (list == nullptr) {
        return nullptr;
    }
    list_init(&list->list);
    list->max_index = -1;
    list->current_index = -1;
    list->play_mode = 0;
    list->free_data = free_data;
    srand(static_cast<unsigned>(time(nullptr)));
    return list;
}

music_info *orvan_musiclist_get_info(int key, const char *t1, const char *t2, const char *t3,
                                     const char *t4, const char *t5, void *data) {
    music_info *e = static_cast<music_info *>(calloc(1, sizeof *e));
    if (e == nullptr) {
        return nullptr;
    }
    const char *texts[MUSIC_INFO_TEXTS] = {t1, t2, t3, t4, t5};
    if (!CopyTexts(e, texts)) {
        free(e);
        return nullptr;
    }
    if (data != nullptr) {
        e->_ref = new (std::nothrow) music_data_ref{{1}};
        if (e->_ref == nullptr) {
            FreeTexts(e);
            free(e);
            return nullptr;
        }
    }
    e->key = key;
    e->data = data;
    return e;
}

music_info *orvan_musiclist_copy_info(const music_info *entry) {
    if (entry == nullptr) {
        return nullptr;
    }
    music_info *e = static_cast<music_info *>(calloc(1, sizeof *e));
    if (e == nullptr) {
        return nullptr;
    }
    if (!CopyTexts(e, entry->text)) {
        free(e);
        return nullptr;
    }
    e->key = entry->key;
    e->data = entry->data;
    e->_ref = entry->_ref;
    if (e->_ref != nullptr) {
        e->_ref->holders.fetch_add(1);
    }
    return e;
}

void orvan_musiclist_free_music_info(music_info *entry, musiclist_free_fn free_data) {
    if (entry == nullptr) {
        return;
    }
    FreeTexts(entry);
    bool last = true;
    if (entry->_ref != nullptr) {
        last = entry->_ref->holders.fetch_sub(1) == 1;
        if (last) {
            delete entry->_ref;
        }
    }
    if (last && free_data != nullptr && entry->data != nullptr) {
        free_data(entry->data);
    }
    free(entry);
}

int orvan_musiclist_insert(musiclist *list, music_info *entry) {
    if (list == nullptr || entry == nullptr) {
        return -1;
    }
    if (entry->data != nullptr && list->free_data == nullptr) {
        Say("free_data of musiclist is null\n");
        return -1;
    }
    // A capacity lowered below the count is met here as well, so the list
    // never ends up holding more than its capacity.
    while (list->max_index >= 0 && Length(list) >= list->max_index) {
        if (orvan_musiclist_delete_index(list, 0) != 0) {
            Say("delete oldest info failed\n");
            return -1;
        }
    }
    list_insert_at_tail(&list->list, entry);
    if (list->current_index < 0) {
        list->current_index = 0;
    }
    return Length(list) - 1;
}

int orvan_musiclist_delete_index(musiclist *list, int index) {
    if (list == nullptr || index < 0 || index >= Length(list)) {
        return -1;
    }
    music_info *e = static_cast<music_info *>(list_delete_at_index(&list->list, index));
    orvan_musiclist_free_music_info(e, list->free_data);
    int len = Length(list);
    if (index < list->current_index) {
        list->current_index--;
    }
    // Deleting the current last entry leaves the position on the new last
    // one rather than past the end; an empty list has none.
    if (list->current_index >= len) {
        list->current_index = len - 1;
    }
    return 0;
}

int orvan_musiclist_get_length(musiclist *list) {
    return list == nullptr ? -1 : Length(list);
}

int orvan_musiclist_set_max_index(musiclist *list, int max_index) {
    if (list == nullptr) {
        return -1;
    }
    list->max_index = max_index;
    return 0;
}

int orvan_musiclist_get_max_index(musiclist *list) {
    return list == nullptr ? -1 : list->max_index;
}

int orvan_musiclist_set_play_mode(musiclist *list, int mode) {
    if (list == nullptr) {
        return -1;
    }
    list->play_mode = mode;
    return 0;
}

int orvan_musiclist_get_play_mode(musiclist *list) {
    return list == nullptr ? 0 : list->play_mode;
}

int orvan_musiclist_get_current_index(musiclist *list) {
    return list == nullptr ? -1 : list->current_index;
}

music_info *orvan_musiclist_get_current(musiclist *list) {
    return list == nullptr ? nullptr : EntryAt(list, list->current_index);
}

music_info *orvan_musiclist_get_index(musiclist *list, int index) {
    return list == nullptr ? nullptr : EntryAt(list, index);
}

music_info *orvan_musiclist_set_index(musiclist *list, int index) {
    return list == nullptr ? nullptr : MakeCurrent(list, index);
}

music_info *orvan_musiclist_set_next(musiclist *list, int forced) {
    if (list == nullptr || Length(list) == 0) {
        return nullptr;
    }
    int len = Length(list);
    int cur = list->current_index < 0 ? -1 : list->current_index;
    switch (list->play_mode) {
        case MUSICLIST_MODE_REPEAT_ONE:
            if (!forced && cur >= 0) {
                return MakeCurrent(list, cur);
            }
            return MakeCurrent(list, (cur + 1) % len);
        case MUSICLIST_MODE_RANDOM:
            return MakeCurrent(list, rand() % len);
        default:
            return MakeCurrent(list, (cur + 1) % len);
    }
}

music_info *orvan_musiclist_set_prev(musiclist *list) {
    if (list == nullptr || Length(list) == 0) {
        return nullptr;
    }
    int len = Length(list);
    if (list->play_mode == MUSICLIST_MODE_RANDOM) {
        return MakeCurrent(list, rand() % len);
    }
    int cur = list->current_index;
    return MakeCurrent(list, cur <= 0 ? len - 1 : cur - 1);
}

musiclist *orvan_musiclist_copy(musiclist *list) {
    if (list == nullptr) {
        return nullptr;
    }
    musiclist *copy = orvan_musiclist_create(list->free_data);
    if (copy == nullptr) {
        return nullptr;
    }
    for (node *n = list->list.head; n != nullptr; n = n->next) {
        music_info *e = orvan_musiclist_copy_info(static_cast<music_info *>(n->data));
        if (e == nullptr) {
            orvan_musiclist_destory(copy);
            return nullptr;
        }
        list_insert_at_tail(&copy->list, e);
    }
    copy->max_index = list->max_index;
    copy->current_index = list->current_index;
    copy->play_mode = list->play_mode;
    return copy;
}

int orvan_musiclist_clean(musiclist *list) {
    if (list == nullptr) {
        return -1;
    }
    while (list->list.head != nullptr) {
        orvan_musiclist_free_music_info(
            static_cast<music_info *>(list_delete_at_index(&list->list, 0)), list->free_data);
    }
    list->max_index = -1;
    list->current_index = -1;
    list->play_mode = 0;
    return 0;
}

int orvan_musiclist_destory(musiclist *list) {
    if (list == nullptr) {
        return -1;
    }
    orvan_musiclist_clean(list);
    free(list);
    return 0;
}

}  // extern "C"
