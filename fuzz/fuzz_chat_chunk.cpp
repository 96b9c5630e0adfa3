// What a server sends back: a streamed chunk (with or without its "data:" field) and the body
// of a failed request. Reading them never fails; an error body yields its own message or the
// "Unknown error" text with the status and body, and a chunk with an error object ends the
// request whether or not its message is readable. Thinking and token counts are read only
// from where they belong, and counts only as whole numbers.

#include "ai/api_error.h"
#include "ai/chat_chunk.h"
#include "ai/sse_line_reader.h"
#include "fuzz_support.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::array<int, 12> kStatuses = {400, 401, 403, 404, 409, 415,
                                           429, 500, 502, 503, 0,   299};

void checkChunk(const QJsonObject &chunk) {
    const QString content = ChunkContent(chunk);
    const auto error = ChunkErrorMessage(chunk);
    const bool hasChoices = chunk.contains(QLatin1String("choices"));
    const bool hasErrorObject = chunk.value(QLatin1String("error")).isObject();
    FUZZ_REQUIRE(error.has_value() == (!hasChoices && hasErrorObject));
    if (!content.isEmpty())
        FUZZ_REQUIRE(hasChoices);
    if (!ChunkReasoning(chunk).isEmpty())
        FUZZ_REQUIRE(hasChoices);
    // Counts are shown as they are: whole and not negative, a rate above zero.
    if (const auto usage = ChunkUsage(chunk)) {
        FUZZ_REQUIRE(usage->promptTokens || usage->completionTokens || usage->tokensPerSecond);
        FUZZ_REQUIRE(!usage->promptTokens || *usage->promptTokens >= 0);
        FUZZ_REQUIRE(!usage->completionTokens || *usage->completionTokens >= 0);
        FUZZ_REQUIRE(!usage->tokensPerSecond ||
                     (*usage->tokensPerSecond > 0 && std::isfinite(*usage->tokensPerSecond)));
        FUZZ_REQUIRE(chunk.value(QLatin1String("usage")).isObject() ||
                     chunk.value(QLatin1String("timings")).isObject());
    }
}

void checkErrorBody(int status, const QByteArray &body) {
    const EApiError error = EApiError::fromResponse(status, body);
    FUZZ_REQUIRE(error.status() == status);
    FUZZ_REQUIRE(error.kind() == EApiError::kindOfStatus(status));
    const QString unknown = QStringLiteral("Unknown error. Code: ") + QString::number(status) +
                            u' ' + QString::fromUtf8(body);
    if (error.message() == unknown)
        return;
    // Anything else must be the server's own message, taken as it stands.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue message =
        document.object().value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    FUZZ_REQUIRE(document.isObject() && message.isString());
    FUZZ_REQUIRE(error.message() == message.toString());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quietQtWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const TSseLine line = ParseSseLine(bytes);
    if (line.chunk)
        checkChunk(*line.chunk);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject())
        checkChunk(document.object());

    checkErrorBody(kStatuses[qHash(bytes) % kStatuses.size()], bytes);
    return 0;
}
