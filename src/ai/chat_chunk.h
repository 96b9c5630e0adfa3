#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Reading one chat-completion chunk of a stream.

// "choices"[0]."delta"."content", or an empty text when any part of that path is missing or
// of another type (an empty "choices" array carries no text).
QString ChunkContent(const QJsonObject &chunk);

// The thinking a server streams beside the answer: "reasoning_content" (DeepSeek, vLLM,
// llama.cpp) or "reasoning" (Ollama, OpenRouter) of the same delta; empty when neither is a
// text.
QString ChunkReasoning(const QJsonObject &chunk);

// What a server tells about the cost of a request: OpenAI's "usage" (sent in a last chunk
// when the request asked for it, by some servers always) and llama.cpp's "timings".
struct TChunkUsage {
    std::optional<qint64> promptTokens;
    std::optional<qint64> completionTokens;
    std::optional<double> tokensPerSecond; // of the answer, as the server measured it
};

// Nothing when the chunk carries neither object with a usable number. Counts must be whole
// and not negative; anything else is ignored rather than shown.
std::optional<TChunkUsage> ChunkUsage(const QJsonObject &chunk);

// Takes what newer carries over what older said; a server may send counts in several chunks.
void MergeUsage(TChunkUsage &older, const TChunkUsage &newer);

// The "message" of an "error" object that a server streams instead of choices.
std::optional<QString> ChunkErrorMessage(const QJsonObject &chunk);
