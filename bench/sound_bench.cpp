// What the sound cards cost the host: one second of audio at 44.1 kHz
// rendered per iteration, with the device's click sounding (struck again
// before each second, as every instrument here fades while held), and the
// mix with nothing sounding, which a window's audio thread runs all the
// time. core_percent is the share of one core that playing in real time
// takes. Targets: under 2 % for the speaker and the OPL2, under 5 % for
// FluidSynth while a note sounds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "devices/sound_cards.h"
#include "platform/machine.h"
#include "sound/click.h"

namespace {

MachineSettings benchMachine() {
    MachineSettings s;
    s.clock = ClockMode::virtualClock;
    s.audioOutPath = "sound_bench.wav";   // a capture, rendered here by hand and never written
    return s;
}

void renderSecond(benchmark::State& state, uint8_t device, uint8_t timbre) {
    Machine m(benchMachine());
    setActiveMachine(&m);
    fitSoundCards(m);
    ClickState clickState;
    if (device == audioAdLib && detectAdLib()) initAdLib();
    if (device == audioRoland && detectMpu401()) initMpu401(clickState);
    MenuSettings click{};
    click.audioDevice = device;
    click.timbre = timbre;
    click.volume = 127;
    std::vector<int16_t> second(kSoundRate);
    std::chrono::duration<double> rendering{0};
    for (auto _ : state) {
        state.PauseTiming();
        clickOff(clickState, click);
        clickOn(clickState, click);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        renderSoundCards(*m.sound, second.data(), kSoundRate, kSoundRate);
        rendering += std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(second.data());
    }
    // Seconds of work per second of audio, as a percentage.
    state.counters["core_percent"] = 100 * rendering.count() / double(state.iterations());
    setActiveMachine(nullptr);
}

void BM_Speaker(benchmark::State& state) { renderSecond(state, audioPcSpeaker, 200); }
void BM_Opl2(benchmark::State& state) { renderSecond(state, audioAdLib, 0); }
void BM_FluidSynth(benchmark::State& state) { renderSecond(state, audioRoland, 0); }
void BM_NothingSounding(benchmark::State& state) { renderSecond(state, audioNone, 0); }

BENCHMARK(BM_Speaker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Opl2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FluidSynth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NothingSounding)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
