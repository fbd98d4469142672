// Drawing speed of the screen class against (a) the pixel-by-pixel walk
// through a bounds-tested pixel write and (b) memcpy/memset of the same bytes.
// Prints the ratios after the runs. Boot_LoadStartupFiles is the start-up
// cost: the five font tables and every picture the program loads, from the
// build's staging tree (the files are in the page cache after the first run).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "jukebox/lcd.h"
#include "jukebox/tests/lcd_reference.h"
#include "tools/testscreen/screens.h"

namespace {

struct Screens {
    Screens() {
        // tmpfs where there is one: a disk file's pages are write-protected
        // again after each writeback, which would be measured too.
        path = access("/dev/shm", W_OK) == 0 ? "/dev/shm/bench-fb-XXXXXX" : "/tmp/bench-fb-XXXXXX";
        int fd = mkstemp(&path[0]);
        close(fd);
        if (lcd.Init(path.c_str()) != 1) {
            fprintf(stderr, "no panel\n");
        }
        FillSyntheticFonts();
        lcd.BindFonts();
        for (int i = 0; i < kLcdPixels; i++) {
            bk[i] = (unsigned short)(i * 2654435761u >> 13);
        }
        for (size_t i = 0; i < sprite.size(); i++) {
            sprite[i] = i % 9 == 0 ? 0 : (unsigned short)(0x8000 + i);
        }
        plain.resize(kLcdPixels);
        // 40 characters, 30 single-byte and 10 double-byte: 50 columns, 800 pixels.
        for (int i = 0; i < 40; i++) {
            if (i % 4 == 3) {
                text += "\xB0\xA1";
            } else {
                text += (char)('A' + i % 26);
            }
        }
    }
    ~Screens() { unlink(path.c_str()); }
    std::string path;
    CFBdevLcd lcd;
    RefScreen ref;
    std::vector<unsigned short> bk = std::vector<unsigned short>(kLcdPixels);
    std::vector<unsigned short> sprite = std::vector<unsigned short>(64 * 64);
    std::vector<unsigned short> plain;
    std::string text;
};

Screens &S() {
    static Screens s;
    return s;
}

void FillRect_Ours(benchmark::State &st) {
    for (auto _ : st) {
        S().lcd.FillRect(0, 0, 800, 480, 0x4242);
        benchmark::ClobberMemory();
    }
}
void FillRect_PixelWalk(benchmark::State &st) {
    for (auto _ : st) {
        S().ref.FillRect(0, 0, 800, 480, 0x4242);
        benchmark::ClobberMemory();
    }
}
void FillRect_Memset(benchmark::State &st) {
    for (auto _ : st) {
        memset(S().lcd.m_pfbmem, 0x42, kLcdPixels * 2);
        benchmark::ClobberMemory();
    }
}

void DispMem_Ours(benchmark::State &st) {
    for (auto _ : st) {
        S().lcd.DispMem(S().bk.data(), 0, 80, 800, 440);
        benchmark::ClobberMemory();
    }
}
void DispMem_PixelWalk(benchmark::State &st) {
    for (auto _ : st) {
        S().ref.DispMem(S().bk.data(), 0, 80, 800, 440);
        benchmark::ClobberMemory();
    }
}
void DispMem_Memcpy(benchmark::State &st) {
    for (auto _ : st) {
        memcpy(S().lcd.m_pfbmem + 80 * 800, S().bk.data() + 80 * 800, 800 * 360 * 2);
        benchmark::ClobberMemory();
    }
}

void Sprite64_Ours(benchmark::State &st) {
    for (auto _ : st) {
        S().lcd.DispMem2Lcd(S().sprite.data(), 168, 8, 232, 72);
        benchmark::ClobberMemory();
    }
}
void Sprite64_PixelWalk(benchmark::State &st) {
    for (auto _ : st) {
        S().ref.DispMem2Lcd(S().sprite.data(), 168, 8, 232, 72);
        benchmark::ClobberMemory();
    }
}
void Sprite64_Memcpy(benchmark::State &st) {
    for (auto _ : st) {
        for (int r = 0; r < 64; r++) {
            memcpy(S().lcd.m_pfbmem + (8 + r) * 800 + 168, S().sprite.data() + r * 64, 128);
        }
        benchmark::ClobberMemory();
    }
}

void String40_Ours(benchmark::State &st) {
    for (auto _ : st) {
        S().lcd.DispString32(0, 200, S().text.c_str(), 0xFFFF, 0x0010);
        benchmark::ClobberMemory();
    }
}
void String40_PixelWalk(benchmark::State &st) {
    for (auto _ : st) {
        S().ref.Text32(S().text.c_str(), 0, 200, 0xFFFF, 0x0010);
        benchmark::ClobberMemory();
    }
}
void String40_Memset(benchmark::State &st) {
    // The same 800 x 32 cells written as plain rows.
    for (auto _ : st) {
        memset(S().lcd.m_pfbmem + 200 * 800, 0x10, 800 * 32 * 2);
        benchmark::ClobberMemory();
    }
}
void String40Utf8_Ours(benchmark::State &st) {
    // The same text as UTF-8: one iconv conversion a call on top of the walk.
    static std::string utf8 = [] {
        std::string s;
        for (int i = 0; i < 40; i++) {
            s += i % 4 == 3 ? std::string("\xE5\x95\x8A") : std::string(1, (char)('A' + i % 26));
        }
        return s;
    }();
    for (auto _ : st) {
        S().lcd.DispString32(0, 200, utf8.c_str(), 0xFFFF, 0x0010);
        benchmark::ClobberMemory();
    }
}

void Boot_LoadStartupFiles(benchmark::State &st) {
    for (auto _ : st) {
        if (testscreen::LoadStartupFiles(STAGE_USR, S().lcd) != 0) {
            st.SkipWithError("start-up files missing under " STAGE_USR);
            break;
        }
        benchmark::ClobberMemory();
    }
}

BENCHMARK(FillRect_Ours);
BENCHMARK(FillRect_PixelWalk);
BENCHMARK(FillRect_Memset);
BENCHMARK(DispMem_Ours);
BENCHMARK(DispMem_PixelWalk);
BENCHMARK(DispMem_Memcpy);
BENCHMARK(Sprite64_Ours);
BENCHMARK(Sprite64_PixelWalk);
BENCHMARK(Sprite64_Memcpy);
BENCHMARK(String40_Ours);
BENCHMARK(String40_PixelWalk);
BENCHMARK(String40_Memset);
BENCHMARK(String40Utf8_Ours);
BENCHMARK(Boot_LoadStartupFiles)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the ratio table.
class Recorder : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    printf("\n%-10s %14s %14s\n", "operation", "walk/ours", "ours/memcpy");
    for (const char *op : {"FillRect", "DispMem", "Sprite64", "String40"}) {
        std::string o = op;
        double ours = rec.times[o + "_Ours"];
        double walk = rec.times[o + "_PixelWalk"];
        double plain = rec.times[o + "_Memcpy"] + rec.times[o + "_Memset"];
        if (ours > 0 && plain > 0) {
            printf("%-10s %13.1fx %13.2fx\n", op, walk / ours, ours / plain);
        }
    }
    benchmark::Shutdown();
    return 0;
}
