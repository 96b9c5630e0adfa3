#include "ai/chat_chunk.h"

#include <QJsonArray>
#include <QJsonDocument>

QString ChunkContent(const QJsonObject &chunk) {
    const QJsonArray choices = chunk.value(QLatin1String("choices")).toArray();
    if (choices.isEmpty())
        return {};
    const QJsonObject delta = choices.first().toObject().value(QLatin1String("delta")).toObject();
    return delta.value(QLatin1String("content")).toString();
}

std::optional<QString> ChunkErrorMessage(const QJsonObject &chunk) {
    if (chunk.contains(QLatin1String("choices")))
        return std::nullopt;
    const QJsonValue error = chunk.value(QLatin1String("error"));
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    // An error without a readable message must still end the request.
    if (message.isString())
        return message.toString();
    return QStringLiteral("Unknown error. ") +
           QString::fromUtf8(QJsonDocument(error.toObject()).toJson(QJsonDocument::Compact));
}
