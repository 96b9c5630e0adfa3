#pragma once

#include "base/app_error.h"

#include <QByteArray>

// A failed exchange with a model endpoint. The kind follows the HTTP status so that callers
// can tell a wrong key from a busy server; the message is what the user sees.
class EApiError : public EAppError {
public:
    enum class Kind {
        General,        // any other status, an error inside the stream, a bad answer
        InvalidRequest, // 400, 404, 415
        Authentication, // 401
        Permission,     // 403
        TryAgain,       // 409
        RateLimit,      // 429
        Transport,      // no HTTP answer: connection, time-out, TLS
        KeyUnreadable,  // the stored key could not be read: nothing was sent
    };

    EApiError(const QString &message, Kind kind, int status = 0);

    // A message of the client's own: text is its English wording, where "%s" stands for
    // argument, and captionKey names it in the caption catalogue.
    static EApiError Own(const QString &captionKey, const QString &text, Kind kind,
                         const QString &argument = QString());

    Kind kind() const { return m_kind; }
    int status() const { return m_status; } // 0 when there was no HTTP answer
    // What the server itself said of an error status: the "message" of its "error" object,
    // else its body as it came. Empty when there was no such answer.
    QString serverText() const { return m_serverText; }

    static Kind kindOfStatus(int status);
    // The error of an answer with a status outside 200..299: the "message" of the body's
    // "error" object, else "Unknown error. Code: <status> <body>".
    static EApiError fromResponse(int status, const QByteArray &body);

private:
    EApiError(const QString &message, const QString &captionKey, const QString &argument, Kind kind,
              int status);

    Kind m_kind;
    int m_status;
    QString m_serverText;
};

// A failure as it travels from a job's worker to the window: what the error knew of itself,
// so that the window can word it in the user's language and say where to put it right.
struct TApiFailure {
    QString message; // as raised
    QString captionKey;
    QString captionArgument;
    EApiError::Kind kind = EApiError::Kind::General;
    int status = 0;
    QString serverText;

    // Any error: those that are no EApiError are of the General kind.
    static TApiFailure Of(const EAppError &error);
};
