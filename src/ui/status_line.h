#pragma once

#include "jobs/job_pipeline.h"

#include <QLabel>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QStatusBar;
class TJobStatus;

// The captions the figures are written with: key in, text of the current language out.
using TCaptionSource = std::function<QString(const QString &key)>;

// One job's figures as the status bar shows them, e.g. "capture 3 ms · PNG 21 ms · first
// text 0.41 s · done 1.9 s · 812 → 64 tokens · 38 tokens/s". captureMs < 0 leaves the capture
// out (the image was not captured for this job). With details, also the connection, when
// the request was sent and its size (the hint of the figures).
QString FormatJobFigures(const TJobFigures &figures, qint64 captureMs,
                         const TCaptionSource &caption, bool details = false);

// A one-line label that, too narrow for its text, shows the start of it ending in an ellipsis
// instead of cutting it mid-word at its edge. text() stays the whole text.
class TElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // What the label shows at its present width and font.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The main window's status bar: the chosen window's title, the figures of the last chain of
// jobs (a recognition and the translation it started), and the state of the current job
// (TJobStatus): while a model streams its thinking, for how long it has been thinking; a
// failure in red, a click on which asks for the settings that put it right (jobClicked).
//
// It lies in the empty strip under the lower pane (its panel's bottom margin), so that the
// panes and their buttons keep their places, measured from the window's edges.
class TStatusLine : public QObject {
    Q_OBJECT

public:
    // The host panel's bottom margin, which the bar fills.
    static constexpr int kHeight = 16;
    // host: the panel whose bottom margin holds the bar.
    TStatusLine(QWidget *host, TCaptionSource caption);

    void SetWindowTitle(const QString &title);
    // A recognition starts a new line of figures; a translation adds to the one before.
    void JobStarted(bool recognition);
    void JobFigures(const TJobFigures &figures, qint64 captureMs);
    // The job's state is shown as status reports it; status outlives the line.
    void SetJobStatus(const TJobStatus *status);
    // A lasting problem beside the figures (the history cannot be written); empty: none.
    void SetProblem(const QString &text);
    // After a change of language: the texts shown again in the new one.
    void Refresh();

signals:
    // The job's failure was clicked, and there is a place in the settings to put it right.
    void jobClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void showJob();
    void showFigures();

    TCaptionSource m_caption;
    QWidget *m_host;
    QStatusBar *m_bar;
    QLabel *m_title;
    TElidedLabel *m_figures;
    QLabel *m_thinking;
    QLabel *m_job;
    QLabel *m_problem;
    QString m_titleText;
    // Kept as figures, not text, so that a change of language shows them in the new one.
    struct {
        std::optional<TJobFigures> recognition;
        qint64 captureMs = -1;
        std::optional<TJobFigures> translation;
    } m_shown;
    const TJobStatus *m_jobStatus = nullptr;
};
