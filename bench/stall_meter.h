#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

// How long the calling thread's event loop goes unserved while an action runs: a 5 ms timer
// on that thread records the longest gap between its firings. A responsive user interface
// keeps the worst gap near the interval; work done on the thread itself shows as its length.
//
//     StallMeter meter;
//     meter.start();
//     QTimer::singleShot(0, button, &QPushButton::click);
//     StallMeter::runUntil([&] { return finished; });
//     meter.stop();
//     meter.worstGapMs();
class StallMeter {
public:
    explicit StallMeter(std::chrono::milliseconds interval = std::chrono::milliseconds(5));
    StallMeter(const StallMeter &) = delete;
    StallMeter &operator=(const StallMeter &) = delete;

    // Starts afresh: the first gap counts from here.
    void start();
    // Counts the gap from the last firing up to now, so a stall that lasts to the end is seen.
    void stop();

    double worstGapMs() const { return double(m_worstNs) / 1e6; }
    int firings() const { return m_firings; }

    // Runs the calling thread's event loop until done() holds or the time-out passes; returns
    // whether done() holds.
    static bool runUntil(const std::function<bool()> &done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_worstNs = 0;
    int m_firings = 0;
};
