#include "jukebox/filelist.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {
constexpr const char kListHeader[] = "#don't edit this file\n";

file_info *NewRecord(const char *title) {
    file_info *r = new (std::nothrow) file_info;
    if (r == nullptr)
        return nullptr;
    memset(r, 0, sizeof *r);
    snprintf(r->stitle, sizeof r->stitle, "%s", title);
    return r;
}

// Whether r must come before pivot in the order of the given sort.
bool Before(const file_info *r, const file_info *pivot, bool bytitle, bool down) {
    if (r->filetype != pivot->filetype)
        return down ? r->filetype > pivot->filetype : r->filetype < pivot->filetype;
    const int c =
        bytitle ? strcasecmp(pivot->stitle, r->stitle) : strcasecmp(pivot->filename, r->filename);
    return down ? c < 0 : c > 0;
}

// Whether text contains dir followed by "/".
bool ContainsDir(const char *text, const char *dir) {
    const size_t n = strlen(dir);
    for (const char *p = strstr(text, dir); p; p = strstr(p + 1, dir)) {
        if (p[n] == '/')
            return true;
        if (*p == '\0')
            break;
    }
    return false;
}

bool IsEntryOf(const char *line, size_t len, const char *path) {
    const size_t n = strlen(path);
    return len == n + 2 && line[0] == '<' && line[n + 1] == '>' && memcmp(line + 1, path, n) == 0;
}

// Scratch of the favourites store: one entry line.
char fav_scratch[4096];

int WriteAll(int fd, const char *p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

void SyncDirOf(const char *path) {
    std::string dir(path);
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}
}  // namespace

int ReplaceFileContent(const char *path, const char *text, size_t size) {
    const std::string tmp = std::string(path) + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // The new file keeps the permissions of the one it replaces.
    struct stat st;
    if (stat(path, &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    if (WriteAll(fd, text, size) != 0 || fsync(fd) != 0) {
        close(fd);
        unlink(tmp.c_str());
        return -2;
    }
    if (close(fd) != 0 || rename(tmp.c_str(), path) != 0) {
        unlink(tmp.c_str());
        return -2;
    }
    SyncDirOf(path);
    return 0;
}

CFileList::CFileList() {
    m_linebuf[0] = m_tmpbuf[0] = '\0';
    Init();
}

CFileList::~CFileList() {
    Clear();
    delete m_phead;
    delete m_ptail;
}

void CFileList::Init() {
    // The sentinels are the list's frame: without them nothing can work.
    m_phead = NewRecord("head");
    m_ptail = NewRecord("tail");
    if (m_phead == nullptr || m_ptail == nullptr)
        abort();
    m_phead->next = m_ptail;
    m_ptail->prev = m_phead;
    m_listSize = 0;
    m_pcurrent = nullptr;
}

void CFileList::Clear() {
    EraseAll();
}

bool CFileList::IsEmpty() const {
    return m_phead->next == m_ptail;
}

bool CFileList::IsEnd() const {
    return m_pcurrent && m_pcurrent->next == m_ptail;
}

bool CFileList::IsBegin() const {
    return m_pcurrent && m_pcurrent->prev == m_phead;
}

int CFileList::Size() const {
    return m_listSize;
}

int CFileList::ToBegin() {
    m_pcurrent = IsEmpty() ? nullptr : m_phead->next;
    return m_pcurrent ? 1 : 0;
}

int CFileList::ToEnd() {
    m_pcurrent = IsEmpty() ? nullptr : m_ptail->prev;
    return m_pcurrent ? 1 : 0;
}

int CFileList::Front() {
    if (m_pcurrent == nullptr || m_pcurrent->next == m_ptail)
        return 0;
    m_pcurrent = m_pcurrent->next;
    return 1;
}

int CFileList::Back() {
    if (m_pcurrent == nullptr || m_pcurrent->prev == m_phead)
        return 0;
    m_pcurrent = m_pcurrent->prev;
    return 1;
}

int CFileList::Seek(int n) {
    file_info *r = GetFile(n);
    if (r == nullptr)
        return 0;
    m_pcurrent = r;
    return 1;
}

int CFileList::SeekFOffset(int n) {
    if (IsEmpty() || m_pcurrent == nullptr)
        return -1;
    int steps = 0;
    while (steps < n && m_pcurrent->next != m_ptail) {
        m_pcurrent = m_pcurrent->next;
        steps++;
    }
    return steps;
}

int CFileList::SeekBOffset(int n) {
    if (IsEmpty() || m_pcurrent == nullptr)
        return -1;
    int steps = 0;
    while (steps < n && m_pcurrent->prev != m_phead) {
        m_pcurrent = m_pcurrent->prev;
        steps++;
    }
    return steps;
}

file_info *CFileList::GetCurFile() const {
    return m_pcurrent;
}

file_info *CFileList::GetNextFile() const {
    if (IsEmpty() || m_pcurrent == nullptr)
        return nullptr;
    return m_pcurrent->next == m_ptail ? m_pcurrent : m_pcurrent->next;
}

file_info *CFileList::GetPrevFile() const {
    if (IsEmpty() || m_pcurrent == nullptr)
        return nullptr;
    return m_pcurrent->prev == m_phead ? m_pcurrent : m_pcurrent->prev;
}

file_info *CFileList::GetFile(int n) const {
    if (IsEmpty() || n > m_listSize)
        return nullptr;
    file_info *r = m_phead->next;
    for (int i = 1; i < n; i++) r = r->next;
    return r;
}

int CFileList::GetCurInx() const {
    return GetFileInx(m_pcurrent);
}

int CFileList::GetFileInx(const file_info *info) const {
    int i = 1;
    for (file_info *r = m_phead->next; r != m_ptail; r = r->next, i++) {
        if (r == info)
            return i;
    }
    return -1;
}

file_info *CFileList::Add(const file_info *info) {
    if (info == nullptr)
        return nullptr;
    file_info *r = NewRecord("");
    if (r == nullptr)
        return nullptr;
    memcpy(r->stitle, info->stitle, sizeof r->stitle);
    memcpy(r->filename, info->filename, sizeof r->filename);
    memcpy(r->artist, info->artist, sizeof r->artist);
    r->stitle[sizeof r->stitle - 1] = r->filename[sizeof r->filename - 1] =
        r->artist[sizeof r->artist - 1] = '\0';
    r->filetype = info->filetype;
    r->prev = m_ptail->prev;
    r->next = m_ptail;
    m_ptail->prev->next = r;
    m_ptail->prev = r;
    m_listSize++;
    m_pcurrent = r;
    return r;
}

file_info *CFileList::SafeAdd(const file_info *info) {
    if (info == nullptr)
        return nullptr;
    file_info *found = FindFile(info->filename);
    return found ? found : Add(info);
}

void CFileList::Unlink(file_info *r) {
    if (r == m_pcurrent) {
        if (r->next != m_ptail)
            m_pcurrent = r->next;
        else if (r->prev != m_phead)
            m_pcurrent = r->prev;
        else
            m_pcurrent = nullptr;
    }
    r->prev->next = r->next;
    r->next->prev = r->prev;
    delete r;
    m_listSize--;
}

file_info *CFileList::Erase(int n) {
    if (n < 1)
        return nullptr;
    file_info *r = GetFile(n);
    if (r == nullptr)
        return nullptr;
    Unlink(r);
    return m_pcurrent;
}

file_info *CFileList::EraseCur() {
    if (IsEmpty() || m_pcurrent == nullptr)
        return nullptr;
    Unlink(m_pcurrent);
    return m_pcurrent;
}

file_info *CFileList::EraseAll() {
    file_info *r = m_phead->next;
    while (r != m_ptail) {
        file_info *next = r->next;
        delete r;
        r = next;
    }
    m_phead->next = m_ptail;
    m_ptail->prev = m_phead;
    m_listSize = 0;
    m_pcurrent = nullptr;
    return nullptr;
}

file_info *CFileList::Swap(file_info *a, file_info *b) {
    if (a == nullptr || b == nullptr || a == m_phead || a == m_ptail || b == m_phead ||
        b == m_ptail)
        return nullptr;
    if (a == b)
        return b;
    file_info *const result = b;
    if (b->next == a)
        std::swap(a, b);  // now a directly before b when they are neighbours
    if (a->next == b) {
        file_info *ap = a->prev, *bn = b->next;
        ap->next = b;
        b->prev = ap;
        b->next = a;
        a->prev = b;
        a->next = bn;
        bn->prev = a;
    } else {
        file_info *ap = a->prev, *an = a->next, *bp = b->prev, *bn = b->next;
        ap->next = b;
        b->prev = ap;
        b->next = an;
        an->prev = b;
        bp->next = a;
        a->prev = bp;
        a->next = bn;
        bn->prev = a;
    }
    return result;
}

file_info *CFileList::FrontSwap() {
    if (IsEmpty() || m_pcurrent == nullptr || m_pcurrent->next == m_ptail)
        return nullptr;
    file_info *next = m_pcurrent->next;
    Swap(m_pcurrent, next);
    return next;
}

file_info *CFileList::BackSwap() {
    if (IsEmpty() || m_pcurrent == nullptr || m_pcurrent->prev == m_phead)
        return nullptr;
    file_info *prev = m_pcurrent->prev;
    Swap(prev, m_pcurrent);
    return prev;
}

void CFileList::SortName(int down) {
    if (down == 0)
        SortUpName();
    else
        SortDownName();
}

void CFileList::SortTitle(int down) {
    if (down == 0)
        SortUpTitle();
    else
        SortDownTitle();
}

void CFileList::SortUpName() {
    Sort(false, false);
}
void CFileList::SortDownName() {
    Sort(false, true);
}
void CFileList::SortUpTitle() {
    Sort(true, false);
}
void CFileList::SortDownTitle() {
    Sort(true, true);
}

// The order is that of an exchange selection: for each position in turn,
// every later record that must come before the one there is swapped into
// it. Without equal keys that order is simply the sorted one, so a
// comparison sort gives it. Equal keys end up in an order that only the
// exchange selection itself gives, so there it runs, but only over the
// stretches that need it: where no record after a point must come before a
// record ahead of it, no exchange ever crosses that point, and a stretch
// already in order is left as it is.
void CFileList::Sort(bool bytitle, bool down) {
    if (m_listSize < 2)
        return;
    std::vector<file_info *> v;
    v.reserve((size_t)m_listSize);
    for (file_info *r = m_phead->next; r != m_ptail; r = r->next) v.push_back(r);
    auto less = [&](const file_info *a, const file_info *b) { return Before(a, b, bytitle, down); };
    const size_t n = v.size();
    // sufmin[i]: a first-coming record among v[i..].
    std::vector<file_info *> sufmin(n);
    sufmin[n - 1] = v[n - 1];
    for (size_t i = n - 1; i-- > 0;) sufmin[i] = less(v[i], sufmin[i + 1]) ? v[i] : sufmin[i + 1];
    std::vector<file_info *> block;
    file_info *premax = nullptr;  // a last-coming record of v[start..i]
    size_t start = 0;
    for (size_t i = 0; i < n; i++) {
        if (premax == nullptr || less(premax, v[i]))
            premax = v[i];
        if (i + 1 < n && less(sufmin[i + 1], premax))
            continue;
        // v[start..i] is a stretch of its own.
        bool ordered = true;
        for (size_t k = start + 1; k <= i && ordered; k++) ordered = !less(v[k], v[k - 1]);
        if (!ordered) {
            block.assign(v.begin() + (long)start, v.begin() + (long)i + 1);
            std::sort(block.begin(), block.end(), less);
            bool ties = false;
            for (size_t k = 1; k < block.size() && !ties; k++) ties = !less(block[k - 1], block[k]);
            if (!ties) {
                std::copy(block.begin(), block.end(), v.begin() + (long)start);
            } else {
                for (size_t p = start; p < i; p++)
                    for (size_t q = p + 1; q <= i; q++)
                        if (less(v[q], v[p]))
                            std::swap(v[p], v[q]);
            }
        }
        start = i + 1;
        premax = nullptr;
    }
    file_info *prev = m_phead;
    for (file_info *r : v) {
        prev->next = r;
        r->prev = prev;
        prev = r;
    }
    prev->next = m_ptail;
    m_ptail->prev = prev;
}

file_info *CFileList::FindFile(const char *key) const {
    if (key == nullptr)
        return nullptr;
    for (file_info *r = m_phead->next; r != m_ptail; r = r->next) {
        if (strstr(r->filename, key))
            return r;
    }
    return nullptr;
}

file_info *CFileList::FindTitle(const char *key) const {
    if (key == nullptr)
        return nullptr;
    for (file_info *r = m_phead->next; r != m_ptail; r = r->next) {
        if (strstr(r->stitle, key))
            return r;
    }
    return nullptr;
}

file_info *CFileList::MachFile(int *index, const char *path) {
    if (IsEmpty() || path == nullptr)
        return nullptr;
    int i = 1;
    for (file_info *r = m_phead->next; r != m_ptail; r = r->next, i++) {
        // A directory matches only as a whole path element: "<dir>/".
        const bool match = r->filetype == 0 ? ContainsDir(path, r->filename)
                                            : strstr(path, r->filename) != nullptr;
        if (match) {
            if (index)
                *index = i;
            return r;
        }
    }
    if (index)
        *index = -1;
    return nullptr;
}

int CFileList::MachIndex(const char *path) {
    if (IsEmpty())
        return 0;
    int i = -1;
    return MachFile(&i, path) ? i - 1 : -1;
}

void CFileList::Import(const char *path, bool existing) {
    EraseAll();
    FILE *f = fopen(path, "r+");
    if (f == nullptr) {
        printf("error on open %s\n", path);
        return;
    }
    file_info *rec = NewRecord("");
    if (rec == nullptr) {
        fclose(f);
        return;
    }
    // Lines come in pieces of at most 4095 bytes.
    while (fgets(m_linebuf, sizeof m_linebuf, f)) {
        if (m_linebuf[0] == '#')
            continue;
        char *open = strchr(m_linebuf, '<');
        char *close = open ? strchr(open + 1, '>') : nullptr;
        if (close == nullptr)
            continue;
        const size_t n = (size_t)(close - open - 1);
        memcpy(rec->filename, open + 1, n);
        rec->filename[n] = '\0';
        rec->filetype = 1;
        rec->stitle[0] = rec->artist[0] = '\0';
        if (existing && access(rec->filename, F_OK) != 0)
            continue;
        SafeAdd(rec);
    }
    delete rec;
    if (!IsEmpty())
        m_pcurrent = m_phead->next;
    fclose(f);
}

void CFileList::ImportFile(const char *path) {
    Import(path, false);
}

void CFileList::ImportExistFile(const char *path) {
    Import(path, true);
}

void CFileList::ExportFile(const char *path) {
    std::string text(kListHeader);
    for (file_info *r = m_phead->next; r != m_ptail; r = r->next) {
        if (r->filetype != 1)
            continue;
        text += '<';
        text += r->filename;
        text += ">\n";
    }
    const int rc = ReplaceFileContent(path, text.data(), text.size());
    if (rc == -1)
        printf("error on open fav.list\n");
    else if (rc != 0)
        printf("error on fputs........\n");
}

void CFileList::PrintList() const {
    for (file_info *r = m_phead->next; r != m_ptail; r = r->next) {
        printf(r->filetype ? "[F] <%-38s>   <%-16s>   <%-26s> \n"
                           : "[D] <%-38s>   <%-16s>   <%-26s> \n",
               r->stitle, r->artist, r->filename);
    }
}

// ---- favourites store ----

int AddSongToFav(const char *path) {
    if (path == nullptr)
        return -1;
    const int n = snprintf(fav_scratch, sizeof fav_scratch, "<%s>\n", path);
    if (n < 0 || (size_t)n >= sizeof fav_scratch)
        return -1;  // longer than an entry can be
    FILE *f = fopen(kFavFile, "a+");
    if (f == nullptr) {
        printf("error on open %s\n", kFavFile);
        return -1;
    }
    // Whole lines: a long entry is still recognised, and the tail of a long
    // line is never taken for an entry.
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    int last = '\n';
    while ((len = getline(&line, &cap, f)) > 0) {
        last = line[len - 1];
        if (len == n && memcmp(line, fav_scratch, (size_t)n) == 0) {
            free(line);
            fclose(f);
            return -2;
        }
        // The same entry as the file's last line, without its line feed.
        if (last != '\n' && len == n - 1 && memcmp(line, fav_scratch, (size_t)n - 1) == 0) {
            free(line);
            fclose(f);
            return -2;
        }
    }
    free(line);
    // An unterminated last line would otherwise swallow the new entry.
    bool ok = last == '\n' || fputc('\n', f) != EOF;
    ok = ok && fwrite(fav_scratch, 1, (size_t)n, f) == (size_t)n;
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : -1;
}

int IsExistFav(const char *path) {
    if (path == nullptr)
        return 0;
    FILE *f = fopen(kFavFile, "r");
    if (f == nullptr)
        return 0;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    int found = 0;
    while (!found && (len = getline(&line, &cap, f)) > 0) {
        if (line[len - 1] == '\n')
            len--;
        found = IsEntryOf(line, (size_t)len, path);
    }
    free(line);
    fclose(f);
    return found;
}

int DelSongFromFav(const char *path) {
    if (path == nullptr)
        return -1;
    FILE *f = fopen(kFavFile, "r");
    if (f == nullptr)
        return -1;
    std::string kept;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    bool found = false;
    while ((len = getline(&line, &cap, f)) > 0) {
        if (line[len - 1] == '\n')
            len--;
        if (IsEntryOf(line, (size_t)len, path)) {
            found = true;
            continue;
        }
        if (len == 0)
            continue;
        kept.append(line, (size_t)len);
        kept += '\n';
    }
    free(line);
    fclose(f);
    if (!found)
        return -1;
    return ReplaceFileContent(kFavFile, kept.data(), kept.size()) == 0 ? 0 : -1;
}

int DeleteFile(const char *path) {
    if (path == nullptr)
        return -1;
    const int rc = remove(path);
    if (rc == 0)
        SyncDirOf(path);
    return rc;
}

int PathDepth(const char *path) {
    int n = 0;
    for (const char *p = path; p && *p; p++) n += *p == '/';
    return n < 12 ? n : 11;
}
