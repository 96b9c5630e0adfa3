/*
 * Builds a status strip laid over the bottom margin of a host widget, showing the window title,
 * the figures of the last recognition and translation, a thinking label, the job's state and a
 * problem label. FormatJobFigures turns one job's timings, sizes and token counts into captioned
 * parts. showFigures joins a short line for the label and a detailed one for its tool tip.
 * JobStarted clears the figures a new job will replace, and JobFigures stores them as they arrive.
 * The strip follows a TJobStatus through its changed signal, keeps its place on each resize of the
 * host, and turns a left click on the job label into jobClicked.
 */
#include "ui/status_line.h"

#include "i18n/caption_text.h"
#include "session/job_status.h"
#include "ui/plain_tool_tip.h"
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace {

const QString kSeparator = QStringLiteral(" · ");

// Two significant digits are enough to tell a slow request from a fast one.
QString seconds(qint64 ms) {
    const double value = double(ms) / 1000.0;
    // Worked numbers: 850 ms shows as 0.85, 4300 ms as 4.3, and 12400 ms as 12.
    return QString::number(value, 'f', value < 1.0 ? 2 : value < 10.0 ? 1 : 0);
}

// A count the reply did not give shows as "?", so a reply with only one side still shows both
// sides.
QString count(const std::optional<qint64> &value) {
    return value ? QString::number(*value) : QStringLiteral("?");
}

} // namespace

QString FormatJobFigures(const TJobFigures &figures, qint64 captureMs,
                         const TCaptionSource &caption, bool details) {
    // A figure is added only when it was measured; a negative value means not measured, and the
    // caller passes -1 as captureMs to leave capture out. Details add the connection, the request
    // size and the sending time, and all parts are joined with " · ".
    QStringList parts;
    const auto add = [&](const char *key, const QString &value) {
        // Each part is the caption of key with value filled into its placeholder.
        parts << fillPlaceholder(caption(QString::fromLatin1(key)), value);
    };
    if (captureMs >= 0)
        add("Main.Status.Capture", QString::number(captureMs));
    if (figures.encodeMs >= 0)
        add("Main.Status.Encode", QString::number(figures.encodeMs));
    const TTransferTimes &transfer = figures.transfer;
    if (details && transfer.totalMs >= 0) {
        if (transfer.reused)
            parts << caption(QStringLiteral("Main.Status.KeptConnection"));
        else
            add("Main.Status.NewConnection",
                QString::number(std::max(transfer.connectedMs, transfer.tlsDoneMs), 'f', 0));
        // Rounds up to whole KiB: 1 byte gives 1, 1024 gives 1, 1025 gives 2, and 0 gives 0.
        add("Main.Status.RequestSize", QString::number((transfer.bytesSent + 1023) / 1024));
        if (transfer.sentMs >= 0)
            add("Main.Status.Sent", seconds(qint64(transfer.sentMs)));
    }
    // Thinking uses > 0 rather than >= 0, so a job that did not think shows no thinking part at
    // all.
    if (figures.thinkingMs > 0)
        add("Main.Status.Thinking", seconds(figures.thinkingMs));
    if (figures.firstTextMs >= 0)
        add("Main.Status.FirstText", seconds(figures.firstTextMs));
    if (figures.lastPieceMs >= 0)
        add("Main.Status.Done", seconds(figures.lastPieceMs));
    // Shown when either count is known, for example "120 → ?".
    if (figures.usage.promptTokens || figures.usage.completionTokens)
        add("Main.Status.Tokens", count(figures.usage.promptTokens) + QStringLiteral(" → ") +
                                      count(figures.usage.completionTokens));
    if (const auto rate = figures.TokensPerSecond())
        add("Main.Status.TokensPerSecond", QString::number(*rate, 'f', 0));
    return parts.join(kSeparator);
}

QString TElidedLabel::ShownText() const {
    // Elided to the contents width at the moment of the call, so the result changes as the label
    // resizes.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TElidedLabel::paintEvent(QPaintEvent *) {
    // Elided as it is painted, so that every resize shows as much as fits.
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

TStatusLine::TStatusLine(QWidget *host, TCaptionSource caption)
    : QObject(host), m_caption(std::move(caption)), m_host(host), m_bar(new QStatusBar(host)),
      m_title(new QLabel(m_bar)), m_figures(new TElidedLabel(m_bar)), m_thinking(new QLabel(m_bar)),
      m_job(new QLabel(m_bar)), m_problem(new QLabel(m_bar)) {
    m_bar->setObjectName(QStringLiteral("stbMain"));
    m_bar->setSizeGripEnabled(false);
    // The strip is as high as the panel's bottom margin; its text starts where the pane's does.
    QFont font = m_bar->font();
    // Five pixels less than the strip's height, matching the 3 pixels above and 2 below that
    // place() allows for.
    font.setPixelSize(kHeight - 5);
    m_bar->setFont(font);
    m_bar->setContentsMargins(kHeight - 3, 0, 8, 0);
    m_bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    m_title->setObjectName(QStringLiteral("lblStatusWindow"));
    m_figures->setObjectName(QStringLiteral("lblStatusFigures"));
    m_thinking->setObjectName(QStringLiteral("lblStatusThinking"));
    m_job->setObjectName(QStringLiteral("lblStatusJob"));
    m_problem->setObjectName(QStringLiteral("lblStatusProblem"));
    for (QLabel *label :
         std::initializer_list<QLabel *>{m_title, m_figures, m_thinking, m_job, m_problem}) {
        // Plain text keeps titles and messages from being read as markup; the placeholder role
        // greys them.
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(0, 0, 0, 0);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    // A long title must not push the figures out of the window.
    m_title->setMaximumWidth(320);
    m_bar->addWidget(m_title);
    auto *line = new QFrame(m_bar);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    m_bar->addWidget(line);
    // The figures never make the window wider; what does not fit ends in an ellipsis.
    m_figures->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_bar->addWidget(m_figures, 1);
    m_bar->addPermanentWidget(m_thinking);
    // The three permanent labels stay hidden until they have text to show.
    m_thinking->hide();
    // A failure says what to do in a sentence: it may take more room than the figures.
    m_job->setMaximumWidth(560);
    m_job->installEventFilter(this);
    m_bar->addPermanentWidget(m_job);
    m_job->hide();
    QPalette warning = m_problem->palette();
    warning.setColor(QPalette::WindowText, QColor(0xC4, 0x2B, 0x1C));
    m_problem->setPalette(warning);
    m_problem->setForegroundRole(QPalette::WindowText);
    m_problem->setMaximumWidth(360);
    m_bar->addPermanentWidget(m_problem);
    m_problem->hide();
    host->installEventFilter(this);
    place();
}

bool TStatusLine::eventFilter(QObject *watched, QEvent *event) {
    // Each resize of the host moves the strip back to the host's bottom edge at full width.
    if (watched == m_host && event->type() == QEvent::Resize)
        place();
    // The same condition under which showJob gives the label a pointing cursor, apart from the
    // failed state.
    if (watched == m_job && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_jobStatus &&
        m_jobStatus->Place() != TJobStatus::TPlace::None)
        emit jobClicked();
    return QObject::eventFilter(watched, event);
}

void TStatusLine::place() {
    // The strip takes the panel's bottom margin, and more where its text needs it:
    // QStatusBar keeps 3 pixels above its items and 2 below.
    const int height = qMax(kHeight, m_bar->fontMetrics().height() + 5);
    m_bar->setGeometry(0, m_host->height() - height, m_host->width(), height);
    // Keeps the strip above the host's other children, which would otherwise cover it.
    m_bar->raise();
}

void TStatusLine::SetWindowTitle(const QString &title) {
    // An unchanged title skips the re-eliding and the tool tip update.
    if (title == m_titleText)
        return;
    m_titleText = title;
    m_title->setToolTip(PlainToolTip(title));
    // Elided to the fixed maximum width, since the label's actual width varies; the tool tip keeps
    // the full title.
    m_title->setText(
        m_title->fontMetrics().elidedText(title, Qt::ElideRight, m_title->maximumWidth()));
}

void TStatusLine::JobStarted(bool recognition) {
    // Only a recognition job clears the recognition figures and capture time. A translation-only
    // job keeps them, and every job clears the translation figures.
    if (recognition) {
        m_shown.recognition.reset();
        m_shown.captureMs = -1;
    }
    m_shown.translation.reset();
    showFigures();
}

void TStatusLine::JobFigures(const TJobFigures &figures, qint64 captureMs) {
    // The figures' own recognition flag picks which slot they fill.
    if (figures.recognition) {
        m_shown.recognition = figures;
        m_shown.captureMs = captureMs;
    } else {
        m_shown.translation = figures;
    }
    showFigures();
}

void TStatusLine::SetJobStatus(const TJobStatus *status) {
    // Stops the previous status from updating this strip once it is replaced.
    if (m_jobStatus)
        disconnect(m_jobStatus, nullptr, this, nullptr);
    m_jobStatus = status;
    if (status)
        connect(status, &TJobStatus::changed, this, &TStatusLine::showJob);
    showJob();
}

void TStatusLine::Refresh() {
    showFigures();
    showJob();
}

void TStatusLine::showJob() {
    // With no status the job reads as idle with empty text, which hides the job label.
    const TJobStatus::TState state = m_jobStatus ? m_jobStatus->State() : TJobStatus::TState::Idle;
    const QString text = m_jobStatus ? m_jobStatus->Text() : QString();
    // Thinking keeps a label of its own, beside the figures it will add to.
    const bool thinking = state == TJobStatus::TState::Thinking;
    m_thinking->setText(thinking ? text : QString());
    m_thinking->setVisible(thinking);
    const bool failed = state == TJobStatus::TState::Failed;
    // A failure borrows the problem label's red palette; any other state goes back to the bar's
    // palette.
    m_job->setPalette(failed ? m_problem->palette() : m_bar->palette());
    m_job->setForegroundRole(failed ? QPalette::WindowText : QPalette::PlaceholderText);
    // m_jobStatus is set here, since the failed state can only come from a status.
    const bool clickable = failed && m_jobStatus->Place() != TJobStatus::TPlace::None;
    if (clickable)
        m_job->setCursor(Qt::PointingHandCursor);
    else
        m_job->unsetCursor();
    m_job->setToolTip(failed ? PlainToolTip(text) : QString());
    m_job->setText(
        thinking ? QString()
                 : m_job->fontMetrics().elidedText(text, Qt::ElideRight, m_job->maximumWidth()));
    // Hidden while thinking, because the thinking label shows the text then, and hidden when there
    // is nothing to say.
    m_job->setVisible(!thinking && !text.isEmpty());
}

void TStatusLine::SetProblem(const QString &text) {
    m_problem->setToolTip(PlainToolTip(text));
    m_problem->setText(
        m_problem->fontMetrics().elidedText(text, Qt::ElideRight, m_problem->maximumWidth()));
    // Empty text hides the label along with its tool tip.
    m_problem->setVisible(!text.isEmpty());
}

void TStatusLine::showFigures() {
    QStringList parts;
    if (m_shown.recognition)
        parts << FormatJobFigures(*m_shown.recognition, m_shown.captureMs, m_caption);
    if (m_shown.translation)
        parts << m_caption(QStringLiteral("Main.Status.Translation")) + QLatin1Char(' ') +
                     FormatJobFigures(*m_shown.translation, -1, m_caption);
    // Recognition comes first and translation second, separated by a wide bar.
    m_figures->setText(parts.join(QStringLiteral("  |  ")));
    // The line may be cut where the window is narrow; the hint has all of it, and more.
    QStringList details;
    if (m_shown.recognition)
        details << FormatJobFigures(*m_shown.recognition, m_shown.captureMs, m_caption, true);
    if (m_shown.translation)
        details << m_caption(QStringLiteral("Main.Status.Translation")) + QLatin1Char(' ') +
                       FormatJobFigures(*m_shown.translation, -1, m_caption, true);
    m_figures->setToolTip(PlainToolTip(details.join(QLatin1Char('\n'))));
}
