/* A singly linked list of untyped pointers with a head, a tail and a count.
 * The list never owns the data: the caller frees it, directly or through the
 * callback of list_destroy. No locking: callers serialize. */
#ifndef LIBS_CHAIN_CHAIN_H
#define LIBS_CHAIN_CHAIN_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct node {
    void *data;
    struct node *next;
} node;

typedef struct List {
    node *head; /* first node, or null when empty */
    node *tail; /* last node; meaningful only while head is not null */
    int32_t len;
} List;

/* Returns 0 when data (a stored pointer) and key are equal. */
typedef int (*list_compare_fn)(const void *data, const void *key);
/* For sorting: > 0 when a goes after b. */
typedef int (*list_order_fn)(const void *a, const void *b);
typedef void (*list_visit_fn)(void *data, void *user_data);
/* Traversal goes on while this returns > 0; it may delete the node it is given. */
typedef int (*list_visit_cond_fn)(List *list, void *data, void *user_data);
typedef void (*list_free_fn)(void *data);

/* Makes the list empty (frees nothing). Returns list. */
List *list_init(List *list);
bool is_empty(List *list);

/* Node allocation failure aborts the process. */
void list_insert_at_head(List *list, void *data);
void list_insert_at_tail(List *list, void *data);
void list_insert(List *list, void *data); /* same as list_insert_at_tail */
/* Inserts after the node at 1-based position (below 1 counts as 1); nothing
 * when the list has fewer than position nodes. */
void list_insert_at_index(List *list, void *data, int position);

/* Unlink and free the first node matching key / the node at 0-based index;
 * return its data, or null when there is none. */
void *list_delete(List *list, const void *key, list_compare_fn compare);
void *list_delete_at_index(List *list, int index);

/* Data of the first node matching key / at 0-based index, or null. */
void *list_search(List *list, const void *key, list_compare_fn compare);
void *list_get_element(List *list, int index);
int list_get_length(List *list);

void list_traverse(List *list, list_visit_fn visit, void *user_data);
/* Stops at the first visit result that is 0 or negative and returns it; 0 when
 * every call returned a positive value. */
int list_traverse_cond(List *list, list_visit_cond_fn visit, void *user_data);

/* Stable ascending sort: equal nodes keep their order. Quadratic. */
void list_sort(List *list, list_order_fn compare);
void list_reverse(List *list);

/* Calls free_data (when not null) on every data, frees every node, leaves the
 * list empty. Returns list. */
List *list_destroy(List *list, list_free_fn free_data);

#ifdef __cplusplus
}
#endif

#endif
