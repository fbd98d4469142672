// File list sorts and favourites lookups.
//
// Sorts: 10,000 records of one directory level (a tenth of them folders),
// by the list's sort and by the exchange selection walked over the links as
// it reads; both give the same order, checked before timing. Scan: what the
// browser does on entering a directory of 10,000 songs on disk (its scan,
// then the name sort), beside the same scan with the exchange selection.
// Lookups: the nine IsExistFav calls of one page over a favourites file of
// 1,000 entries.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "jukebox/filelist.h"
#include "jukebox/main.h"
#include "jukebox/mmclist.h"

namespace {

// kind 0: distinct titles; 1: titles that repeat (the same song in several
// formats); 2: all titles empty (a favourites list read from its file).
void Fill(CFileList &l, int n, int kind) {
    std::mt19937 rng(1);
    file_info f;
    memset(&f, 0, sizeof f);
    for (int i = 0; i < n; i++) {
        f.filetype = kind == 2 || rng() % 10 ? 1 : 0;
        if (kind == 2)
            f.stitle[0] = '\0';
        else if (kind == 1)
            snprintf(f.stitle, sizeof f.stitle, "Song %u", (unsigned)(rng() % (unsigned)(n / 4)));
        else
            snprintf(f.stitle, sizeof f.stitle, "Song %u-%d", (unsigned)rng(), i);
        snprintf(f.filename, sizeof f.filename, "/mnt/sdcard/Music/%d %s.mp3", i, f.stitle);
        snprintf(f.artist, sizeof f.artist, "%d", i);
        l.Add(&f);
    }
}

// The ascending exchange selection over the links, step by step as it reads,
// by title or by path.
void PlainSort(CFileList &l, bool bytitle) {
    for (file_info *p = l.m_phead->next; p != l.m_ptail && p->next != l.m_ptail;) {
        file_info *pivot = p;
        for (file_info *r = pivot->next; r != l.m_ptail;) {
            file_info *next = r->next;
            const bool before = r->filetype != pivot->filetype
                                    ? r->filetype < pivot->filetype
                                    : strcasecmp(bytitle ? pivot->stitle : pivot->filename,
                                                 bytitle ? r->stitle : r->filename) > 0;
            if (before) {
                l.Swap(pivot, r);
                pivot = r;
            }
            r = next;
        }
        p = pivot->next;
    }
}

std::vector<std::string> Order(const CFileList &l) {
    std::vector<std::string> v;
    for (file_info *r = l.m_phead->next; r != l.m_ptail; r = r->next) v.push_back(r->filename);
    return v;
}

void SameOrder(int n, int kind) {
    CFileList a, b;
    Fill(a, n, kind);
    Fill(b, n, kind);
    a.SortTitle(0);
    PlainSort(b, true);
    if (Order(a) != Order(b)) {
        fprintf(stderr, "sorts differ (%d records, kind %d)\n", n, kind);
        abort();
    }
}

template <bool Plain, int Kind>
void BM_SortTitle(benchmark::State &state) {
    const int n = (int)state.range(0);
    static bool checked = false;
    if (!checked) {
        SameOrder(n, Kind);
        checked = true;
    }
    for (auto _ : state) {
        state.PauseTiming();
        CFileList l;
        Fill(l, n, Kind);
        state.ResumeTiming();
        if (Plain)
            PlainSort(l, true);
        else
            l.SortTitle(0);
        benchmark::DoNotOptimize(l.m_phead->next);
        state.PauseTiming();
        l.EraseAll();
        state.ResumeTiming();
    }
}

BENCHMARK_TEMPLATE(BM_SortTitle, false, 0)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortTitle, true, 0)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortTitle, false, 1)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortTitle, true, 1)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortTitle, false, 2)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SortTitle, true, 2)->Arg(10000)->Unit(benchmark::kMillisecond);

// A directory of 10,000 songs (empty files: the scan reads only names and
// types) in the formats the browser lists, with a few folders and files it
// leaves out. With ties, a tenth of the songs have a twin whose name differs
// only in case, which the name order holds equal.
class SongDir {
  public:
    explicit SongDir(bool ties) {
        const char *tmp = getenv("TMPDIR");
        snprintf(m_path, sizeof m_path, "%s/songdir-XXXXXX", tmp && *tmp ? tmp : "/tmp");
        if (!mkdtemp(m_path)) {
            m_path[0] = '\0';
            return;
        }
        static const char *const kExts[] = {"mp3", "flac", "wav", "ogg", "ape", "MP3"};
        std::mt19937 rng(2);
        char name[600];
        for (int i = 0; i < 10000; i++) {
            const unsigned id = (unsigned)rng();
            if (ties && i % 10 == 1)
                snprintf(name, sizeof name, "%s/SONG %u-%d.%s", m_path, m_lastid, i - 1,
                         kExts[(i - 1) % 6]);
            else
                snprintf(name, sizeof name, "%s/Song %u-%d.%s", m_path, id, i, kExts[i % 6]);
            m_lastid = id;
            Touch(name);
        }
        for (int i = 0; i < 100; i++) {
            snprintf(name, sizeof name, "%s/Album %u", m_path, (unsigned)rng());
            mkdir(name, 0755);
            snprintf(name, sizeof name, "%s/cover %d.jpg", m_path, i);
            Touch(name);
        }
        snprintf(name, sizeof name, "%s/.hidden", m_path);
        mkdir(name, 0755);
    }
    ~SongDir() {
        if (!m_path[0])
            return;
        if (DIR *d = opendir(m_path)) {
            char name[600];
            while (struct dirent *e = readdir(d)) {
                if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                    continue;
                snprintf(name, sizeof name, "%s/%s", m_path, e->d_name);
                if (unlink(name) != 0)
                    rmdir(name);
            }
            closedir(d);
        }
        rmdir(m_path);
    }
    const char *Path() const { return m_path[0] ? m_path : nullptr; }

  private:
    static void Touch(const char *name) {
        int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            close(fd);
    }
    char m_path[256];
    unsigned m_lastid = 0;
};

// The scan into the browsing list and its sort, as on entering a directory.
void ScanSorted(CMmcList &browser, CFileList &l, const char *dir, bool plain) {
    pfilelist = &l;
    browser.ScanDir(dir);
    if (plain)
        PlainSort(l, false);
    else
        l.SortName(0);
    pfilelist = nullptr;
}

template <bool Plain, bool Ties>
void BM_ScanSortName(benchmark::State &state) {
    SongDir dir(Ties);
    if (!dir.Path()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    CMmcList browser;
    static bool checked = false;
    if (!checked) {
        CFileList a, b;
        ScanSorted(browser, a, dir.Path(), false);
        ScanSorted(browser, b, dir.Path(), true);
        if (a.Size() != 10100 || Order(a) != Order(b)) {
            fprintf(stderr, "scan sorts differ (%d records, ties %d)\n", a.Size(), Ties);
            abort();
        }
        checked = true;
    }
    for (auto _ : state) {
        CFileList l;
        ScanSorted(browser, l, dir.Path(), Plain);
        benchmark::DoNotOptimize(l.m_phead->next);
        state.PauseTiming();
        l.EraseAll();
        state.ResumeTiming();
    }
}

BENCHMARK_TEMPLATE(BM_ScanSortName, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ScanSortName, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ScanSortName, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ScanSortName, true, true)->Unit(benchmark::kMillisecond);

void BM_PageOfFavouriteMarks(benchmark::State &state) {
    // The device's favourites file: only inside the sandbox, never the PC's /usr.
    FILE *f = getenv("DEVROOT_BUILD") ? fopen(kFavFile, "w") : nullptr;
    if (f == nullptr) {
        state.SkipWithError("no /usr/data/fav.lst (run in the sandbox)");
        return;
    }
    fputs("#don't edit this file\n", f);
    for (int i = 0; i < 1000; i++)
        fprintf(f, "</mnt/sdcard/Music/album %03d/song %04d.mp3>\n", i / 10, i);
    fclose(f);
    char path[128];
    for (auto _ : state) {
        int marks = 0;
        for (int row = 0; row < 9; row++) {  // the last page: the rows nearest the end
            snprintf(path, sizeof path, "/mnt/sdcard/Music/album %03d/song %04d.mp3", 99,
                     991 + row);
            marks += IsExistFav(path);
        }
        benchmark::DoNotOptimize(marks);
    }
}
BENCHMARK(BM_PageOfFavouriteMarks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
