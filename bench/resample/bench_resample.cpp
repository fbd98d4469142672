// Cost of converting one 10 ms block of received audio, the way the
// Bluetooth sink does it, as a fraction of the 10 ms it lasts
// ("realtime_fraction", a plain ratio that the tool prints with a time
// suffix: 6u is 6e-6): handing the block through, channel conversion
// (mono to stereo at 44.1 kHz) and rate conversion (44.1 to 48 kHz stereo,
// with and without channel conversion after it). 16-bit samples.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "platform/resample.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = kRate / 100;
constexpr double kBlockSeconds = 0.01;

std::vector<int16_t> Sine(int channels) {
    std::vector<int16_t> v(kFrames * channels);
    for (int i = 0; i < kFrames; i++) {
        for (int c = 0; c < channels; c++) {
            v[i * channels + c] = static_cast<int16_t>(10000 * sin(2 * M_PI * 997 * i / kRate));
        }
    }
    return v;
}

void Report(benchmark::State &state) {
    state.counters["realtime_fraction"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The pass-through case hands back the input buffer; a copy is the most a
// player could be asked to do with it.
void BM_PassThroughCopy(benchmark::State &state) {
    std::vector<int16_t> in = Sine(2), out(in.size());
    for (auto _ : state) {
        memcpy(out.data(), in.data(), in.size() * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_MonoToStereo(benchmark::State &state) {
    std::vector<int16_t> in = Sine(1);
    af_channels_t *h = orvan_channels_init(1, 2);
    std::vector<char> out(orvan_channels_get_outlen(h, static_cast<int>(in.size() * 2)));
    for (auto _ : state) {
        int n = orvan_channels(h, 2, 1, ORVAN_CHANNELS_MIX, reinterpret_cast<char *>(in.data()),
                               static_cast<int>(in.size() * 2), out.data());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    orvan_channels_uninit(h);
    Report(state);
}

void BM_Resample44to48(benchmark::State &state) {
    const int channels = static_cast<int>(state.range(0));
    const bool to_stereo = channels == 1;
    std::vector<int16_t> in = Sine(channels);
    const int in_len = static_cast<int>(in.size() * 2);
    af_resample_t *r = orvan_resample_init(kRate, channels, 2, 48000);
    af_channels_t *c = to_stereo ? orvan_channels_init(1, 2) : nullptr;
    std::vector<char> mid(orvan_resample_get_outlen(in_len, kRate, channels, 16, 48000));
    std::vector<char> out(mid.size() * 2);
    for (auto _ : state) {
        int n = orvan_resample(r, channels, 16, reinterpret_cast<char *>(in.data()), in_len,
                               mid.data());
        if (c) {
            n = orvan_channels(c, 2, 1, ORVAN_CHANNELS_MIX, mid.data(), n, out.data());
        }
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    orvan_resample_uninit(r);
    orvan_channels_uninit(c);
    Report(state);
}

}  // namespace

BENCHMARK(BM_PassThroughCopy);
BENCHMARK(BM_MonoToStereo);
BENCHMARK(BM_Resample44to48)->Arg(2)->ArgName("stereo");
BENCHMARK(BM_Resample44to48)->Arg(1)->ArgName("mono_then_stereo");

BENCHMARK_MAIN();
