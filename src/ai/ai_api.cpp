/*
 * Fetches model ids from an endpoint through a TChatClient it owns. Each call copies the URL, key
 * and CA file into the client just before the request, so the setters may be called in any order
 * beforehand.
 */
#include "ai/ai_api.h"

#include "ai/api_error.h"
#include "ai/chat_client.h"
#include "ai/request_builder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

TAIAPI::TAIAPI() : FApi(std::make_unique<TChatClient>()) {}

TAIAPI::~TAIAPI() = default;

QStringList TAIAPI::GetModels() {
    // A flag that is never raised cannot stop the transfer, so the optional always holds a list
    // here.
    const std::atomic_bool never{false};
    return *GetModels(never);
}

std::optional<QStringList> TAIAPI::GetModels(const std::atomic_bool &stop) {
    FApi->setBaseUrl(FBaseUrl);
    // An empty key is replaced by a placeholder because the client refuses an empty token.
    FApi->setToken(FApiKey.isEmpty() ? ModelsPlaceholderToken() : FApiKey);
    FApi->setCaFile(FCaFile);
    const std::optional<QByteArray> body = FApi->get(QStringLiteral("models"), &stop);
    if (!body)
        return std::nullopt;

    const QByteArray text = body->trimmed();
    // Only blank or literal null bodies raise; other text without a "data" array yields an empty
    // list, and items lacking a string id are skipped.
    if (text.isEmpty() || text == "null")
        throw EApiError::Own(QStringLiteral("Main.Message.EmptyResponse"),
                             QStringLiteral("Empty or invalid response"), EApiError::Kind::General);
    QStringList ids;
    const QJsonArray models =
        QJsonDocument::fromJson(text).object().value(QLatin1String("data")).toArray();
    for (const QJsonValue model : models) {
        const QJsonValue id = model.toObject().value(QLatin1String("id"));
        if (id.isString())
            ids.append(id.toString());
    }
    return ids;
}
