/*
 * Builds the errors raised for failed endpoint exchanges. kindOfStatus maps an HTTP status to a
 * kind, fromResponse turns an error answer's body into a message, and TApiFailure::Of copies what
 * any EAppError carries into a plain value.
 */
#include "ai/api_error.h"

#include <QJsonDocument>
#include <QJsonObject>

EApiError::EApiError(const QString &message, Kind kind, int status)
    : EAppError(message), m_kind(kind), m_status(status) {}

EApiError::EApiError(const QString &message, const QString &captionKey, const QString &argument,
                     Kind kind, int status)
    : EAppError(message, captionKey, argument), m_kind(kind), m_status(status) {}

// Status is always 0 for these client messages; for example, text "no data for %s ms" with
// argument "5000" becomes "no data for 5000 ms".
EApiError EApiError::Own(const QString &captionKey, const QString &text, Kind kind,
                         const QString &argument) {
    // Filled as the catalogue fills its texts: nothing but "%s" has a meaning.
    return EApiError(QString(text).replace(QStringLiteral("%s"), argument), captionKey, argument,
                     kind, 0);
}

EApiError::Kind EApiError::kindOfStatus(int status) {
    switch (status) {
    case 400:
    case 404:
    case 415:
        return Kind::InvalidRequest;
    case 401:
        return Kind::Authentication;
    case 403:
        return Kind::Permission;
    case 409:
        return Kind::TryAgain;
    case 429:
        return Kind::RateLimit;
    // Every status not listed, for example 500 or 408, falls here.
    default:
        return Kind::General;
    }
}

EApiError EApiError::fromResponse(int status, const QByteArray &body) {
    const Kind kind = kindOfStatus(status);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonValue error = document.object().value(QLatin1String("error"));
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        // Both tests are needed: in {"error":"busy"} the error is not an object, so the raw-text
        // message is used instead.
        if (error.isObject() && message.isString()) {
            EApiError result(message.toString(), kind, status);
            result.m_serverText = message.toString();
            return result;
        }
    }
    const QString text = QString::fromUtf8(body);
    // The caption argument repeats the message's tail; for example, 502 with body "bad gateway"
    // gives "502 bad gateway".
    EApiError result(QStringLiteral("Unknown error. Code: ") + QString::number(status) + u' ' +
                         text,
                     QStringLiteral("Main.Message.UnknownError"),
                     QString::number(status) + u' ' + text, kind, status);
    result.m_serverText = text;
    return result;
}

TApiFailure TApiFailure::Of(const EAppError &error) {
    TApiFailure failure;
    failure.message = error.message();
    failure.captionKey = error.captionKey();
    failure.captionArgument = error.captionArgument();
    // Only an EApiError adds kind, status and server text; other errors keep General and 0.
    if (const auto *api = dynamic_cast<const EApiError *>(&error)) {
        failure.kind = api->kind();
        failure.status = api->status();
        failure.serverText = api->serverText();
    }
    return failure;
}
