/*
 * Turns the session's signals into the status bar's state and text, and sorts API failures into
 * causes the user can act on. jobStarted resets the job's flags and enters Waiting; pieces for the
 * job's own pane move it to Streaming; thinking switches in and out of Thinking; a failure or
 * refused command stores the failure and enters Failed; jobEnded picks the final state. setState
 * runs a one-second tick only while Waiting or Thinking, so the seconds Text() shows are re-read.
 * Text and Place are computed on demand from the state and the stored failure.
 */
#include "session/job_status.h"

#include "i18n/caption_text.h"
#include "session/translation_session.h"
#include "settings/app_settings.h"

#include <QRegularExpression>

// A translation uses the recognition role when the settings say it shares its endpoint. A block
// recognition uses the Block role unless it shares too. Example: recognition true, Block,
// BlockSameAsOcr false gives Block.
TModelRole JobRole(bool recognition, TOcrType kind) {
    if (!recognition)
        return TAppSettings::TranslateSameAsOcr() ? TModelRole::Recognition
                                                  : TModelRole::Translation;
    if (kind == TOcrType::Block && !TAppSettings::BlockSameAsOcr())
        return TModelRole::Block;
    return TModelRole::Recognition;
}

QString PlainOneLine(const QString &text, int limit) {
    // Error pages of proxies and servers are HTML; their words are what matters.
    static const QRegularExpression hidden(QStringLiteral("<(script|style|head)\\b.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString plain = text;
    // Only text with markup is touched. Hidden elements go first so that script or style bodies
    // never show. Tags become spaces so words on either side stay apart. &amp; is decoded last, so
    // "&amp;lt;" ends as "&lt;" rather than "<".
    if (plain.contains(u'<')) {
        plain.remove(hidden);
        plain.replace(tag, QStringLiteral(" "));
        plain.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        plain.replace(QLatin1String("&lt;"), QLatin1String("<"));
        plain.replace(QLatin1String("&gt;"), QLatin1String(">"));
        plain.replace(QLatin1String("&amp;"), QLatin1String("&"));
    }
    // Folds every run of blank space, newlines included, into one space and trims both ends.
    plain = plain.simplified();
    // The result can be limit plus one characters: with limit 300, 450 characters become 300 and
    // the ellipsis.
    if (plain.size() > limit)
        plain = plain.left(limit) + QStringLiteral("…");
    return plain;
}

TJobFailure ClassifyFailure(const TApiFailure &failure, TModelRole role, const QString &message) {
    using TCause = TJobFailure::TCause;
    TJobFailure result;
    result.role = role;
    result.status = failure.status;
    // The server's own text wins over the shown message whenever it has any.
    result.detail = PlainOneLine(failure.serverText.isEmpty() ? message : failure.serverText);
    // A missing base URL is recognised by its caption key before the error kind is looked at.
    if (failure.captionKey == u"Main.Message.BaseUrlEmpty") {
        result.cause = TCause::NoEndpoint;
        return result;
    }
    switch (failure.kind) {
    case EApiError::Kind::Authentication:
    case EApiError::Kind::Permission:
        result.cause = TCause::ApiKey;
        break;
    case EApiError::Kind::KeyUnreadable:
        result.cause = TCause::KeyUnreadable;
        break;
    case EApiError::Kind::Transport:
        result.cause = TCause::Unreachable;
        break;
    case EApiError::Kind::InvalidRequest:
        result.cause = TCause::Refused;
        break;
    case EApiError::Kind::TryAgain:
    case EApiError::Kind::RateLimit:
        result.cause = TCause::Busy;
        break;
    case EApiError::Kind::General:
        // A general error with an HTTP status counts as the server's; status 0 means no status was
        // known, so Other.
        result.cause = failure.status != 0 ? TCause::Server : TCause::Other;
        break;
    }
    return result;
}

TJobStatus::TJobStatus(TTranslationSession &session, TCaptions captions, QObject *parent)
    : QObject(parent), m_captions(std::move(captions)) {
    connect(&session, &TTranslationSession::jobStarted, this, &TJobStatus::jobStarted);
    connect(&session, &TTranslationSession::pieceReady, this,
            [this](TPane pane, const QString &text) { pieceReady(pane, text); });
    connect(&session, &TTranslationSession::paneCleared, this, &TJobStatus::paneCleared);
    connect(&session, &TTranslationSession::thinkingChanged, this, &TJobStatus::thinkingChanged);
    connect(&session, &TTranslationSession::jobFailure, this, &TJobStatus::failed);
    // A refused command never had jobStarted, so failed enters Failed with m_running already
    // false.
    connect(&session, &TTranslationSession::commandRefused, this, &TJobStatus::failed);
    connect(&session, &TTranslationSession::jobEnded, this, &TJobStatus::jobEnded);
    // The tick only re-emits changed; Text() reads the elapsed time afresh each second.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &TJobStatus::changed);
}

void TJobStatus::jobStarted(const TJobOrigin &origin) {
    m_running = true;
    m_recognition = origin.recognition;
    m_gotText = false;
    m_failure = {};
    m_since.start();
    setState(TState::Waiting);
}

void TJobStatus::pieceReady(TPane pane, const QString &text) {
    // A recognition job's text lands in the Recognition pane, a translation's in the Translation
    // pane; pieces for the other pane or of blank space only, such as the closing newline, do not
    // count as answer text.
    const bool ofJob = (pane == TPane::Recognition) == m_recognition;
    if (!m_running || !ofJob || text.trimmed().isEmpty())
        return;
    m_gotText = true;
    if (m_state == TState::Waiting)
        setState(TState::Streaming);
}

void TJobStatus::paneCleared(TPane pane) {
    // What the job showed was thinking after all: nothing of the answer has come yet.
    if (m_running && (pane == TPane::Recognition) == m_recognition)
        m_gotText = false;
}

void TJobStatus::thinkingChanged(bool thinking) {
    if (!m_running)
        return;
    // Each new thinking phase restarts its own timer, while m_since keeps counting from the job's
    // start.
    if (thinking) {
        m_thinkingSince.start();
        setState(TState::Thinking);
    } else if (m_state == TState::Thinking) {
        // Leaving thinking goes back to Streaming only when answer text has already come.
        setState(m_gotText ? TState::Streaming : TState::Waiting);
    }
}

void TJobStatus::failed(const TJobFailure &failure) {
    m_failure = failure;
    // Clearing m_running makes later pieces, clears and thinking reports of this job be ignored.
    m_running = false;
    setState(TState::Failed);
}

void TJobStatus::jobEnded(const TJobOrigin &, TJobEnd end) {
    // True when a failure was already reported for this job, since failed clears m_running before
    // the session ends the job.
    const bool reported = !m_running && m_state == TState::Failed;
    m_running = false;
    switch (end) {
    case TJobEnd::Finished:
        // Finished with no non-blank text shows the empty-answer caption.
        setState(m_gotText ? TState::Done : TState::Empty);
        break;
    case TJobEnd::Stopped:
        setState(TState::Stopped);
        break;
    case TJobEnd::Failed:
    case TJobEnd::Unusable:
        // The session said why just before.
        if (!reported)
            failed(m_failure);
        break;
    }
}

void TJobStatus::setState(TState state) {
    m_state = state;
    // Going from Waiting to Thinking keeps the running tick; every other state stops it. changed
    // is emitted on each call, even when the state is the same.
    const bool counting = state == TState::Waiting || state == TState::Thinking;
    if (counting && !m_tick.isActive())
        m_tick.start();
    else if (!counting)
        m_tick.stop();
    emit changed();
}

QString TJobStatus::caption(const char *key) const {
    return m_captions(QString::fromLatin1(key));
}

QString TJobStatus::Text() const {
    // Whole seconds, truncated: 1999 ms shows 1; a timer never started shows 0.
    const auto seconds = [](const QElapsedTimer &since) {
        return QString::number(since.isValid() ? since.elapsed() / 1000 : 0);
    };
    switch (m_state) {
    case TState::Idle:
        return QString();
    case TState::Waiting:
        return fillPlaceholder(caption("Main.Status.Waiting"), seconds(m_since));
    case TState::Thinking:
        return fillPlaceholder(caption("Main.Status.ThinkingNow"), seconds(m_thinkingSince));
    case TState::Streaming:
        return caption("Main.Status.Streaming");
    case TState::Done:
        return caption("Main.Status.JobDone");
    case TState::Empty:
        return caption("Main.Status.EmptyAnswer");
    case TState::Stopped:
        return caption("Main.Status.Stopped");
    case TState::Failed:
        return failureText();
    }
    return QString();
}

QString TJobStatus::failureText() const {
    using TCause = TJobFailure::TCause;
    const QString &detail = m_failure.detail;
    switch (m_failure.cause) {
    case TCause::NoEndpoint:
        switch (m_failure.role) {
        case TModelRole::Recognition:
            return caption("Main.Status.NoOcrEndpoint");
        case TModelRole::Translation:
            return caption("Main.Status.NoTranslateEndpoint");
        case TModelRole::Block:
            return caption("Main.Status.NoBlockEndpoint");
        }
        // A role not matched above falls to the generic failure caption.
        break;
    case TCause::ApiKey:
        return fillPlaceholder(caption("Main.Status.KeyRefused"), detail);
    case TCause::KeyUnreadable:
        return fillPlaceholder(caption("Main.Status.KeyUnreadable"), detail);
    case TCause::Unreachable:
        return fillPlaceholder(caption("Main.Status.Unreachable"), detail);
    case TCause::Refused:
        return fillPlaceholder(caption("Main.Status.Refused"), detail);
    case TCause::Busy:
        return fillPlaceholder(caption("Main.Status.Busy"), detail);
    case TCause::Server:
        // The status and the detail are joined by one space, e.g. 502 and "Bad Gateway" give "502
        // Bad Gateway"; an empty detail leaves "502".
        return fillPlaceholder(caption("Main.Status.ServerError"),
                               QString::number(m_failure.status) +
                                   (detail.isEmpty() ? QString() : QLatin1Char(' ') + detail));
    case TCause::TooLong:
        return caption("Main.Status.TooLong");
    case TCause::Unusable:
        return fillPlaceholder(caption("Main.Status.Unusable"), detail);
    case TCause::Other:
        break;
    }
    return fillPlaceholder(caption("Main.Status.Failed"), detail);
}

TJobStatus::TPlace TJobStatus::Place() const {
    // Only a failed job points to a settings place; Busy, Server, Unusable and Other have nothing
    // to change there and give None.
    if (m_state != TState::Failed)
        return TPlace::None;
    using TCause = TJobFailure::TCause;
    switch (m_failure.cause) {
    case TCause::NoEndpoint:
    case TCause::Unreachable:
    case TCause::Refused:
        return TPlace::Endpoint;
    case TCause::ApiKey:
    case TCause::KeyUnreadable:
        return TPlace::ApiKey;
    case TCause::TooLong:
        return TPlace::Requests;
    case TCause::Busy:
    case TCause::Server:
    case TCause::Unusable:
    case TCause::Other:
        break;
    }
    return TPlace::None;
}
