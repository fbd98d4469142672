// The networks of the last Wi-Fi scan, in a list with a cursor.
#ifndef JUKEBOX_WIFILIST_H
#define JUKEBOX_WIFILIST_H

constexpr int kEssidMax = 32;

// One scanned network. The name holds up to 32 bytes as the driver gave
// them, with room for the terminator after them.
struct wifi_inf {
    int sinx;
    char essid[kEssidMax + 1];
    int encrypt;  // 1: the network needs a key
    int qual;     // the driver's raw quality of the cell
    int maxqual;
    wifi_inf *prev;
    wifi_inf *next;
};
typedef wifi_inf wifi_inf_t;

// Positions are 1-based. Two sentinels, "head" and "tail", live as long as
// the list; they are never handed out, swapped or freed before it.
class CWifiList {
  public:
    CWifiList();
    ~CWifiList();
    CWifiList(const CWifiList &) = delete;
    CWifiList &operator=(const CWifiList &) = delete;

    void Init();
    void Clear();
    wifi_inf *EraseAll();
    bool IsEmpty() const;
    int Size() const;
    // A copy of name, encryption and quality at the end, made the cursor;
    // null when no record can be had.
    wifi_inf *Add(const wifi_inf *r);
    wifi_inf *SafeAdd(const wifi_inf *r);
    int ToBegin();
    int ToEnd();
    int Front();
    int Back();
    wifi_inf *GetCurWifi() const;
    wifi_inf *GetNextWifi() const;
    wifi_inf *GetPrevWifi() const;
    wifi_inf *GetWifi(int n) const;
    int Seek(int n);
    int SeekFOffset(int n);
    int SeekBOffset(int n);
    int GetCurInx() const;
    wifi_inf *Erase(int n);
    wifi_inf *EraseCur();
    wifi_inf *FindWifi(const char *name) const;
    void SortDownQual();
    void SortUpQual();
    void SortQual(int down);
    wifi_inf *Swap(wifi_inf *a, wifi_inf *b);
    void PrintList();

    int m_listSize;
    wifi_inf_t *m_phead;
    wifi_inf_t *m_ptail;
    wifi_inf_t *m_pcurrent;
    char m_linebuf[256];

  private:
    bool IsEntry(const wifi_inf *e) const;
    wifi_inf *Unlink(wifi_inf *e);
    void Sort(bool down);
};

#endif
