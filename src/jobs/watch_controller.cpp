#include "jobs/watch_controller.h"

#include "capture/image_change.h"

TWatchController::TWatchController(QObject *parent) : QObject(parent) {
    m_settle.setSingleShot(true);
    m_resume.setSingleShot(true);
    // A coarse timer may fire a little early, before the minute has room.
    m_resume.setTimerType(Qt::PreciseTimer);
    connect(&m_settle, &QTimer::timeout, this, &TWatchController::settled);
    connect(&m_resume, &QTimer::timeout, this, &TWatchController::resume);
    m_clock.start();
}

void TWatchController::Start(const QRect &area, const QImage &lastSent, const TOptions &options) {
    Stop();
    m_on = true;
    m_options = options;
    m_budget = TRequestBudget(options.requestsPerMinute, options.budgetWindowMs);
    m_lastSentFrame = lastSent;
    SetArea(area);
}

void TWatchController::Stop() {
    m_settle.stop();
    m_resume.stop();
    m_on = false;
    m_dirty = false;
    m_state = TState::Idle;
    if (m_paused) {
        m_paused = false;
        emit pausedChanged(false);
    }
}

void TWatchController::SetOptions(const TOptions &options) {
    m_options = options;
    m_budget.SetLimit(options.requestsPerMinute);
}

void TWatchController::SetArea(const QRect &area) {
    m_area = area;
    m_lastSent = cut(m_lastSentFrame);
}

QImage TWatchController::cut(const QImage &frame) const {
    if (frame.isNull() || m_area.isEmpty())
        return {};
    // A frame made smaller since holds less of the area; what lies outside does not count.
    return frame.copy(m_area & frame.rect());
}

void TWatchController::Changed(const QRect &area) {
    if (!m_on || !area.intersects(m_area))
        return;
    if (m_paused || m_state == TState::Capturing || m_state == TState::Running) {
        m_dirty = true;
        return;
    }
    // Text that types itself out is read once, complete: every drawing starts the wait anew.
    m_state = TState::Settling;
    m_settle.start(m_options.settleMs);
}

void TWatchController::settleAgain() {
    m_dirty = false;
    m_state = TState::Settling;
    m_settle.start(m_options.settleMs);
}

void TWatchController::settled() {
    if (!m_on || m_state != TState::Settling)
        return;
    m_state = TState::Capturing;
    emit captureWanted();
}

bool TWatchController::changedEnough(const QImage &area) const {
    const qint64 changed = CountChangedPixels(m_lastSent, area);
    const qint64 pixels = qint64(area.width()) * area.height();
    // Fewer changed pixels than the threshold's share of the area: a caret, a cursor, a
    // one-pixel animation.
    return changed > 0 && changed * 10000 >= pixels * m_options.thresholdHundredths;
}

void TWatchController::Captured(const QImage &frame) {
    if (!m_on || m_state != TState::Capturing)
        return;
    m_state = TState::Idle;
    const QImage area = cut(frame);
    if (!area.isNull() && m_lastSent.isNull()) {
        // Nothing sent yet: this is what the window shows as watching begins.
        m_lastSentFrame = frame;
        m_lastSent = area;
    }
    if (area.isNull() || !changedEnough(area)) {
        if (m_dirty)
            settleAgain();
        return;
    }
    const qint64 now = m_clock.elapsed();
    if (!m_budget.TryTake(now)) {
        m_paused = true;
        m_dirty = false;
        m_resume.start(int(m_budget.NextFreeAt(now) - now));
        emit pausedChanged(true);
        return;
    }
    m_lastSentFrame = frame;
    m_lastSent = area;
    m_dirty = false;
    m_state = TState::Running;
    emit jobWanted(frame);
}

void TWatchController::JobStarted(const QImage &sentFrame) {
    if (!m_on)
        return;
    if (!sentFrame.isNull()) {
        m_lastSentFrame = sentFrame;
        m_lastSent = cut(sentFrame);
    }
    if (m_state == TState::Settling || m_state == TState::Capturing) {
        // Read again once this job is over.
        m_settle.stop();
        m_dirty = true;
    }
    m_state = TState::Running;
}

void TWatchController::JobEnded() {
    if (!m_on || m_state != TState::Running)
        return;
    m_state = TState::Idle;
    // What was drawn meanwhile is read once it is still, against what this job sent.
    if (m_dirty)
        settleAgain();
}

void TWatchController::resume() {
    if (!m_on || !m_paused)
        return;
    const qint64 now = m_clock.elapsed();
    if (const qint64 free = m_budget.NextFreeAt(now); free > now) {
        m_resume.start(int(free - now));
        return;
    }
    m_paused = false;
    emit pausedChanged(false);
    // Whatever changed during the pause is compared now.
    m_state = TState::Capturing;
    emit captureWanted();
}
