// What the sound cards cost the host: one second of audio at 44.1 kHz
// rendered per iteration, with the device's click sounding (struck again
// before each second, as every instrument here fades while held), and the
// mix with nothing sounding, which a window's audio thread runs all the
// time. core_percent is the share of one core that playing in real time
// takes. Targets: under 2 % for the speaker and the OPL2, under 5 % for
// FluidSynth while a note sounds. The Sound Blaster's is a minute of
// 44.1 kHz 16-bit stereo auto-init playback as a window plays it, the
// program's side (its transfer taken every 10 ms, its interrupts
// acknowledged) and the audio thread's, less the same minute at rest:
// target under 1 %.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "devices/sound_cards.h"
#include "platform/interrupt_controller.h"
#include "platform/machine.h"
#include "platform/ports.h"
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
    std::vector<int16_t> second(2 * kSoundRate);   // a second of stereo frames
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

// A 16-bit stereo auto-init transfer at 44.1 kHz from a 64 KiB buffer at
// 8000:0000, through DMA channel 5, as a program sets it up.
void startStereoPlayback() {
    const uint8_t DMA_SETUP[][2] = {
        {0xD4, 0x05}, {0xD8, 0x00}, {0xD6, 0x59}, {0xC4, 0x00}, {0xC4, 0x00}, {0x8B, 0x08},
        {0xC6, 0xFF}, {0xC6, 0x7F}, {0xD4, 0x01},
    };
    for (const auto& w : DMA_SETUP) portOut(w[0], w[1]);
    portOut(0x226, 1);
    portOut(0x226, 0);
    const uint8_t DSP[] = {0x41, 0xAC, 0x44, 0xB6, 0x30, 0xFF, 0x3F};
    for (uint8_t b : DSP) portOut(0x22C, b);
}

// One minute on a window's machine in steps of 10 ms: the program's side
// brings the card up to the clock and acknowledges its interrupts, the
// audio side renders the step's frames. Host seconds taken.
double runMinute(Machine& m, bool playing) {
    constexpr int STEPS = 6000;
    constexpr int FRAMES = kSoundRate / 100;
    std::vector<int16_t> block(2 * FRAMES);   // stereo frames
    if (playing) startStereoPlayback();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < STEPS; ++i) {
        m.manualClocks += kPitHz / 100;
        updateInterruptSources(m);
        portIn(0x22F);
        renderSoundCards(*m.sound, block.data(), FRAMES, kSoundRate);
        benchmark::DoNotOptimize(block.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SoundBlasterStereoMinute(benchmark::State& state) {
    MachineSettings s;
    s.clock = ClockMode::real;   // the window's stream, its clock moved here by hand
    s.adlibFitted = false;
    s.mpu401 = Mpu401Fitting::none;
    double beyondRest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<Machine>(s);
        setActiveMachine(m.get());
        fitSoundCards(*m);
        state.ResumeTiming();
        double rest = runMinute(*m, false);
        double playing = runMinute(*m, true);
        beyondRest += playing - rest;
        if (!m->sound->soundBlaster.transfer.active || m->sound->soundBlaster.voice.rendered == 0)
            state.SkipWithError("the transfer did not play");
        state.PauseTiming();
        setActiveMachine(nullptr);
        m.reset();
        state.ResumeTiming();
    }
    state.counters["core_percent_beyond_rest"] = 100 * beyondRest / 60 / double(state.iterations());
}

void BM_Speaker(benchmark::State& state) { renderSecond(state, audioPcSpeaker, 200); }
void BM_Opl2(benchmark::State& state) { renderSecond(state, audioAdLib, 0); }
void BM_FluidSynth(benchmark::State& state) { renderSecond(state, audioRoland, 0); }
void BM_NothingSounding(benchmark::State& state) { renderSecond(state, audioNone, 0); }

BENCHMARK(BM_Speaker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Opl2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FluidSynth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NothingSounding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundBlasterStereoMinute)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
