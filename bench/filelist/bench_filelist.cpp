// File list sorts and favourites lookups.
//
// Sorts: 10,000 records of one directory level (a tenth of them folders),
// by the list's sort and by the exchange selection walked over the links as
// it reads; both give the same order, checked before timing. Lookups: the
// nine IsExistFav calls of one page over a favourites file of 1,000 entries.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "jukebox/filelist.h"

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

// The exchange selection over the links, step by step as it reads.
void PlainSortTitle(CFileList &l) {
    for (file_info *p = l.m_phead->next; p != l.m_ptail && p->next != l.m_ptail;) {
        file_info *pivot = p;
        for (file_info *r = pivot->next; r != l.m_ptail;) {
            file_info *next = r->next;
            const bool before = r->filetype != pivot->filetype
                                    ? r->filetype < pivot->filetype
                                    : strcasecmp(pivot->stitle, r->stitle) > 0;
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
    for (file_info *r = l.m_phead->next; r != l.m_ptail; r = r->next) v.push_back(r->artist);
    return v;
}

void SameOrder(int n, int kind) {
    CFileList a, b;
    Fill(a, n, kind);
    Fill(b, n, kind);
    a.SortTitle(0);
    PlainSortTitle(b);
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
            PlainSortTitle(l);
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

void BM_PageOfFavouriteMarks(benchmark::State &state) {
    mkdir("/usr/data", 0755);
    FILE *f = fopen(kFavFile, "w");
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
