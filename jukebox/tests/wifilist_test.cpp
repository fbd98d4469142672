// The scan list and the scan parser: the list's cursor, positions, sorts and
// swaps, and a crafted wireless-extensions result buffer walked by libiw into
// the Wi-Fi view's list.
#include <gtest/gtest.h>
#include <iwlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "jukebox/wifilist.h"
#include "jukebox/wifiview.h"

namespace {

wifi_inf Rec(const char *name, int qual, int encrypt = 1) {
    wifi_inf r;
    memset(&r, 0, sizeof r);
    snprintf(r.essid, sizeof r.essid, "%s", name);
    r.qual = qual;
    r.encrypt = encrypt;
    r.sinx = 77;
    r.maxqual = 99;
    return r;
}

struct Entry {
    std::string name;
    int qual;
    int encrypt;
    bool operator==(const Entry &o) const {
        return name == o.name && qual == o.qual && encrypt == o.encrypt;
    }
};
std::ostream &operator<<(std::ostream &os, const Entry &e) {
    return os << "{" << e.name << " q" << e.qual << " e" << e.encrypt << "}";
}

// The entries from head to tail, checking the links both ways on the way.
std::vector<Entry> Walk(const CWifiList &l) {
    std::vector<Entry> v;
    const wifi_inf *prev = l.m_phead;
    for (const wifi_inf *e = l.m_phead->next; e != l.m_ptail; e = e->next) {
        EXPECT_EQ(e->prev, prev) << e->essid;
        v.push_back({e->essid, e->qual, e->encrypt});
        prev = e;
    }
    EXPECT_EQ(l.m_ptail->prev, prev);
    EXPECT_EQ(static_cast<int>(v.size()), l.Size());
    return v;
}

std::vector<int> Quals(const CWifiList &l) {
    std::vector<int> q;
    for (const Entry &e : Walk(l)) q.push_back(e.qual);
    return q;
}

void Fill(CWifiList &l, const std::vector<int> &quals) {
    for (size_t i = 0; i < quals.size(); i++) {
        wifi_inf r = Rec(("net" + std::to_string(i)).c_str(), quals[i]);
        ASSERT_NE(l.Add(&r), nullptr);
    }
}

TEST(WifiList, EmptyList) {
    CWifiList l;
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.Size(), 0);
    EXPECT_STREQ(l.m_phead->essid, "head");
    EXPECT_STREQ(l.m_ptail->essid, "tail");
    EXPECT_EQ(l.m_phead->prev, nullptr);
    EXPECT_EQ(l.m_ptail->next, nullptr);
    EXPECT_EQ(l.GetCurInx(), -1);
    EXPECT_EQ(l.ToBegin(), 0);
    EXPECT_EQ(l.GetCurWifi(), nullptr);
    EXPECT_EQ(l.ToEnd(), 0);
    EXPECT_EQ(l.Front(), 0);
    EXPECT_EQ(l.Back(), 0);
    EXPECT_EQ(l.GetWifi(0), nullptr);
    EXPECT_EQ(l.GetWifi(1), nullptr);
    EXPECT_EQ(l.Seek(1), 0);
    EXPECT_EQ(l.GetNextWifi(), nullptr);
    EXPECT_EQ(l.GetPrevWifi(), nullptr);
    EXPECT_EQ(l.SeekFOffset(3), -1);
    EXPECT_EQ(l.SeekBOffset(3), -1);
    EXPECT_EQ(l.Erase(1), nullptr);
    EXPECT_EQ(l.EraseCur(), nullptr);
    EXPECT_EQ(l.FindWifi("x"), nullptr);
    EXPECT_EQ(l.Swap(l.m_phead, l.m_ptail), nullptr);
    l.SortDownQual();
    EXPECT_TRUE(l.IsEmpty());
}

TEST(WifiList, AddCopiesNameEncryptionQualityOnly) {
    CWifiList l;
    wifi_inf r = Rec("Orvan Home", 4, 1);
    r.prev = r.next = &r;
    wifi_inf *e = l.Add(&r);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e, &r);
    EXPECT_EQ(l.GetCurWifi(), e);
    EXPECT_STREQ(e->essid, "Orvan Home");
    EXPECT_EQ(e->qual, 4);
    EXPECT_EQ(e->encrypt, 1);
    EXPECT_EQ(e->sinx, 0);
    EXPECT_EQ(e->maxqual, 0);
    EXPECT_EQ(e->prev, l.m_phead);
    EXPECT_EQ(e->next, l.m_ptail);

    // A source whose 32 bytes are all name: the copy ends in a terminator.
    wifi_inf full = Rec("", 1);
    memset(full.essid, 'N', sizeof full.essid);  // no terminator at all
    wifi_inf *f = l.Add(&full);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(f->essid), std::string(32, 'N'));
    EXPECT_EQ(l.GetCurInx(), 2);

    // SafeAdd finds by substring before adding.
    wifi_inf sub = Rec("Home", 1);
    EXPECT_EQ(l.SafeAdd(&sub), e);
    wifi_inf other = Rec("Cafe", 2);
    wifi_inf *c = l.SafeAdd(&other);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(l.Size(), 3);
    EXPECT_EQ(l.FindWifi("afe"), c);
}

TEST(WifiList, PositionsAndCursor) {
    CWifiList l;
    Fill(l, {1, 2, 3, 4, 5});
    struct {
        int n;
        const char *name;  // null: no entry
    } cases[] = {{-3, "net0"}, {0, "net0"},  {1, "net0"},   {3, "net2"},
                 {5, "net4"},  {6, nullptr}, {100, nullptr}};
    for (auto &c : cases) {
        wifi_inf *e = l.GetWifi(c.n);
        if (c.name) {
            ASSERT_NE(e, nullptr) << c.n;
            EXPECT_STREQ(e->essid, c.name) << c.n;
        } else {
            EXPECT_EQ(e, nullptr) << c.n;
        }
    }
    EXPECT_EQ(l.GetWifi(l.Size() + 1), nullptr);

    EXPECT_EQ(l.Seek(3), 1);
    EXPECT_EQ(l.GetCurInx(), 3);
    EXPECT_EQ(l.Seek(9), 0);
    EXPECT_EQ(l.GetCurInx(), 3);  // unchanged
    EXPECT_STREQ(l.GetNextWifi()->essid, "net3");
    EXPECT_STREQ(l.GetPrevWifi()->essid, "net1");
    EXPECT_EQ(l.GetCurInx(), 3);

    EXPECT_EQ(l.ToEnd(), 1);
    EXPECT_EQ(l.Front(), 0);  // on the last entry: stays
    EXPECT_EQ(l.GetCurInx(), 5);
    EXPECT_EQ(l.GetNextWifi(), l.GetCurWifi());
    EXPECT_EQ(l.ToBegin(), 1);
    EXPECT_EQ(l.Back(), 0);
    EXPECT_EQ(l.GetCurInx(), 1);
    EXPECT_EQ(l.GetPrevWifi(), l.GetCurWifi());

    EXPECT_EQ(l.SeekFOffset(3), 3);
    EXPECT_EQ(l.GetCurInx(), 4);
    EXPECT_EQ(l.SeekFOffset(3), 1);  // stops at the last
    EXPECT_EQ(l.GetCurInx(), 5);
    EXPECT_EQ(l.SeekBOffset(10), 4);
    EXPECT_EQ(l.GetCurInx(), 1);
}

TEST(WifiList, EraseMovesTheCursor) {
    CWifiList l;
    Fill(l, {1, 2, 3, 4});
    // The cursor entry removed: the cursor goes to the following entry.
    l.Seek(2);
    wifi_inf *c = l.Erase(2);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->essid, "net2");
    // The last one removed while it is the cursor: the one before it.
    l.ToEnd();
    c = l.EraseCur();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->essid, "net2");
    // Another entry removed: the cursor stays.
    c = l.Erase(1);
    EXPECT_STREQ(c->essid, "net2");
    EXPECT_EQ(l.Erase(0), nullptr);
    EXPECT_EQ(l.Erase(5), nullptr);
    EXPECT_EQ(l.EraseCur(), nullptr);  // nothing left
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.GetCurWifi(), nullptr);
    EXPECT_EQ(l.m_phead->next, l.m_ptail);

    Fill(l, {7, 8});
    EXPECT_EQ(l.EraseAll(), nullptr);
    EXPECT_EQ(l.Size(), 0);
    EXPECT_EQ(l.GetCurWifi(), nullptr);
    EXPECT_EQ(l.m_ptail->prev, l.m_phead);
}

TEST(WifiList, Sorts) {
    struct {
        std::vector<int> in, down, up;
    } cases[] = {
        {{3, 5, 1, 5}, {5, 5, 3, 1}, {1, 3, 5, 5}},
        {{1}, {1}, {1}},
        {{2, 1}, {2, 1}, {1, 2}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {{4, 4, 0, 4, 2}, {4, 4, 4, 2, 0}, {0, 2, 4, 4, 4}},
    };
    for (auto &c : cases) {
        CWifiList l;
        Fill(l, c.in);
        l.Seek(1);
        wifi_inf *cursor = l.GetCurWifi();
        l.SortDownQual();
        EXPECT_EQ(Quals(l), c.down);
        EXPECT_EQ(l.GetCurWifi(), cursor);  // sorting leaves the cursor's entry
        l.SortQual(0);
        EXPECT_EQ(Quals(l), c.up);
        l.SortQual(1);
        EXPECT_EQ(Quals(l), c.down);
        l.SortUpQual();
        EXPECT_EQ(Quals(l), c.up);
    }
}

TEST(WifiList, SwapNeighboursAndDistantEntries) {
    CWifiList l;
    Fill(l, {0, 1, 2, 3});
    wifi_inf *a = l.GetWifi(1), *b = l.GetWifi(2), *d = l.GetWifi(4);
    EXPECT_EQ(l.Swap(a, b), b);
    EXPECT_EQ(Quals(l), (std::vector<int>{1, 0, 2, 3}));
    EXPECT_EQ(l.Swap(a, b), b);  // b now before a: still neighbours
    EXPECT_EQ(Quals(l), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(l.Swap(a, d), d);
    EXPECT_EQ(Quals(l), (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(l.Swap(a, a), a);
    EXPECT_EQ(Quals(l), (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(l.Swap(l.m_phead, a), nullptr);
    EXPECT_EQ(l.Swap(a, l.m_ptail), nullptr);
    EXPECT_EQ(l.Swap(nullptr, a), nullptr);
    EXPECT_EQ(Quals(l), (std::vector<int>{3, 1, 2, 0}));
    EXPECT_STREQ(l.m_phead->essid, "head");
    EXPECT_STREQ(l.m_ptail->essid, "tail");
}

TEST(WifiList, PrintList) {
    CWifiList l;
    wifi_inf r = Rec("Orvan Home", 3, 1);
    l.Add(&r);
    testing::internal::CaptureStdout();
    l.PrintList();
    std::string out = testing::internal::GetCapturedStdout();
    char want[128];
    snprintf(want, sizeof want, "[F] <%-38s>   <%d>   <%d> \n", "Orvan Home", 1, 3);
    EXPECT_EQ(out, want);
}

// A result buffer as a driver of wireless extensions 22 lays it out: each
// event a 16-bit length and command, then its payload, packed.
class ScanStream {
  public:
    void Header(unsigned cmd, size_t payload) {
        Put16(static_cast<unsigned>(4 + payload));
        Put16(cmd);
    }
    void Ap(unsigned char last) {
        Header(SIOCGIWAP, sizeof(struct sockaddr));
        struct sockaddr a;
        memset(&a, 0, sizeof a);
        a.sa_family = 1;  // ARPHRD_ETHER
        unsigned char mac[6] = {2, 0x4f, 0x52, 0, 0, last};
        memcpy(a.sa_data, mac, 6);
        Raw(&a, sizeof a);
    }
    void Point(unsigned cmd, const void *data, unsigned len, unsigned flags) {
        Header(cmd, 4 + len);
        Put16(len);
        Put16(flags);
        Raw(data, len);
    }
    void Essid(const std::string &name) {
        Point(SIOCGIWESSID, name.data(), static_cast<unsigned>(name.size()), name.empty() ? 0 : 1);
    }
    void Mode(unsigned mode) {
        Header(SIOCGIWMODE, 4);
        Raw(&mode, 4);
    }
    void Freq(int m, short e) {
        Header(SIOCGIWFREQ, 8);
        struct iw_freq f = {m, e, 0, 0};
        Raw(&f, sizeof f);
    }
    void Qual(unsigned char q) {
        Header(IWEVQUAL, 4);
        struct iw_quality iq = {q, 0, 0, IW_QUAL_LEVEL_INVALID | IW_QUAL_NOISE_INVALID};
        Raw(&iq, sizeof iq);
    }
    void Encode(bool on) {
        Point(SIOCGIWENCODE, nullptr, 0,
              on ? IW_ENCODE_ENABLED | IW_ENCODE_NOKEY : IW_ENCODE_DISABLED | IW_ENCODE_NOKEY);
    }
    // A cell as drivers send it: address, name, mode, frequency, quality,
    // encoding, in that order.
    void Cell(unsigned char ap, const std::string &name, int qual, bool enc) {
        Ap(ap);
        Essid(name);
        Mode(IW_MODE_MASTER);
        Freq(2412, 6);
        if (qual >= 0)
            Qual(static_cast<unsigned char>(qual));
        Encode(enc);
    }
    std::vector<char> bytes;

  private:
    void Put16(unsigned v) {
        unsigned short s = static_cast<unsigned short>(v);
        Raw(&s, 2);
    }
    void Raw(const void *p, size_t n) {
        const char *c = static_cast<const char *>(p);
        bytes.insert(bytes.end(), c, c + n);
    }
};

// Walks the buffer as the scan does, handing each event to the view.
void Parse(CWifiView &view, std::vector<char> &buf) {
    struct stream_descr stream;
    struct iw_event iwe;
    struct iw_range range;
    memset(&range, 0, sizeof range);
    iw_init_event_stream(&stream, buf.data(), static_cast<int>(buf.size()));
    int ret;
    while ((ret = iw_extract_event_stream(&stream, &iwe, 22)) > 0)
        view.Print_scanning_token(&stream, &iwe, nullptr, &range, 1);
}

TEST(WifiScan, CraftedResultBuffer) {
    const std::string name32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    ASSERT_EQ(name32.size(), 32u);
    ScanStream s;
    s.Cell(1, "Orvan Home", 4, true);
    s.Cell(2, "", 3, true);                            // hidden: not listed
    s.Cell(3, "\xE5\x92\x96\xE5\x95\xA1", -1, false);  // no quality: the cell before's
    s.Cell(4, name32, 1, true);
    s.Cell(5, "Orvan Home", 2, true);   // the same network from a second access point
    s.Cell(6, name32 + "X", 5, false);  // longer than a name can be: cut to 32 bytes
    CWifiView view;
    Parse(view, s.bytes);
    std::vector<Entry> want = {{"Orvan Home", 4, 1},
                               {"\xE5\x92\x96\xE5\x95\xA1", 3, 0},
                               {name32, 1, 1},
                               {"Orvan Home", 2, 1},
                               {name32, 5, 0}};
    EXPECT_EQ(Walk(*view.m_pwifilist), want);
    EXPECT_EQ(view.m_pwifilist->GetWifi(3)->essid[32], '\0');

    // The record carries over to the next scan: a first cell without a
    // quality takes the last one seen.
    view.m_pwifilist->EraseAll();
    ScanStream t;
    t.Cell(9, "Late", -1, false);
    Parse(view, t.bytes);
    EXPECT_EQ(Walk(*view.m_pwifilist), (std::vector<Entry>{{"Late", 5, 0}}));
    view.m_pwifilist->SortDownQual();
}

TEST(WifiScan, EncodingEventsAloneAddNothingWithoutAName) {
    ScanStream s;
    s.Encode(true);
    s.Qual(3);
    s.Encode(false);
    CWifiView view;
    Parse(view, s.bytes);
    EXPECT_TRUE(view.m_pwifilist->IsEmpty());
}

}  // namespace
