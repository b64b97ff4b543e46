#pragma once

#include "Clock.h"

#include "usb/Usb2Timing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

// CPU time of the calling thread: robust against a busy machine, unlike wall time.
inline std::chrono::nanoseconds threadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Times an operation over the whole road beside what the device's USB 2.0 link is charged for it
// (device_us). Argument 0: the device answers at once, so the time measured is the driver's and the
// road's alone (road_pct compares its thread CPU time with the device's cost, which is robust on a busy
// machine). Argument 1: the device also takes the USB time, as it would (wall_pct: wall time against
// the device's cost). `clearLogs` runs outside the timing after each iteration: the simulation's
// command logs are its own bookkeeping, not part of the road.
template <class Operation, class ClearLogs>
void measureOnRoad(benchmark::State& state, sim::Usb2Timing& timing, Operation operation, ClearLogs clearLogs)
{
    timing.setEnabled(state.range(0) != 0);
    const auto chargedBefore = timing.charged();
    Talvo::Clock::Duration wall(0);
    std::chrono::nanoseconds cpu(0);
    for (auto _ : state) {
        const auto start = Talvo::Clock::steadyNow();
        const auto startCpu = threadCpuTime();
        operation();
        cpu += threadCpuTime() - startCpu;
        wall += Talvo::Clock::steadyNow() - start;
        state.PauseTiming();
        clearLogs();
        state.ResumeTiming();
    }
    const auto charged = timing.charged() - chargedBefore;
    const double iterations = static_cast<double>(state.iterations());
    const auto perCall = [iterations](std::chrono::nanoseconds d) {
        return std::chrono::duration<double, std::micro>(d).count() / iterations;
    };
    const auto percentOfDevice = [charged](std::chrono::nanoseconds d) {
        return 100.0 * static_cast<double>(d.count()) / static_cast<double>(charged.count());
    };
    state.counters["device_us"] = perCall(charged);
    state.counters["wall_us"] = perCall(wall);
    if (state.range(0) == 0) {
        state.counters["road_cpu_us"] = perCall(cpu);
        state.counters["road_pct"] = percentOfDevice(cpu);
    } else {
        state.counters["wall_pct"] = percentOfDevice(wall);
    }
}
