#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Reading one chat-completion chunk of a stream.

// "choices"[0]."delta"."content", or an empty text when any part of that path is missing or
// of another type (an empty "choices" array carries no text).
QString ChunkContent(const QJsonObject &chunk);

// The "message" of an "error" object that a server streams instead of choices.
std::optional<QString> ChunkErrorMessage(const QJsonObject &chunk);
