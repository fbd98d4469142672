#include "jukebox/wifilist.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

wifi_inf *NewSentinel(const char *name) {
    wifi_inf *s = static_cast<wifi_inf *>(calloc(1, sizeof(wifi_inf)));
    if (!s)
        abort();
    snprintf(s->essid, sizeof s->essid, "%s", name);
    return s;
}

}  // namespace

CWifiList::CWifiList() : m_listSize(0), m_phead(nullptr), m_ptail(nullptr), m_pcurrent(nullptr) {
    m_linebuf[0] = '\0';
    Init();
}

CWifiList::~CWifiList() {
    Clear();
    free(m_phead);
    free(m_ptail);
}

void CWifiList::Init() {
    if (m_phead) {
        EraseAll();
        return;
    }
    m_phead = NewSentinel("head");
    m_ptail = NewSentinel("tail");
    m_phead->next = m_ptail;
    m_ptail->prev = m_phead;
    m_listSize = 0;
    m_pcurrent = nullptr;
}

void CWifiList::Clear() {
    EraseAll();
}

wifi_inf *CWifiList::EraseAll() {
    wifi_inf *e = m_phead->next;
    while (e != m_ptail) {
        wifi_inf *next = e->next;
        free(e);
        e = next;
    }
    m_phead->next = m_ptail;
    m_ptail->prev = m_phead;
    m_listSize = 0;
    m_pcurrent = nullptr;
    return nullptr;
}

bool CWifiList::IsEmpty() const {
    return m_phead->next == m_ptail;
}

int CWifiList::Size() const {
    return m_listSize;
}

bool CWifiList::IsEntry(const wifi_inf *e) const {
    return e && e != m_phead && e != m_ptail;
}

wifi_inf *CWifiList::Add(const wifi_inf *r) {
    wifi_inf *e = static_cast<wifi_inf *>(calloc(1, sizeof(wifi_inf)));
    if (!e)
        return nullptr;
    // The name as a string: the source may fill all 32 bytes.
    size_t n = strnlen(r->essid, kEssidMax);
    memcpy(e->essid, r->essid, n);
    e->essid[n] = '\0';
    e->encrypt = r->encrypt;
    e->qual = r->qual;
    e->prev = m_ptail->prev;
    e->next = m_ptail;
    m_ptail->prev->next = e;
    m_ptail->prev = e;
    m_pcurrent = e;
    m_listSize++;
    return e;
}

wifi_inf *CWifiList::SafeAdd(const wifi_inf *r) {
    char name[kEssidMax + 1];
    size_t n = strnlen(r->essid, kEssidMax);
    memcpy(name, r->essid, n);
    name[n] = '\0';
    wifi_inf *found = FindWifi(name);
    return found ? found : Add(r);
}

int CWifiList::ToBegin() {
    m_pcurrent = IsEmpty() ? nullptr : m_phead->next;
    return m_pcurrent ? 1 : 0;
}

int CWifiList::ToEnd() {
    m_pcurrent = IsEmpty() ? nullptr : m_ptail->prev;
    return m_pcurrent ? 1 : 0;
}

int CWifiList::Front() {
    if (!m_pcurrent || m_pcurrent->next == m_ptail)
        return 0;
    m_pcurrent = m_pcurrent->next;
    return 1;
}

int CWifiList::Back() {
    if (!m_pcurrent || m_pcurrent->prev == m_phead)
        return 0;
    m_pcurrent = m_pcurrent->prev;
    return 1;
}

wifi_inf *CWifiList::GetCurWifi() const {
    return m_pcurrent;
}

wifi_inf *CWifiList::GetNextWifi() const {
    if (!m_pcurrent)
        return nullptr;
    return m_pcurrent->next == m_ptail ? m_pcurrent : m_pcurrent->next;
}

wifi_inf *CWifiList::GetPrevWifi() const {
    if (!m_pcurrent)
        return nullptr;
    return m_pcurrent->prev == m_phead ? m_pcurrent : m_pcurrent->prev;
}

wifi_inf *CWifiList::GetWifi(int n) const {
    if (IsEmpty() || n > m_listSize)
        return nullptr;
    wifi_inf *e = m_phead->next;
    for (int i = 1; i < n && e != m_ptail; i++) e = e->next;
    return e == m_ptail ? nullptr : e;
}

int CWifiList::Seek(int n) {
    wifi_inf *e = GetWifi(n);
    if (!e)
        return 0;
    m_pcurrent = e;
    return 1;
}

int CWifiList::SeekFOffset(int n) {
    if (IsEmpty() || !m_pcurrent)
        return -1;
    int steps = 0;
    while (steps < n && Front()) steps++;
    return steps;
}

int CWifiList::SeekBOffset(int n) {
    if (IsEmpty() || !m_pcurrent)
        return -1;
    int steps = 0;
    while (steps < n && Back()) steps++;
    return steps;
}

int CWifiList::GetCurInx() const {
    if (IsEmpty() || !m_pcurrent)
        return -1;
    int i = 1;
    for (wifi_inf *e = m_phead->next; e != m_ptail; e = e->next, i++)
        if (e == m_pcurrent)
            return i;
    return -1;
}

wifi_inf *CWifiList::Unlink(wifi_inf *e) {
    if (e == m_pcurrent)
        m_pcurrent = e->next != m_ptail ? e->next : (e->prev != m_phead ? e->prev : nullptr);
    e->prev->next = e->next;
    e->next->prev = e->prev;
    free(e);
    m_listSize--;
    return m_pcurrent;
}

wifi_inf *CWifiList::Erase(int n) {
    if (n < 1)
        return nullptr;
    wifi_inf *e = GetWifi(n);
    return e ? Unlink(e) : nullptr;
}

wifi_inf *CWifiList::EraseCur() {
    return m_pcurrent ? Unlink(m_pcurrent) : nullptr;
}

wifi_inf *CWifiList::FindWifi(const char *name) const {
    if (!name)
        return nullptr;
    for (wifi_inf *e = m_phead->next; e != m_ptail; e = e->next)
        if (strstr(e->essid, name))
            return e;
    return nullptr;
}

wifi_inf *CWifiList::Swap(wifi_inf *a, wifi_inf *b) {
    if (!IsEntry(a) || !IsEntry(b))
        return nullptr;
    if (a == b)
        return b;
    wifi_inf *const result = b;
    if (b->next == a) {
        wifi_inf *t = a;
        a = b;
        b = t;
    }
    if (a->next == b) {
        // Neighbours: b moves in front of a.
        wifi_inf *before = a->prev, *after = b->next;
        before->next = b;
        b->prev = before;
        b->next = a;
        a->prev = b;
        a->next = after;
        after->prev = a;
        return result;
    }
    wifi_inf *ap = a->prev, *an = a->next, *bp = b->prev, *bn = b->next;
    ap->next = b;
    an->prev = b;
    b->prev = ap;
    b->next = an;
    bp->next = a;
    bn->prev = a;
    a->prev = bp;
    a->next = bn;
    return b;
}

// Exchange selection: position i takes every later entry that beats it.
void CWifiList::Sort(bool down) {
    wifi_inf *p = m_phead->next;
    while (p != m_ptail && p->next != m_ptail) {
        wifi_inf *s = p->next;
        while (s != m_ptail) {
            wifi_inf *next = s->next;
            if (down ? p->qual < s->qual : p->qual > s->qual) {
                Swap(p, s);
                p = s;
            }
            s = next;
        }
        p = p->next;
    }
}

void CWifiList::SortDownQual() {
    Sort(true);
}

void CWifiList::SortUpQual() {
    Sort(false);
}

void CWifiList::SortQual(int down) {
    if (down)
        SortDownQual();
    else
        SortUpQual();
}

void CWifiList::PrintList() {
    for (wifi_inf *e = m_phead->next; e != m_ptail; e = e->next)
        printf("[F] <%-38s>   <%d>   <%d> \n", e->essid, e->encrypt, e->qual);
}
