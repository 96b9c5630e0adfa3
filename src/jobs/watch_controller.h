#pragma once

#include "jobs/request_budget.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>

// Watching a window. After a change in the watched area it waits until the area has been
// still for the settle time, compares the area with what it last sent, and asks for the same
// job again only when the area really changed. Jobs never pile up: a change during a job
// waits for its end, and then one job runs for the latest content. When the requests a
// minute are used up, watching pauses until the minute has room again.
//
// It knows no window and no display: its owner reports what was drawn, the captures asked
// for and the end of every job asked for, and runs what it asks for.
class TWatchController : public QObject {
    Q_OBJECT

public:
    struct TOptions {
        int settleMs = 400;
        int thresholdHundredths = 20; // of a percent of the area's pixels: below it, no job
        int requestsPerMinute = 20;
        qint64 budgetWindowMs = TRequestBudget::kMinuteMs; // a minute, but in tests
    };

    explicit TWatchController(QObject *parent = nullptr);

    // Watches area (frame coordinates; empty until known) of frames like lastSent, the frame
    // whose area was sent last. Without one, the first capture becomes what changes are
    // measured against: switching watching on sends nothing by itself.
    void Start(const QRect &area, const QImage &lastSent, const TOptions &options);
    void Stop();
    void SetArea(const QRect &area);
    // New settings while watching; requests already made still count against a lower limit.
    void SetOptions(const TOptions &options);
    bool IsOn() const { return m_on; }
    bool IsPaused() const { return m_paused; }
    QRect Area() const { return m_area; }

    // Something was drawn in area.
    void Changed(const QRect &area);
    // The capture asked for by captureWanted(): the whole frame, null when it failed.
    void Captured(const QImage &frame);
    // A job started, asked for or not: changes wait for its end. sentFrame is the frame it
    // sends when it sends the watched area, and becomes what a change is measured against.
    void JobStarted(const QImage &sentFrame = QImage());
    // The job that ran ended, whichever way.
    void JobEnded();

signals:
    void captureWanted();
    // Runs the job again on this capture of the whole frame.
    void jobWanted(const QImage &frame);
    void pausedChanged(bool paused);

private:
    enum class TState { Idle, Settling, Capturing, Running };

    void settled();
    void resume();
    void settleAgain();
    bool changedEnough(const QImage &area) const;
    QImage cut(const QImage &frame) const;

    bool m_on = false;
    bool m_paused = false;
    bool m_dirty = false; // drawn while capturing, running or paused
    TState m_state = TState::Idle;
    TOptions m_options;
    QRect m_area;
    QImage m_lastSentFrame;
    QImage m_lastSent; // its area
    TRequestBudget m_budget{20};
    QTimer m_settle;
    QTimer m_resume;
    QElapsedTimer m_clock;
};
