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
    };

    EApiError(const QString &message, Kind kind, int status = 0);

    Kind kind() const { return m_kind; }
    int status() const { return m_status; } // 0 when there was no HTTP answer

    static Kind kindOfStatus(int status);
    // The error of an answer with a status outside 200..299: the "message" of the body's
    // "error" object, else "Unknown error. Code: <status> <body>".
    static EApiError fromResponse(int status, const QByteArray &body);

private:
    Kind m_kind;
    int m_status;
};
