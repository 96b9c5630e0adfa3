/*
 * Reads what the client uses from one parsed stream chunk: the first choice's delta text and
 * reasoning, usage counts, and a streamed error. Missing or mistyped values give empty text or
 * nothing rather than raising, and MergeUsage folds counts from several chunks into one record,
 * with newer values winning.
 */
#include "ai/chat_chunk.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// Only the first choice is read; any further choices are ignored.
QJsonObject firstDelta(const QJsonObject &chunk) {
    const QJsonArray choices = chunk.value(QLatin1String("choices")).toArray();
    if (choices.isEmpty())
        return {};
    return choices.first().toObject().value(QLatin1String("delta")).toObject();
}

// Accepts only whole numbers from 0 to 2^53: 12.0 gives 12, while 12.5, -1 or text give nothing.
std::optional<qint64> count(const QJsonObject &object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // The range test is negated so that NaN, for which both comparisons are false, is rejected
    // too.
    const double number = value.toDouble();
    // 2^53: beyond it a double no longer holds every whole number.
    if (!(number >= 0 && number <= 9007199254740992.0) || number != std::floor(number))
        return std::nullopt;
    return qint64(number);
}

} // namespace

QString ChunkContent(const QJsonObject &chunk) {
    return firstDelta(chunk).value(QLatin1String("content")).toString();
}

QString ChunkReasoning(const QJsonObject &chunk) {
    const QJsonObject delta = firstDelta(chunk);
    const QString text = delta.value(QLatin1String("reasoning_content")).toString();
    // A non-empty reasoning_content wins; an empty one falls back to reasoning.
    return text.isEmpty() ? delta.value(QLatin1String("reasoning")).toString() : text;
}

std::optional<TChunkUsage> ChunkUsage(const QJsonObject &chunk) {
    TChunkUsage usage;
    const QJsonObject counts = chunk.value(QLatin1String("usage")).toObject();
    usage.promptTokens = count(counts, QLatin1String("prompt_tokens"));
    usage.completionTokens = count(counts, QLatin1String("completion_tokens"));
    const QJsonObject timings = chunk.value(QLatin1String("timings")).toObject();
    // Timings fill only what usage left unset; for example, usage prompt_tokens 10 with timings
    // predicted_n 5 gives 10 and 5.
    if (!usage.promptTokens)
        usage.promptTokens = count(timings, QLatin1String("prompt_n"));
    if (!usage.completionTokens)
        usage.completionTokens = count(timings, QLatin1String("predicted_n"));
    const QJsonValue rate = timings.value(QLatin1String("predicted_per_second"));
    // A zero, negative, non-finite or non-numeric rate stays unset.
    if (rate.isDouble() && std::isfinite(rate.toDouble()) && rate.toDouble() > 0)
        usage.tokensPerSecond = rate.toDouble();
    if (!usage.promptTokens && !usage.completionTokens && !usage.tokensPerSecond)
        return std::nullopt;
    return usage;
}

// An unset field of newer never clears older.
void MergeUsage(TChunkUsage &older, const TChunkUsage &newer) {
    if (newer.promptTokens)
        older.promptTokens = newer.promptTokens;
    if (newer.completionTokens)
        older.completionTokens = newer.completionTokens;
    if (newer.tokensPerSecond)
        older.tokensPerSecond = newer.tokensPerSecond;
}

std::optional<QString> ChunkErrorMessage(const QJsonObject &chunk) {
    // A chunk with choices counts as normal data even if it also carries an error.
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
