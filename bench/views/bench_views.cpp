// The card browser's drawing on the file-backed panel of the device sandbox.
//
// Page: the nine rows of one page drawn whole (icons, names, and the
// favourite mark, for which every row reads the favourites file), with 0 and
// with 1,000 entries in that file. Cursor: one key press of the down key to
// the moved highlight, within the page and across a page boundary.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "jukebox/filelist.h"
#include "jukebox/lcd.h"
#include "jukebox/main.h"
#include "jukebox/mediaplay.h"
#include "jukebox/mmclist.h"

namespace {

bool Setup() {
    static bool ready = false;
    if (ready)
        return true;
    // It writes the device's favourites file: only inside the sandbox.
    if (getenv("DEVROOT_BUILD") == nullptr) {
        fprintf(stderr,
                "run it in the device sandbox: sim/devroot --build <build> -- bench_views\n");
        return false;
    }
    pfblcd = new CFBdevLcd;
    if (pfblcd->Init() != 1)
        return false;
    pfblcd->BindFonts();
    pmplay = new CMediaPlay;
    pmplay->LoadPictures();
    pmplay->LoadFonts();
    pfilelist = new CFileList;
    pfavlist = new CFileList;
    file_info f;
    memset(&f, 0, sizeof f);
    f.filetype = 1;
    for (int i = 0; i < 200; i++) {
        snprintf(f.filename, sizeof f.filename, "/mnt/sdcard/Music/%03d Song of the demo.mp3", i);
        snprintf(f.stitle, sizeof f.stitle, "%03d Song of the demo", i);
        pfilelist->Add(&f);
    }
    pfilelist->Seek(0);
    ready = true;
    return true;
}

// The favourites file with n entries, none of them the songs shown.
void Favourites(int n) {
    std::string text;
    for (int i = 0; i < n; i++)
        text += "</mnt/usb/Favourites/" + std::to_string(i) + " A favourite song.mp3>\n";
    FILE *f = fopen(kFavFile, "w");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

void BM_Page(benchmark::State &state) {
    if (!Setup()) {
        state.SkipWithError("no panel");
        return;
    }
    Favourites(static_cast<int>(state.range(0)));
    CMmcList list;
    list.m_currow = 0;
    pfilelist->Seek(10);
    for (auto _ : state) list.UpdateList();
}
BENCHMARK(BM_Page)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_CursorDown(benchmark::State &state) {
    if (!Setup()) {
        state.SkipWithError("no panel");
        return;
    }
    Favourites(1000);
    const bool across = state.range(0) != 0;
    CMmcList list;
    for (auto _ : state) {
        state.PauseTiming();
        // Row 3 of a page, or its last row.
        pfilelist->Seek(across ? 9 : 4);
        list.m_currow = across ? 8 : 3;
        list.m_maxrow = list.m_maxfile = pfilelist->Size();
        state.ResumeTiming();
        list.KeyProc(108, 1);
    }
}
BENCHMARK(BM_CursorDown)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
