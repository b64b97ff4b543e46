#pragma once

#include <atomic>

namespace kernel {

// A fault a test arms on a kernel-side step: the step succeeds `skip` more times, then fails
// `times` times in a row (a negative `times` fails for good).
class Fault {
public:
    void arm(int times = 1, int skip = 0)
    {
        m_skip.store(skip);
        m_times.store(times);
    }
    void disarm() { m_times.store(0); }
    // Called by the step: true when this run must fail.
    bool fire()
    {
        if (m_times.load() == 0)
            return false;
        if (m_skip.load() > 0) {
            --m_skip;
            return false;
        }
        if (m_times.load() > 0)
            --m_times;
        return true;
    }

private:
    std::atomic<int> m_skip { 0 };
    std::atomic<int> m_times { 0 };
};

} // namespace kernel
