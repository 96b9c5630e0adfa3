#include "ai/api_error.h"

#include <QJsonDocument>
#include <QJsonObject>

EApiError::EApiError(const QString &message, Kind kind, int status)
    : EAppError(message), m_kind(kind), m_status(status) {}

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
        if (error.isObject() && message.isString())
            return EApiError(message.toString(), kind, status);
    }
    return EApiError(QStringLiteral("Unknown error. Code: ") + QString::number(status) + u' ' +
                         QString::fromUtf8(body),
                     kind, status);
}
