// The file list: positions, moves, removal, swaps, sorts, path matching and
// the list-file import and export, on real files in a private directory.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "jukebox/filelist.h"

namespace {

struct Item {
    int type;
    std::string name;
    std::string title;
};

file_info Record(int type, const std::string &name, const std::string &title = "",
                 const std::string &tag = "") {
    file_info f;
    memset(&f, 0, sizeof f);
    f.filetype = type;
    snprintf(f.filename, sizeof f.filename, "%s", name.c_str());
    snprintf(f.stitle, sizeof f.stitle, "%s", title.c_str());
    snprintf(f.artist, sizeof f.artist, "%s", tag.c_str());
    return f;
}

void Fill(CFileList &l, const std::vector<std::string> &names) {
    for (const auto &n : names) {
        file_info f = Record(1, n, n);
        l.Add(&f);
    }
}

std::vector<std::string> Names(const CFileList &l) {
    std::vector<std::string> out;
    for (file_info *r = l.m_phead->next; r != l.m_ptail; r = r->next) out.push_back(r->filename);
    return out;
}

// The links both ways, the size and the sentinels agree.
void ExpectConsistent(const CFileList &l) {
    int n = 0;
    ASSERT_EQ(l.m_phead->prev, nullptr);
    ASSERT_EQ(l.m_ptail->next, nullptr);
    for (file_info *r = l.m_phead; r->next; r = r->next, n++) ASSERT_EQ(r->next->prev, r);
    EXPECT_EQ(n - 1, l.Size());
    EXPECT_STREQ(l.m_phead->stitle, "head");
    EXPECT_STREQ(l.m_ptail->stitle, "tail");
}

class TempDir {
  public:
    TempDir() {
        char t[] = "/tmp/filelistXXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() {
        for (const auto &f : files) unlink(f.c_str());
        rmdir(path.c_str());
    }
    std::string File(const std::string &name, const std::string &content) {
        std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        files.push_back(p);
        return p;
    }
    std::string Track(const std::string &name) {
        files.push_back(path + "/" + name);
        return files.back();
    }
    std::string path;
    std::vector<std::string> files;
};

std::string Slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FileList, NewListIsEmpty) {
    CFileList l;
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.Size(), 0);
    EXPECT_EQ(l.GetCurInx(), -1);
    EXPECT_EQ(l.GetCurFile(), nullptr);
    EXPECT_EQ(l.ToBegin(), 0);
    EXPECT_EQ(l.ToEnd(), 0);
    EXPECT_EQ(l.GetFile(1), nullptr);
    EXPECT_EQ(l.SeekFOffset(1), -1);
    EXPECT_EQ(l.EraseCur(), nullptr);
    EXPECT_EQ(l.FrontSwap(), nullptr);
    EXPECT_EQ(l.MachIndex("/mnt/sdcard/a.mp3"), 0);
    int idx = 77;
    EXPECT_EQ(l.MachFile(&idx, "/mnt/sdcard/a.mp3"), nullptr);
    EXPECT_EQ(idx, 77);
    ExpectConsistent(l);
}

TEST(FileList, AddCopiesAndMovesTheCurrentRecord) {
    CFileList l;
    file_info f = Record(1, "/mnt/sdcard/a.mp3", "a", "artist");
    f.sindex = 42;
    file_info *r = l.Add(&f);
    ASSERT_NE(r, &f);
    EXPECT_EQ(l.GetCurFile(), r);
    EXPECT_STREQ(r->artist, "artist");
    EXPECT_EQ(r->sindex, 0);  // not copied
    strcpy(f.filename, "changed");
    EXPECT_STREQ(r->filename, "/mnt/sdcard/a.mp3");
    Fill(l, {"b", "c"});
    EXPECT_EQ(l.GetCurInx(), 3);
    EXPECT_EQ(l.Seek(0), 1);
    EXPECT_EQ(l.GetCurInx(), 1);
    EXPECT_EQ(l.Seek(4), 0);
    EXPECT_EQ(l.GetCurInx(), 1);
    EXPECT_EQ(l.Seek(-3), 1);
    EXPECT_EQ(l.GetCurInx(), 1);
    ExpectConsistent(l);
}

TEST(FileList, MovesAndNeighbours) {
    CFileList l;
    Fill(l, {"1", "2", "3", "4", "5"});
    struct Case {
        int start;
        const char *op;
        int arg;
        int result;
        int after;
    } cases[] = {
        {2, "F", 10, 3, 5},    {2, "F", 2, 2, 4},    {5, "F", 1, 0, 5},    {4, "B", 10, 3, 1},
        {4, "B", 1, 1, 3},     {1, "B", 3, 0, 1},    {3, "F", -2, 0, 3},   {5, "front", 0, 0, 5},
        {4, "front", 0, 1, 5}, {1, "back", 0, 0, 1}, {2, "back", 0, 1, 1},
    };
    for (const Case &c : cases) {
        l.Seek(c.start);
        int got = -9;
        if (!strcmp(c.op, "F"))
            got = l.SeekFOffset(c.arg);
        else if (!strcmp(c.op, "B"))
            got = l.SeekBOffset(c.arg);
        else if (!strcmp(c.op, "front"))
            got = l.Front();
        else
            got = l.Back();
        EXPECT_EQ(got, c.result) << c.op << " " << c.arg << " from " << c.start;
        EXPECT_EQ(l.GetCurInx(), c.after) << c.op << " " << c.arg << " from " << c.start;
    }
    l.Seek(5);
    EXPECT_TRUE(l.IsEnd());
    EXPECT_EQ(l.GetNextFile(), l.GetCurFile());
    EXPECT_STREQ(l.GetPrevFile()->filename, "4");
    l.Seek(1);
    EXPECT_TRUE(l.IsBegin());
    EXPECT_EQ(l.GetPrevFile(), l.GetCurFile());
    EXPECT_STREQ(l.GetNextFile()->filename, "2");
    EXPECT_EQ(l.GetCurInx(), 1);  // reading moves nothing
    EXPECT_STREQ(l.GetFile(-5)->filename, "1");
    EXPECT_STREQ(l.GetFile(5)->filename, "5");
    EXPECT_EQ(l.GetFile(6), nullptr);
    EXPECT_EQ(l.GetFileInx(l.GetFile(4)), 4);
    EXPECT_EQ(l.ToEnd(), 1);
    EXPECT_EQ(l.GetCurInx(), 5);
}

TEST(FileList, EraseChoosesTheNewCurrentRecord) {
    struct Case {
        int size, current, erase;
        int expect_size;
        const char *expect_current;  // null: no current record
        bool returns_null;
    } cases[] = {
        {1, 1, 1, 0, nullptr, true},  // the only record
        {3, 3, 3, 2, "2", false},     // the last: its predecessor
        {3, 2, 2, 2, "3", false},     // a middle one: its successor
        {3, 1, 3, 2, "1", false},     // another record: current stays
        {3, 1, 0, 3, "1", true},      // no position 0
        {3, 1, 4, 3, "1", true},      // past the end
    };
    for (const Case &c : cases) {
        CFileList l;
        std::vector<std::string> names;
        for (int i = 1; i <= c.size; i++) names.push_back(std::to_string(i));
        Fill(l, names);
        l.Seek(c.current);
        file_info *r = l.Erase(c.erase);
        EXPECT_EQ(r == nullptr, c.returns_null) << c.erase;
        EXPECT_EQ(l.Size(), c.expect_size);
        if (c.expect_current) {
            ASSERT_NE(l.GetCurFile(), nullptr) << c.erase;
            EXPECT_STREQ(l.GetCurFile()->filename, c.expect_current) << c.erase;
        } else {
            EXPECT_EQ(l.GetCurFile(), nullptr);
        }
        ExpectConsistent(l);
    }
    CFileList l;
    Fill(l, {"1", "2", "3"});
    EXPECT_STREQ(l.EraseCur()->filename, "2");  // the last of several: the new last
    EXPECT_STREQ(l.EraseCur()->filename, "1");
    EXPECT_EQ(l.EraseCur(), nullptr);
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.GetCurFile(), nullptr);
    Fill(l, {"x", "y"});
    EXPECT_EQ(l.EraseAll(), nullptr);
    EXPECT_EQ(l.Size(), 0);
    ExpectConsistent(l);
}

TEST(FileList, SwapsRelinkRecords) {
    CFileList l;
    Fill(l, {"a", "b", "c", "d", "e"});
    file_info *a = l.GetFile(1), *b = l.GetFile(2), *d = l.GetFile(4), *e = l.GetFile(5);
    EXPECT_EQ(l.Swap(a, b), b);  // neighbours
    EXPECT_EQ(Names(l), (std::vector<std::string>{"b", "a", "c", "d", "e"}));
    EXPECT_EQ(l.Swap(e, d), d);  // neighbours given the other way
    EXPECT_EQ(Names(l), (std::vector<std::string>{"b", "a", "c", "e", "d"}));
    EXPECT_EQ(l.Swap(b, d), d);  // apart, the ends of the list
    EXPECT_EQ(Names(l), (std::vector<std::string>{"d", "a", "c", "e", "b"}));
    EXPECT_EQ(l.Swap(l.m_phead, a), nullptr);
    EXPECT_EQ(l.Swap(a, l.m_ptail), nullptr);
    EXPECT_EQ(Names(l), (std::vector<std::string>{"d", "a", "c", "e", "b"}));
    ExpectConsistent(l);

    CFileList two;
    Fill(two, {"first", "second"});
    two.Seek(2);
    EXPECT_EQ(two.FrontSwap(), nullptr);  // the last record
    EXPECT_EQ(Names(two), (std::vector<std::string>{"first", "second"}));
    two.Seek(1);
    file_info *moved = two.GetCurFile();
    EXPECT_STREQ(two.FrontSwap()->filename, "second");
    EXPECT_EQ(Names(two), (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(two.GetCurFile(), moved);
    EXPECT_EQ(two.GetCurInx(), 2);
    EXPECT_STREQ(two.BackSwap()->filename, "second");
    EXPECT_EQ(Names(two), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(two.BackSwap(), nullptr);  // now the first
    ExpectConsistent(two);
}

TEST(FileList, SortExamples) {
    const std::vector<Item> dir = {{1, "b.mp3", ""}, {0, "Z", ""}, {1, "A.mp3", ""}, {0, "a", ""}};
    struct Case {
        int down;
        std::vector<std::string> expect;
    } cases[] = {{0, {"a", "Z", "A.mp3", "b.mp3"}}, {1, {"b.mp3", "A.mp3", "Z", "a"}}};
    for (const Case &c : cases) {
        CFileList l;
        for (const Item &it : dir) {
            file_info f = Record(it.type, it.name, it.title);
            l.Add(&f);
        }
        l.Seek(2);
        file_info *cur = l.GetCurFile();
        l.SortName(c.down);
        EXPECT_EQ(Names(l), c.expect) << c.down;
        EXPECT_EQ(l.GetCurFile(), cur);
        ExpectConsistent(l);
    }
    // Titles all empty (favourites read from a list file): the order stays.
    CFileList fav;
    Fill(fav, {"/m/c", "/m/a", "/m/b"});
    for (file_info *r = fav.m_phead->next; r != fav.m_ptail; r = r->next) r->stitle[0] = '\0';
    fav.SortTitle(0);
    EXPECT_EQ(Names(fav), (std::vector<std::string>{"/m/c", "/m/a", "/m/b"}));
    fav.SortTitle(1);
    EXPECT_EQ(Names(fav), (std::vector<std::string>{"/m/c", "/m/a", "/m/b"}));
}

// The exchange selection as its procedure reads, on an array: each position
// in turn takes every later record that must come before the one there.
bool RefBefore(const Item &r, const Item &pivot, bool bytitle, bool down) {
    if (r.type != pivot.type)
        return down ? r.type > pivot.type : r.type < pivot.type;
    const int c = bytitle ? strcasecmp(pivot.title.c_str(), r.title.c_str())
                          : strcasecmp(pivot.name.c_str(), r.name.c_str());
    return down ? c < 0 : c > 0;
}

// The positions of items in their sorted order.
std::vector<int> RefSort(const std::vector<Item> &items, bool bytitle, bool down) {
    std::vector<int> v;
    for (int i = 0; i < (int)items.size(); i++) v.push_back(i);
    for (size_t p = 0; p + 1 < v.size(); p++)
        for (size_t q = p + 1; q < v.size(); q++)
            if (RefBefore(items[v[q]], items[v[p]], bytitle, down))
                std::swap(v[p], v[q]);
    return v;
}

std::vector<int> ListSort(const std::vector<Item> &items, bool bytitle, bool down) {
    CFileList l;
    for (size_t i = 0; i < items.size(); i++) {
        file_info f = Record(items[i].type, items[i].name, items[i].title, std::to_string(i));
        l.Add(&f);
    }
    if (bytitle)
        l.SortTitle(down);
    else
        l.SortName(down);
    ExpectConsistent(l);
    std::vector<int> got;
    for (file_info *r = l.m_phead->next; r != l.m_ptail; r = r->next)
        got.push_back(atoi(r->artist));
    return got;
}

std::string RandomKey(std::mt19937 &rng, int alphabet, int maxlen) {
    static const char letters[] = "aAbBcCdD_.1";
    std::string s;
    const int len = 1 + (int)(rng() % (unsigned)maxlen);
    for (int i = 0; i < len; i++) s += letters[rng() % (unsigned)alphabet];
    return s;
}

std::string Folded(std::string s) {
    for (char &c : s) c = (char)tolower((unsigned char)c);
    return s;
}

TEST(FileList, ReferenceSortOfTheDirectoryExample) {
    const std::vector<Item> dir = {{1, "b.mp3", ""}, {0, "Z", ""}, {1, "A.mp3", ""}, {0, "a", ""}};
    EXPECT_EQ(RefSort(dir, false, false), (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(RefSort(dir, false, true), (std::vector<int>{0, 2, 1, 3}));
}

// Random lists in three shapes: equal keys in any order, distinct keys, and
// equal keys in a list that is nearly in order already (a few records moved),
// where the list falls into stretches that sort apart.
TEST(FileList, SortsGiveTheExchangeSelectionOrder) {
    std::mt19937 rng(20261224);
    for (int round = 0; round < 900; round++) {
        const int shape = round % 3;
        const int n = 1 + (int)(rng() % 70);
        std::vector<Item> items;
        std::vector<std::string> seen;
        for (int i = 0; i < n; i++) {
            Item it;
            it.type = (int)(rng() % 3);  // types other than 0 and 1 sort by value too
            if (shape != 1) {
                // Few short keys: many equal under case folding, some equal bytes.
                it.title = RandomKey(rng, 6, 2);
                it.name = RandomKey(rng, 4, 2);
            } else {
                do {
                    it.title = RandomKey(rng, 11, 8);
                } while (std::find(seen.begin(), seen.end(), Folded(it.title)) != seen.end());
                seen.push_back(Folded(it.title));
                it.name = "/mnt/sdcard/" + it.title;
            }
            items.push_back(it);
        }
        for (int mode = 0; mode < 4; mode++) {
            const bool bytitle = mode & 1, down = mode & 2;
            std::vector<Item> input = items;
            if (shape == 2) {
                std::vector<int> order = RefSort(items, bytitle, down);
                for (int i = 0; i < n; i++) input[i] = items[order[i]];
                for (int k = 0; k < 1 + n / 10; k++) {
                    const int a = (int)(rng() % (unsigned)n), b = (int)(rng() % (unsigned)n);
                    std::swap(input[a], input[b]);
                }
            }
            ASSERT_EQ(ListSort(input, bytitle, down), RefSort(input, bytitle, down))
                << "round " << round << " shape " << shape << " mode " << mode;
        }
    }
}

TEST(FileList, SortOfALargeDirectoryWithOneTie) {
    // Distinct keys but one pair equal under case folding, far apart.
    std::mt19937 rng(7);
    std::vector<Item> items;
    for (int i = 0; i < 3000; i++)
        items.push_back(
            {(int)(rng() % 2), "/m/" + std::to_string(rng()) + "_" + std::to_string(i), ""});
    items[10].name = "/m/Same";
    items[2900].name = "/m/sAME";
    for (int down = 0; down < 2; down++)
        EXPECT_EQ(ListSort(items, false, down), RefSort(items, false, down));
    // In order already but for a few records, with equal keys among them.
    std::vector<int> order = RefSort(items, false, false);
    std::vector<Item> near;
    for (int i : order) near.push_back(items[i]);
    for (int k = 0; k < 20; k++) std::swap(near[rng() % 3000], near[rng() % 3000]);
    near[1500].name = near[1501].name;
    EXPECT_EQ(ListSort(near, false, false), RefSort(near, false, false));
}

TEST(FileList, SearchesAndPathMatching) {
    CFileList l;
    file_info d1 = Record(0, "/mnt/sdcard/Mus", "Mus");
    file_info d2 = Record(0, "/mnt/sdcard/Music", "Music");
    file_info f1 = Record(1, "/mnt/sdcard/song.mp3", "song");
    l.Add(&d1);
    l.Add(&d2);
    l.Add(&f1);
    struct Case {
        const char *path;
        int index;       // 1-based, -1 none
        int zero_based;  // MachIndex
    } cases[] = {
        {"/mnt/sdcard/Music/a.mp3", 2, 1},  // not the prefix directory
        {"/mnt/sdcard/Mus/x/y.flac", 1, 0},
        {"/mnt/sdcard/Music", -1, -1},  // a directory itself needs its "/"
        {"/mnt/sdcard/song.mp3", 3, 2},
        {"/mnt/usb/song.mp3", -1, -1},
    };
    for (const Case &c : cases) {
        int idx = 99;
        file_info *r = l.MachFile(&idx, c.path);
        EXPECT_EQ(idx, c.index) << c.path;
        EXPECT_EQ(r, c.index > 0 ? l.GetFile(c.index) : nullptr) << c.path;
        EXPECT_EQ(l.MachIndex(c.path), c.zero_based) << c.path;
    }
    EXPECT_EQ(l.FindFile("Mus"), l.GetFile(1));  // substring, first in order
    EXPECT_EQ(l.FindFile("sic"), l.GetFile(2));
    EXPECT_EQ(l.FindFile("nothing"), nullptr);
    EXPECT_EQ(l.FindTitle("ong"), l.GetFile(3));
    // A directory path as long as the field still matches whole elements.
    CFileList deep;
    file_info big = Record(0, "/" + std::string(4094, 'd'));
    deep.Add(&big);
    std::string inside = big.filename + std::string("/x.mp3");
    EXPECT_EQ(deep.MachIndex(inside.c_str()), 0);
    EXPECT_EQ(deep.MachIndex(big.filename), -1);
}

TEST(FileList, ImportRules) {
    TempDir dir;
    struct Case {
        const char *content;
        std::vector<std::string> expect;
    } cases[] = {
        // comment, no marks, P twice, then a prefix of P: one record
        {"#don't edit this file\nno marks here\n<P/x/song.mp3>\n<P/x/song.mp3>\n<P/x/song>\n",
         {"P/x/song.mp3"}},
        // the prefix first: both
        {"<P/x/song>\n<P/x/song.mp3>\n", {"P/x/song", "P/x/song.mp3"}},
        // text around the marks is ignored; first ">" after the first "<"
        {"junk<a.mp3>tail>\n  <b.mp3>\n#<c.mp3>\n<unclosed\n>d.mp3<\n", {"a.mp3", "b.mp3"}},
        // no line feed at the end
        {"<e.mp3>", {"e.mp3"}},
        {"", {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string p = dir.File("list" + std::to_string(n++), c.content);
        CFileList l;
        file_info f = Record(1, "old");
        l.Add(&f);
        l.ImportFile(p.c_str());
        EXPECT_EQ(Names(l), c.expect) << c.content;
        if (!c.expect.empty()) {
            EXPECT_EQ(l.GetCurInx(), 1);
            EXPECT_EQ(l.GetFile(1)->filetype, 1);
            EXPECT_STREQ(l.GetFile(1)->stitle, "");
        } else {
            EXPECT_EQ(l.GetCurFile(), nullptr);
        }
    }
    // A line longer than a piece: its second piece is read as a line of its own.
    std::string longline = "#" + std::string(4094, 'x') + "<f.mp3>\n";
    std::string p = dir.File("long", longline);
    CFileList l;
    l.ImportFile(p.c_str());
    EXPECT_EQ(Names(l), (std::vector<std::string>{"f.mp3"}));
}

TEST(FileList, ImportOfAMissingOrReadOnlyFile) {
    TempDir dir;
    CFileList l;
    Fill(l, {"x"});
    testing::internal::CaptureStdout();
    std::string missing = dir.path + "/none.lst";
    l.ImportFile(missing.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error on open " + missing + "\n");
    EXPECT_TRUE(l.IsEmpty());
    if (geteuid() != 0) {  // "r+": the file must be writable
        std::string ro = dir.File("ro.lst", "<a>\n");
        chmod(ro.c_str(), 0444);
        Fill(l, {"x"});
        testing::internal::CaptureStdout();
        l.ImportFile(ro.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(l.IsEmpty());
    }
}

TEST(FileList, ImportExistFileDropsMissingSongs) {
    TempDir dir;
    std::string here = dir.File("here.mp3", "x");
    std::string gone = dir.path + "/gone.mp3";
    std::string list =
        dir.File("fav.lst", "#c\n<" + gone + ">\n<" + here + ">\n<" + dir.path + ">\n");
    const std::string before = Slurp(list);
    CFileList l;
    l.ImportExistFile(list.c_str());
    // The directory entry exists too, but its path is contained in here's.
    EXPECT_EQ(Names(l), (std::vector<std::string>{here}));
    EXPECT_EQ(Slurp(list), before);
    l.ImportFile(list.c_str());
    EXPECT_EQ(Names(l), (std::vector<std::string>{gone, here}));
}

TEST(FileList, ExportWritesFilesOnly) {
    TempDir dir;
    std::string out = dir.Track("out.lst");
    CFileList l;
    l.ExportFile(out.c_str());
    EXPECT_EQ(Slurp(out), "#don't edit this file\n");
    file_info d = Record(0, "/mnt/sdcard/dir");
    file_info f = Record(1, "/mnt/sdcard/dir/a b.mp3");
    file_info odd = Record(2, "/mnt/sdcard/odd.mp3");
    file_info g = Record(1, "/mnt/usb/\xc4\xe3.mp3");
    l.Add(&d);
    l.Add(&f);
    l.Add(&odd);
    l.Add(&g);
    l.ExportFile(out.c_str());
    EXPECT_EQ(Slurp(out),
              "#don't edit this file\n<\
/mnt/sdcard/dir/a b.mp3>\n</mnt/usb/\xc4\xe3.mp3>\n");
    CFileList back;
    back.ImportFile(out.c_str());
    EXPECT_EQ(Names(back),
              (std::vector<std::string>{"/mnt/sdcard/dir/a b.mp3", "/mnt/usb/\xc4\xe3.mp3"}));
    EXPECT_NE(access((out + ".tmp").c_str(), F_OK), 0);

    testing::internal::CaptureStdout();
    l.ExportFile((dir.path + "/no/such/dir.lst").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error on open fav.list\n");
}

TEST(FileList, PrintList) {
    CFileList l;
    file_info d = Record(0, "/mnt/sdcard/dir", "dir");
    file_info f = Record(1, "/mnt/sdcard/a.mp3", "a", "someone");
    l.Add(&d);
    l.Add(&f);
    testing::internal::CaptureStdout();
    l.PrintList();
    char expect[512];
    snprintf(expect, sizeof expect,
             "[D] <%-38s>   <%-16s>   <%-26s> \n[F] <%-38s>   <%-16s>   <%-26s> \n", "dir", "",
             "/mnt/sdcard/dir", "a", "someone", "/mnt/sdcard/a.mp3");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expect);
}

}  // namespace
