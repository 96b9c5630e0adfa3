#pragma once

#include "ai/api_error.h"
#include "ai/ocr_type.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class TTranslationSession;
struct TJobOrigin;
enum class TJobEnd;
enum class TPane;

// The three model roles of the settings, each with its endpoint, model and key.
enum class TModelRole { Recognition, Translation, Block };

// Why a job failed, or a command did not start one, in terms of what the user can do about it.
struct TJobFailure {
    enum class TCause {
        NoEndpoint,    // the role has no endpoint
        ApiKey,        // the server refused the key (401, 403)
        KeyUnreadable, // the stored key could not be read
        Unreachable,   // no answer: connection, time-out, TLS, CA file
        Refused,       // the server refused the request (400, 404, 415): URL or model
        Busy,          // the server asks to wait (409, 429)
        Server,        // any other error status
        TooLong,       // the answer passed its bound
        Unusable,      // the block answer could not be read
        Other,
    };
    TCause cause = TCause::Other;
    TModelRole role = TModelRole::Recognition;
    int status = 0;
    QString detail; // the server's own words, or the message, as one line of plain text
};

// The role whose endpoint a job of origin uses, as the settings stand now.
TModelRole JobRole(bool recognition, TOcrType kind);

// What failure means to the user; message: the job's message as its pane shows it.
TJobFailure ClassifyFailure(const TApiFailure &failure, TModelRole role, const QString &message);

// Text as one line a status bar can show: markup taken out, blank space folded, and at most
// about limit characters.
QString PlainOneLine(const QString &text, int limit = 300);

// The state of the session's current job as the status bar shows it, fed by the session's
// signals alone: waiting for the first text (the seconds counting up), thinking, streaming,
// and how it ended: done, with an empty answer, stopped, or failed with what to do about it.
class TJobStatus : public QObject {
    Q_OBJECT

public:
    enum class TState { Idle, Waiting, Thinking, Streaming, Done, Empty, Stopped, Failed };
    // Where in the settings a failure is put right.
    enum class TPlace { None, Endpoint, ApiKey, Requests };

    using TCaptions = std::function<QString(const QString &key)>;
    TJobStatus(TTranslationSession &session, TCaptions captions, QObject *parent = nullptr);

    TState State() const { return m_state; }
    // In the user's language, for the captions as they are now.
    QString Text() const;
    bool IsFailure() const { return m_state == TState::Failed; }
    TPlace Place() const;
    TModelRole Role() const { return m_failure.role; }
    const TJobFailure &Failure() const { return m_failure; }

signals:
    // The state or its text changed (also each second while the seconds count).
    void changed();

private:
    void jobStarted(const TJobOrigin &origin);
    void pieceReady(TPane pane, const QString &text);
    void paneCleared(TPane pane);
    void thinkingChanged(bool thinking);
    void failed(const TJobFailure &failure);
    void jobEnded(const TJobOrigin &origin, TJobEnd end);
    void setState(TState state);
    QString caption(const char *key) const;
    QString failureText() const;

    TCaptions m_captions;
    TState m_state = TState::Idle;
    bool m_running = false;
    bool m_recognition = true;
    bool m_gotText = false;
    TJobFailure m_failure;
    QElapsedTimer m_since;         // of the job
    QElapsedTimer m_thinkingSince; // of its thinking
    QTimer m_tick;
};
