#include "libs/playlist/playlist.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One step of a scenario run against a fresh list without data.
enum class Op { Insert, Cap, Mode, SetIndex, Next, Prev, Delete };
struct Step {
    Op op;
    int arg;
};

struct Scenario {
    const char *name;
    std::vector<Step> steps;
    std::vector<int> keys;  // keys of the entries afterwards, in order
    int current;            // current index afterwards
    int last;               // what the last step gave: an entry's key, -1 for null, or its int
};

int KeyOr(const music_info *e) {
    return e == nullptr ? -1 : e->key;
}

std::vector<int> Keys(musiclist *l) {
    std::vector<int> keys;
    for (int i = 0; i < orvan_musiclist_get_length(l); i++) {
        keys.push_back(orvan_musiclist_get_index(l, i)->key);
    }
    return keys;
}

int Apply(musiclist *l, const Step &s) {
    switch (s.op) {
        case Op::Insert: {
            music_info *e =
                orvan_musiclist_get_info(s.arg, "t", nullptr, nullptr, nullptr, nullptr, nullptr);
            int r = orvan_musiclist_insert(l, e);
            if (r < 0) {
                orvan_musiclist_free_music_info(e, nullptr);  // refused: still ours
            }
            return r;
        }
        case Op::Cap:
            return orvan_musiclist_set_max_index(l, s.arg);
        case Op::Mode:
            return orvan_musiclist_set_play_mode(l, s.arg);
        case Op::SetIndex:
            return KeyOr(orvan_musiclist_set_index(l, s.arg));
        case Op::Next:
            return KeyOr(orvan_musiclist_set_next(l, s.arg));
        case Op::Prev:
            return KeyOr(orvan_musiclist_set_prev(l));
        case Op::Delete:
            return orvan_musiclist_delete_index(l, s.arg);
    }
    return -99;
}

constexpr Step I(int k) {
    return {Op::Insert, k};
}

const Scenario kScenarios[] = {
    {"first insert makes entry 0 current", {I(7)}, {7}, 0, 0},
    {"insert gives the new index", {I(7), I(8), I(9)}, {7, 8, 9}, 0, 2},
    {"capacity 2: third insert drops the first", {{Op::Cap, 2}, I(1), I(2), I(3)}, {2, 3}, 0, 1},
    {"capacity lowered below the count is met on insert",
     {I(1), I(2), I(3), I(4), {Op::Cap, 2}, I(5)},
     {4, 5},
     0,
     1},
    {"eviction moves the position back",
     {{Op::Cap, 3}, I(1), I(2), I(3), {Op::SetIndex, 2}, I(4)},
     {2, 3, 4},
     1,
     2},
    {"capacity 0 refuses every entry", {{Op::Cap, 0}, I(1)}, {}, -1, -1},
    {"negative capacity is unlimited", {{Op::Cap, -5}, I(1), I(2), I(3)}, {1, 2, 3}, 0, 2},
    {"repeat one without force stays",
     {I(1), I(2), I(3), {Op::Mode, 1}, {Op::SetIndex, 1}, {Op::Next, 0}},
     {1, 2, 3},
     1,
     2},
    {"repeat one with force advances",
     {I(1), I(2), I(3), {Op::Mode, 1}, {Op::SetIndex, 1}, {Op::Next, 1}},
     {1, 2, 3},
     2,
     3},
    {"repeat one with force wraps at the end",
     {I(1), I(2), I(3), {Op::Mode, 1}, {Op::SetIndex, 2}, {Op::Next, 1}},
     {1, 2, 3},
     0,
     1},
    {"repeat one steps back normally",
     {I(1), I(2), I(3), {Op::Mode, 1}, {Op::SetIndex, 2}, {Op::Prev, 0}},
     {1, 2, 3},
     1,
     2},
    {"order: next wraps to the first",
     {I(1), I(2), I(3), {Op::SetIndex, 2}, {Op::Next, 0}},
     {1, 2, 3},
     0,
     1},
    {"order: prev at 0 goes to the last", {I(1), I(2), I(3), {Op::Prev, 0}}, {1, 2, 3}, 2, 3},
    {"unknown mode steps in order",
     {I(1), I(2), I(3), {Op::Mode, 7}, {Op::Next, 0}, {Op::Next, 0}},
     {1, 2, 3},
     2,
     3},
    {"deleting before the current moves it back",
     {I(1), I(2), I(3), {Op::SetIndex, 2}, {Op::Delete, 0}},
     {2, 3},
     1,
     0},
    {"deleting after the current keeps it", {I(1), I(2), I(3), {Op::Delete, 2}}, {1, 2}, 0, 0},
    {"deleting the current last entry lands on the new last",
     {I(1), I(2), I(3), {Op::SetIndex, 2}, {Op::Delete, 2}},
     {1, 2},
     1,
     0},
    {"deleting the only entry empties the position", {I(1), {Op::Delete, 0}}, {}, -1, 0},
    {"delete out of range", {I(1), {Op::Delete, 1}}, {1}, 0, -1},
    {"delete negative index", {I(1), {Op::Delete, -1}}, {1}, 0, -1},
    {"set_index out of range keeps the position",
     {I(1), I(2), {Op::SetIndex, 1}, {Op::SetIndex, 2}},
     {1, 2},
     1,
     -1},
    {"next on an empty list", {{Op::Next, 1}}, {}, -1, -1},
    {"prev on an empty list", {{Op::Prev, 0}}, {}, -1, -1},
    {"insert after emptying starts at 0 again", {I(1), {Op::Delete, 0}, I(2)}, {2}, 0, 0},
};

class Scenarios : public testing::TestWithParam<Scenario> {};

TEST_P(Scenarios, EndState) {
    const Scenario &sc = GetParam();
    musiclist *l = orvan_musiclist_create(nullptr);
    ASSERT_NE(l, nullptr);
    int last = 0;
    testing::internal::CaptureStdout();
    for (const Step &s : sc.steps) {
        last = Apply(l, s);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Keys(l), sc.keys);
    EXPECT_EQ(orvan_musiclist_get_current_index(l), sc.current);
    EXPECT_EQ(last, sc.last);
    EXPECT_EQ(KeyOr(orvan_musiclist_get_current(l)),
              sc.current < 0 ? -1 : sc.keys[static_cast<size_t>(sc.current)]);
    EXPECT_EQ(orvan_musiclist_destory(l), 0);
}

INSTANTIATE_TEST_SUITE_P(MusicList, Scenarios, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario> &i) {
                             std::string n;
                             for (const char *c = i.param.name; *c; c++) {
                                 n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return n;
                         });

TEST(MusicList, RandomStaysInRangeAndReachesEveryEntry) {
    musiclist *l = orvan_musiclist_create(nullptr);
    orvan_musiclist_set_play_mode(l, MUSICLIST_MODE_RANDOM);
    orvan_musiclist_insert(l, orvan_musiclist_get_info(5, 0, 0, 0, 0, 0, 0));
    // One entry: both directions give it.
    EXPECT_EQ(KeyOr(orvan_musiclist_set_next(l, 0)), 5);
    EXPECT_EQ(KeyOr(orvan_musiclist_set_prev(l)), 5);
    for (int k = 6; k < 9; k++) {
        orvan_musiclist_insert(l, orvan_musiclist_get_info(k, 0, 0, 0, 0, 0, 0));
    }
    std::set<int> seen_next, seen_prev;
    for (int i = 0; i < 400; i++) {
        music_info *e = orvan_musiclist_set_next(l, 0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(orvan_musiclist_get_index(l, orvan_musiclist_get_current_index(l)), e);
        seen_next.insert(e->key);
        e = orvan_musiclist_set_prev(l);
        ASSERT_NE(e, nullptr);
        seen_prev.insert(e->key);
    }
    EXPECT_EQ(seen_next, (std::set<int>{5, 6, 7, 8}));
    EXPECT_EQ(seen_prev, (std::set<int>{5, 6, 7, 8}));
    orvan_musiclist_destory(l);
}

TEST(MusicList, NullListIsRefusedEverywhere) {
    music_info *e = orvan_musiclist_get_info(1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(orvan_musiclist_insert(nullptr, e), -1);
    EXPECT_EQ(orvan_musiclist_delete_index(nullptr, 0), -1);
    EXPECT_EQ(orvan_musiclist_get_length(nullptr), -1);
    EXPECT_EQ(orvan_musiclist_set_max_index(nullptr, 3), -1);
    EXPECT_EQ(orvan_musiclist_get_max_index(nullptr), -1);
    EXPECT_EQ(orvan_musiclist_set_play_mode(nullptr, 1), -1);
    EXPECT_EQ(orvan_musiclist_get_play_mode(nullptr), 0);
    EXPECT_EQ(orvan_musiclist_get_current_index(nullptr), -1);
    EXPECT_EQ(orvan_musiclist_get_current(nullptr), nullptr);
    EXPECT_EQ(orvan_musiclist_get_index(nullptr, 0), nullptr);
    EXPECT_EQ(orvan_musiclist_set_index(nullptr, 0), nullptr);
    EXPECT_EQ(orvan_musiclist_set_next(nullptr, 1), nullptr);
    EXPECT_EQ(orvan_musiclist_set_prev(nullptr), nullptr);
    EXPECT_EQ(orvan_musiclist_copy(nullptr), nullptr);
    EXPECT_EQ(orvan_musiclist_clean(nullptr), -1);
    EXPECT_EQ(orvan_musiclist_destory(nullptr), -1);
    EXPECT_EQ(orvan_musiclist_copy_info(nullptr), nullptr);
    orvan_musiclist_free_music_info(nullptr, nullptr);
    orvan_musiclist_free_music_info(e, nullptr);
}

TEST(MusicList, EntryTextsAreOwnCopiesInOrder) {
    char title[] = "title";
    music_info *e = orvan_musiclist_get_info(3, title, nullptr, "album", nullptr, "url", nullptr);
    ASSERT_NE(e, nullptr);
    title[0] = 'X';
    EXPECT_EQ(e->key, 3);
    EXPECT_STREQ(e->text[0], "title");
    EXPECT_EQ(e->text[1], nullptr);
    EXPECT_STREQ(e->text[2], "album");
    EXPECT_EQ(e->text[3], nullptr);
    EXPECT_STREQ(e->text[4], "url");
    music_info *c = orvan_musiclist_copy_info(e);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->text[0], e->text[0]);
    EXPECT_STREQ(c->text[0], "title");
    EXPECT_EQ(c->text[1], nullptr);
    EXPECT_STREQ(c->text[4], "url");
    orvan_musiclist_free_music_info(e, nullptr);
    EXPECT_STREQ(c->text[2], "album");  // survives the original
    orvan_musiclist_free_music_info(c, nullptr);
}

// Data entries: a counter per datum records how often it was freed.
struct Datum {
    int id;
    int *freed;
};

void FreeDatum(void *p) {
    auto *d = static_cast<Datum *>(p);
    d->freed[d->id]++;
    delete d;
}

class DataList : public testing::Test {
  protected:
    int freed[8] = {};
    void *Datum_(int id) { return new Datum{id, freed}; }
    music_info *Entry(int id) { return orvan_musiclist_get_info(id, "t", 0, 0, 0, 0, Datum_(id)); }
};

TEST_F(DataList, DataIntoListWithoutFreeFunctionIsRefused) {
    musiclist *l = orvan_musiclist_create(nullptr);
    music_info *e = Entry(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvan_musiclist_insert(l, e), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "free_data of musiclist is null\n");
    EXPECT_EQ(orvan_musiclist_get_length(l), 0);
    orvan_musiclist_free_music_info(e, FreeDatum);
    EXPECT_EQ(freed[0], 1);
    orvan_musiclist_destory(l);
}

TEST_F(DataList, ZeroCapacityReportsTheFailedEviction) {
    musiclist *l = orvan_musiclist_create(FreeDatum);
    orvan_musiclist_set_max_index(l, 0);
    music_info *e = Entry(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(orvan_musiclist_insert(l, e), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "delete oldest info failed\n");
    EXPECT_EQ(freed[0], 0);  // refused: the caller still has it
    orvan_musiclist_free_music_info(e, FreeDatum);
    orvan_musiclist_destory(l);
}

TEST_F(DataList, EveryWayOutFreesTheDataOnce) {
    musiclist *l = orvan_musiclist_create(FreeDatum);
    orvan_musiclist_set_max_index(l, 3);
    for (int i = 0; i < 5; i++) {
        ASSERT_GE(orvan_musiclist_insert(l, Entry(i)), 0);
    }
    // Entries 0 and 1 were evicted by the capacity.
    EXPECT_EQ(freed[0], 1);
    EXPECT_EQ(freed[1], 1);
    EXPECT_EQ(orvan_musiclist_delete_index(l, 0), 0);  // entry 2
    EXPECT_EQ(freed[2], 1);
    orvan_musiclist_set_play_mode(l, 2);
    EXPECT_EQ(orvan_musiclist_clean(l), 0);
    EXPECT_EQ(freed[3], 1);
    EXPECT_EQ(freed[4], 1);
    EXPECT_EQ(orvan_musiclist_get_length(l), 0);
    EXPECT_EQ(orvan_musiclist_get_max_index(l), -1);
    EXPECT_EQ(orvan_musiclist_get_current_index(l), -1);
    EXPECT_EQ(orvan_musiclist_get_play_mode(l), 0);
    // Still usable after a clean, and unlimited now.
    for (int i = 5; i < 8; i++) {
        ASSERT_EQ(orvan_musiclist_insert(l, Entry(i)), i - 5);
    }
    EXPECT_EQ(orvan_musiclist_destory(l), 0);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(freed[i], 1) << "datum " << i;
    }
}

TEST_F(DataList, CopyKeepsSettingsAndSharesDataFreedByTheLastHolder) {
    musiclist *l = orvan_musiclist_create(FreeDatum);
    for (int i = 0; i < 3; i++) {
        orvan_musiclist_insert(l, Entry(i));
    }
    orvan_musiclist_set_max_index(l, 4);
    orvan_musiclist_set_play_mode(l, 1);
    orvan_musiclist_set_index(l, 2);
    musiclist *c = orvan_musiclist_copy(l);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(orvan_musiclist_get_max_index(c), 4);
    EXPECT_EQ(orvan_musiclist_get_play_mode(c), 1);
    EXPECT_EQ(orvan_musiclist_get_current_index(c), 2);
    EXPECT_EQ(Keys(c), (std::vector<int>{0, 1, 2}));
    for (int i = 0; i < 3; i++) {
        music_info *a = orvan_musiclist_get_index(l, i), *b = orvan_musiclist_get_index(c, i);
        EXPECT_NE(a, b);
        EXPECT_NE(a->text[0], b->text[0]);
        EXPECT_EQ(a->data, b->data);
    }
    // The copy goes its own way.
    orvan_musiclist_delete_index(c, 0);
    EXPECT_EQ(freed[0], 0);  // the original still holds datum 0
    EXPECT_EQ(orvan_musiclist_get_length(l), 3);
    EXPECT_EQ(orvan_musiclist_get_current_index(l), 2);
    EXPECT_EQ(orvan_musiclist_get_current_index(c), 1);
    orvan_musiclist_destory(l);
    EXPECT_EQ(freed[0], 1);
    EXPECT_EQ(freed[1], 0);  // still in the copy
    EXPECT_EQ(static_cast<Datum *>(orvan_musiclist_get_index(c, 0)->data)->id, 1);
    orvan_musiclist_destory(c);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(freed[i], 1) << "datum " << i;
    }
}

}  // namespace
