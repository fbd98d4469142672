// Cost of the Bluetooth sink's data callback for one 10 ms block of a steady
// stream, as a fraction of the block's play time ("rt" counter: 0.01 means
// the callback takes 1% of real time). Cases: pass-through, channel
// conversion only, and rate conversion 44.1 -> 48 kHz (with and without a
// channel step after it).
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdint.h>

#include <chrono>
#include <iostream>
#include <vector>

#include "jukebox/orvan_module_bt.h"

namespace {

struct Case {
    unsigned in_rate, in_ch, out_rate, out_ch;
};

void Block(benchmark::State &state, Case c) {
    const unsigned frames = c.in_rate / 100;  // 10 ms
    std::vector<int16_t> pcm(frames * c.in_ch);
    for (unsigned i = 0; i < frames; i++)
        for (unsigned ch = 0; ch < c.in_ch; ch++)
            pcm[i * c.in_ch + ch] =
                static_cast<int16_t>(12000 * sin(2 * M_PI * 440.0 * (ch + 1) * i / c.in_rate));
    avk_data_cback_msg msg;
    size_t produced = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        msg = {};
        msg.in_buffer = reinterpret_cast<char *>(pcm.data());
        msg.in_len = static_cast<UINT32>(pcm.size() * sizeof pcm[0]);
        msg.recv_rate = c.in_rate;
        msg.recv_channel = c.in_ch;
        msg.recv_bits = 16;
        msg.cfg_rate = c.out_rate;
        msg.cfg_channel = c.out_ch;
        msg.cfg_bits = 16;
        orvan_avk_data_cback(&msg);
        benchmark::DoNotOptimize(msg.out_buffer);
        produced += msg.out_len;
    }
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - t0;
    orvan_avk_event_cback(BT_AVK_STOP_EVT, nullptr);
    if (!msg.out_buffer)
        state.SkipWithError("no output");
    // Per cent of the 10 ms that the block plays for.
    state.counters["rt_percent"] =
        100.0 * spent.count() / static_cast<double>(state.iterations()) / 0.010;
    state.counters["out_bytes"] =
        benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK_CAPTURE(Block, passthrough_44k1_stereo, Case{44100, 2, 44100, 2});
BENCHMARK_CAPTURE(Block, channels_44k1_mono_to_stereo, Case{44100, 1, 44100, 2});
BENCHMARK_CAPTURE(Block, resample_44k1_to_48k_stereo, Case{44100, 2, 48000, 2});
BENCHMARK_CAPTURE(Block, resample_44k1_mono_to_48k_stereo, Case{44100, 1, 48000, 2});

// The callback's messages go to standard output; the figures to standard
// error, so they stay readable.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
