#include "libs/chain/chain.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

// Checked in every build type, unlike assert(): running on with a lost node
// would corrupt the list.
#define CHAIN_ASSERT(expr)                                                                       \
    do {                                                                                         \
        if (!(expr)) {                                                                           \
            fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", __FILE__, __LINE__, __func__, \
                    #expr);                                                                      \
            abort();                                                                             \
        }                                                                                        \
    } while (0)

node *new_node(void *data) {
    node *n = static_cast<node *>(malloc(sizeof(node)));
    CHAIN_ASSERT(n != NULL && "node allocation failed");
    n->data = data;
    n->next = nullptr;
    return n;
}

// The node before index, or null for index 0; index must be in range.
node *predecessor(List *list, int index) {
    node *prev = nullptr;
    node *cur = list->head;
    for (int i = 0; i < index; ++i) {
        prev = cur;
        cur = cur->next;
    }
    return prev;
}

void *unlink_after(List *list, node *prev) {
    node *victim = prev ? prev->next : list->head;
    if (prev) {
        prev->next = victim->next;
    } else {
        list->head = victim->next;
    }
    if (victim == list->tail) {
        list->tail = prev;
    }
    --list->len;
    void *data = victim->data;
    free(victim);
    return data;
}

}  // namespace

extern "C" {

List *list_init(List *list) {
    list->head = nullptr;
    list->tail = nullptr;
    list->len = 0;
    return list;
}

bool is_empty(List *list) {
    return list->head == nullptr;
}

void list_insert_at_head(List *list, void *data) {
    node *n = new_node(data);
    n->next = list->head;
    if (!list->head) {
        list->tail = n;
    }
    list->head = n;
    ++list->len;
}

void list_insert_at_tail(List *list, void *data) {
    node *n = new_node(data);
    if (list->head) {
        list->tail->next = n;
    } else {
        list->head = n;
    }
    list->tail = n;
    ++list->len;
}

void list_insert(List *list, void *data) {
    list_insert_at_tail(list, data);
}

void list_insert_at_index(List *list, void *data, int position) {
    if (position < 1) {
        position = 1;
    }
    node *after = list->head;
    for (int i = 1; after && i < position; ++i) {
        after = after->next;
    }
    if (!after) {
        return;
    }
    node *n = new_node(data);
    n->next = after->next;
    after->next = n;
    if (after == list->tail) {
        list->tail = n;
    }
    ++list->len;
}

void *list_delete(List *list, const void *key, list_compare_fn compare) {
    node *prev = nullptr;
    for (node *cur = list->head; cur; prev = cur, cur = cur->next) {
        if (compare(cur->data, key) == 0) {
            return unlink_after(list, prev);
        }
    }
    return nullptr;
}

void *list_delete_at_index(List *list, int index) {
    if (index < 0 || index >= list->len) {
        return nullptr;
    }
    return unlink_after(list, predecessor(list, index));
}

void *list_search(List *list, const void *key, list_compare_fn compare) {
    for (node *cur = list->head; cur; cur = cur->next) {
        if (compare(cur->data, key) == 0) {
            return cur->data;
        }
    }
    return nullptr;
}

void *list_get_element(List *list, int index) {
    if (index < 0 || index >= list->len) {
        return nullptr;
    }
    node *cur = list->head;
    for (int i = 0; i < index; ++i) {
        cur = cur->next;
    }
    return cur->data;
}

int list_get_length(List *list) {
    return list->len;
}

void list_traverse(List *list, list_visit_fn visit, void *user_data) {
    for (node *cur = list->head; cur; cur = cur->next) {
        visit(cur->data, user_data);
    }
}

int list_traverse_cond(List *list, list_visit_cond_fn visit, void *user_data) {
    node *cur = list->head;
    while (cur) {
        node *next = cur->next;  // the visitor may delete cur
        int rc = visit(list, cur->data, user_data);
        if (rc <= 0) {
            return rc;
        }
        cur = next;
    }
    return 0;
}

void list_sort(List *list, list_order_fn compare) {
    List sorted;
    list_init(&sorted);
    while (list->head) {
        node *min_prev = nullptr;
        node *min = list->head;
        for (node *prev = list->head, *cur = prev->next; cur; prev = cur, cur = cur->next) {
            if (compare(min->data, cur->data) > 0) {  // strict: the first of equals wins
                min = cur;
                min_prev = prev;
            }
        }
        if (min_prev) {
            min_prev->next = min->next;
        } else {
            list->head = min->next;
        }
        if (min == list->tail) {
            list->tail = min_prev;
        }
        min->next = nullptr;
        if (sorted.head) {
            sorted.tail->next = min;
        } else {
            sorted.head = min;
        }
        sorted.tail = min;
        ++sorted.len;
    }
    *list = sorted;
}

void list_reverse(List *list) {
    node *prev = nullptr;
    node *cur = list->head;
    list->tail = cur;
    while (cur) {
        node *next = cur->next;
        cur->next = prev;
        prev = cur;
        cur = next;
    }
    list->head = prev;
}

List *list_destroy(List *list, list_free_fn free_data) {
    node *cur = list->head;
    while (cur) {
        node *next = cur->next;
        if (free_data) {
            free_data(cur->data);
        }
        free(cur);
        cur = next;
    }
    return list_init(list);
}

}  // extern "C"
