#include "libs/chain/chain.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Item {
    int key;
    const char *tag;
};

int compare_key(const void *data, const void *key) {
    return static_cast<const Item *>(data)->key - *static_cast<const int *>(key);
}

int order_key(const void *a, const void *b) {
    return static_cast<const Item *>(a)->key - static_cast<const Item *>(b)->key;
}

// The tags from head to tail, after checking the invariants of the record.
std::string tags(List *list) {
    std::string out;
    int count = 0;
    node *last = nullptr;
    for (node *n = list->head; n; n = n->next) {
        out += static_cast<Item *>(n->data)->tag;
        last = n;
        ++count;
    }
    EXPECT_EQ(list->len, count);
    EXPECT_EQ(list_get_length(list), count);
    EXPECT_EQ(is_empty(list), count == 0);
    if (last) {
        EXPECT_EQ(list->tail, last) << "tail is not the last node";
        EXPECT_EQ(last->next, nullptr);
    }
    return out;
}

class ChainTest : public testing::Test {
  protected:
    void SetUp() override { list_init(&list); }
    void TearDown() override { list_destroy(&list, nullptr); }
    // Fills the list with items[0..n) at the tail.
    void fill(std::vector<Item> &items) {
        for (Item &it : items) {
            list_insert_at_tail(&list, &it);
        }
    }
    List list;
};

TEST_F(ChainTest, InsertAtEitherEnd) {
    Item a{1, "a"}, b{2, "b"}, c{3, "c"}, d{4, "d"};
    EXPECT_EQ(tags(&list), "");
    list_insert_at_head(&list, &b);  // first node of an empty list is also the tail
    EXPECT_EQ(list.tail->data, &b);
    list_insert_at_head(&list, &a);
    list_insert(&list, &c);
    list_insert_at_tail(&list, &d);
    EXPECT_EQ(tags(&list), "abcd");
}

TEST_F(ChainTest, InsertAtIndex) {
    struct Case {
        int initial;  // nodes a, b, c, ... before the insert
        int position;
        const char *after;  // tags after inserting "X" then "T" at the tail
    };
    const Case cases[] = {
        {3, 5, "abcT"},   // past the end: nothing inserted
        {3, 4, "abcT"},   // one past the end: nothing either
        {3, 3, "abcXT"},  // after the last: the new node is the tail
        {3, 2, "abXcT"},  {3, 1, "aXbcT"}, {3, 0, "aXbcT"},  // below 1 counts as 1
        {3, -7, "aXbcT"}, {1, 1, "aXT"},   {0, 1, "T"},      // an empty list has no node 1
    };
    const char *names[] = {"a", "b", "c"};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << " nodes, position " << c.position);
        std::vector<Item> items;
        for (int i = 0; i < c.initial; ++i) {
            items.push_back({i, names[i]});
        }
        Item x{100, "X"}, t{101, "T"};
        list_init(&list);
        fill(items);
        list_insert_at_index(&list, &x, c.position);
        list_insert_at_tail(&list, &t);
        EXPECT_EQ(tags(&list), c.after);
        list_destroy(&list, nullptr);
    }
}

TEST_F(ChainTest, DeleteAtIndex) {
    struct Case {
        int index;
        const char *returned;  // tag of the data returned, or null
        const char *after;     // tags after the delete and a tail insert of "T"
    };
    const Case cases[] = {
        {0, "a", "bcdT"},       {2, "c", "abdT"},
        {3, "d", "abcT"},       // the tail moves to its predecessor
        {4, nullptr, "abcdT"},  // index equal to the length
        {-1, nullptr, "abcdT"}, {1000, nullptr, "abcdT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        std::vector<Item> items{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};
        Item t{9, "T"};
        list_init(&list);
        fill(items);
        void *got = list_delete_at_index(&list, c.index);
        if (c.returned) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(static_cast<Item *>(got)->tag, c.returned);
        } else {
            EXPECT_EQ(got, nullptr);
        }
        list_insert_at_tail(&list, &t);
        EXPECT_EQ(tags(&list), c.after);
        list_destroy(&list, nullptr);
    }

    Item only{1, "o"}, t{2, "T"};
    list_init(&list);
    list_insert(&list, &only);
    EXPECT_EQ(list_delete_at_index(&list, 0), &only);
    EXPECT_EQ(tags(&list), "");
    list_insert_at_tail(&list, &t);
    EXPECT_EQ(tags(&list), "T");
}

TEST_F(ChainTest, DeleteAndSearchTakeTheFirstMatch) {
    std::vector<Item> items{{1, "a"}, {2, "b"}, {1, "A"}, {3, "c"}};
    fill(items);
    int one = 1, three = 3, missing = 7;
    EXPECT_EQ(list_search(&list, &one, compare_key), &items[0]);
    EXPECT_EQ(list_search(&list, &missing, compare_key), nullptr);
    EXPECT_EQ(list_get_element(&list, 2), &items[2]);
    EXPECT_EQ(list_get_element(&list, 4), nullptr);
    EXPECT_EQ(list_get_element(&list, -1), nullptr);

    EXPECT_EQ(list_delete(&list, &one, compare_key), &items[0]);
    EXPECT_EQ(tags(&list), "bAc");
    EXPECT_EQ(list_delete(&list, &missing, compare_key), nullptr);
    EXPECT_EQ(tags(&list), "bAc");
    EXPECT_EQ(list_delete(&list, &three, compare_key), &items[3]);  // the tail
    Item t{9, "T"};
    list_insert_at_tail(&list, &t);
    EXPECT_EQ(tags(&list), "bAT");
    EXPECT_EQ(list_search(&list, &one, compare_key), &items[2]);
}

TEST_F(ChainTest, SortIsStable) {
    struct Case {
        std::vector<Item> items;
        const char *sorted;
    };
    const Case cases[] = {
        {{{3, "3"}, {1, "1"}, {2, "2"}, {1, "'"}}, "1'23"},
        {{}, ""},
        {{{5, "x"}}, "x"},
        {{{1, "a"}, {2, "b"}, {3, "c"}}, "abc"},
        {{{3, "c"}, {2, "b"}, {1, "a"}}, "abc"},
        {{{7, "p"}, {7, "q"}, {7, "r"}}, "pqr"},
        {{{2, "x"}, {1, "y"}, {2, "z"}, {1, "w"}, {0, "v"}}, "vywxz"},
    };
    for (const Case &c : cases) {
        std::vector<Item> items = c.items;
        SCOPED_TRACE(c.sorted);
        list_init(&list);
        fill(items);
        list_sort(&list, order_key);
        EXPECT_EQ(tags(&list), c.sorted);
        Item t{-5, "T"};
        list_insert_at_tail(&list, &t);  // the tail is the last sorted node
        EXPECT_EQ(tags(&list), std::string(c.sorted) + "T");
        list_destroy(&list, nullptr);
    }
}

TEST_F(ChainTest, ReverseSwapsHeadAndTail) {
    for (const char *order : {"", "a", "ab", "abcde"}) {
        SCOPED_TRACE(order);
        std::vector<Item> items;
        for (const char *p = order; *p; ++p) {
            items.push_back({*p, strndup(p, 1)});
        }
        list_init(&list);
        fill(items);
        list_reverse(&list);
        std::string want(order);
        want.assign(want.rbegin(), want.rend());
        EXPECT_EQ(tags(&list), want);
        Item t{0, "T"};
        list_insert_at_tail(&list, &t);
        EXPECT_EQ(tags(&list), want + "T");
        list_destroy(&list, nullptr);
        for (Item &it : items) {
            free(const_cast<char *>(it.tag));
        }
    }
}

struct Visits {
    std::vector<int> results;  // what the visitor answers, call by call
    std::string seen;
};

int answer(List *, void *data, void *user) {
    Visits *v = static_cast<Visits *>(user);
    int call = static_cast<int>(v->seen.size());
    v->seen += static_cast<Item *>(data)->tag;
    return call < static_cast<int>(v->results.size()) ? v->results[call] : 1;
}

TEST_F(ChainTest, TraverseCondStopsAtTheFirstNonPositiveResult) {
    struct Case {
        std::vector<int> results;
        int rc;
        const char *seen;
    };
    const Case cases[] = {
        {{1, 1, 0}, 0, "abc"},
        {{-2}, -2, "a"},
        {{5, -1}, -1, "ab"},
        {{1, 1, 1, 1, 1}, 0, "abcde"},  // all positive: 0 after the last
    };
    std::vector<Item> items{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}};
    fill(items);
    for (const Case &c : cases) {
        Visits v{c.results, ""};
        EXPECT_EQ(list_traverse_cond(&list, answer, &v), c.rc);
        EXPECT_EQ(v.seen, c.seen);
    }
    List empty;
    list_init(&empty);
    Visits v{{-3}, ""};
    EXPECT_EQ(list_traverse_cond(&empty, answer, &v), 0);
    EXPECT_EQ(v.seen, "");
}

int delete_self(List *list, void *data, void *user) {
    *static_cast<std::string *>(user) += static_cast<Item *>(data)->tag;
    const Item *it = static_cast<const Item *>(data);
    if (it->key % 2 == 0) {
        list_delete(list, &it->key, compare_key);
    }
    return 1;
}

TEST_F(ChainTest, TraverseCondVisitorMayDeleteItsNode) {
    std::vector<Item> items{{1, "a"}, {2, "b"}, {4, "c"}, {5, "d"}, {6, "e"}};
    fill(items);
    std::string seen;
    EXPECT_EQ(list_traverse_cond(&list, delete_self, &seen), 0);
    EXPECT_EQ(seen, "abcde");
    EXPECT_EQ(tags(&list), "ad");
}

void collect(void *data, void *user) {
    *static_cast<std::string *>(user) += static_cast<Item *>(data)->tag;
}

TEST_F(ChainTest, TraverseVisitsHeadToTail) {
    std::vector<Item> items{{1, "x"}, {2, "y"}, {3, "z"}};
    fill(items);
    std::string seen;
    list_traverse(&list, collect, &seen);
    EXPECT_EQ(seen, "xyz");
}

int g_freed = 0;
void free_counted(void *data) {
    ++g_freed;
    free(data);
}

TEST_F(ChainTest, DestroyFreesNodesAndOptionallyData) {
    Item kept[3] = {{1, "a"}, {2, "b"}, {3, "c"}};
    for (Item &it : kept) {
        list_insert(&list, &it);
    }
    EXPECT_EQ(list_destroy(&list, nullptr), &list);  // frees only the nodes
    EXPECT_EQ(tags(&list), "");
    EXPECT_STREQ(kept[1].tag, "b");

    g_freed = 0;
    for (int i = 0; i < 4; ++i) {
        list_insert(&list, malloc(16));
    }
    list_destroy(&list, free_counted);
    EXPECT_EQ(g_freed, 4);
    EXPECT_TRUE(is_empty(&list));
    list_insert(&list, &kept[0]);  // reusable afterwards
    EXPECT_EQ(tags(&list), "a");
}

// Fills the address space up to a limit just above what is in use.
void insert_until_memory_runs_out() {
    struct rlimit lim;
    getrlimit(RLIMIT_AS, &lim);
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f && fscanf(f, "%lu", &pages) == 1) {
        lim.rlim_cur = pages * sysconf(_SC_PAGESIZE) + (8u << 20);
        setrlimit(RLIMIT_AS, &lim);
    }
    List l;
    list_init(&l);
    for (;;) {
        list_insert(&l, nullptr);
    }
}

TEST(ChainDeathTest, FailedNodeAllocationAborts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address-space limit not usable with the sanitizer";
#endif
    EXPECT_DEATH(insert_until_memory_runs_out(), "Assertion .*node allocation failed.* failed");
}

}  // namespace
