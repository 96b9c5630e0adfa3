#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

// Compact JSON in pure ASCII: every character below U+0020 or above U+007F is written as a
// \u escape (characters beyond U+FFFF as their surrogate pair). QJsonDocument cannot be used
// for the request body because it sorts the keys of every object.

// The body of a chat request: the top-level keys in the order "response_format", "messages",
// "model", "stream"; nested objects keep QJsonObject's order.
QByteArray RequestBodyJson(const QJsonObject &params);

// Appends one value in the same ASCII form.
void WriteAsciiJson(QByteArray &out, const QJsonValue &value);
