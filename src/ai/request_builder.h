#pragma once

#include "ai/ocr_type.h"

#include <QJsonObject>
#include <QString>

class TChatClient;
class TPrompts;

// Composition of the chat requests. The builders take every value they need, so a job's
// worker never reads a widget, the settings or the language catalogue; only the prompt files
// are read while the request is built (their errors end the job).

// Endpoint base URL, key and model of one request.
struct TEndpoint {
    QString baseUrl;
    QString apiKey; // plain key; may be empty
    QString model;
    QString caFile{}; // certificate authorities trusted in addition; may be empty
    // Why a stored key cannot be read now (its master key is out of reach); a job with it
    // fails with this message and sends nothing, never the placeholder in the key's place.
    QString keyError{};
};

// The three-letter token sent when no key is configured, so that servers without
// authentication can be used. The model listing sends its own, differing in letter case.
QString ChatPlaceholderToken();
QString ModelsPlaceholderToken();

// The settings of the recognition role, or of block detection (which may reuse them). A key
// that cannot be read leaves apiKey empty and says why in keyError.
TEndpoint RecognitionEndpoint(TOcrType kind);
// The settings of translation, for plain text and for blocks alike.
TEndpoint TranslationEndpoint();

// Sets base URL, token and CA file on the client; the chat placeholder when the key is empty,
// but not when it could not be read.
void ApplyEndpoint(TChatClient &client, const TEndpoint &endpoint);

// Sets "response_format" to the JSON schema "bounding_box" read from structure.json. Raises
// EAppError with the parser's message when the text is not JSON, or when it is no object.
void SetResponseFormat(QJsonObject &params, const QString &structureText);

// Asks the server for a usage chunk at the end of the stream: "stream_options" with
// "include_usage", written right after "stream".
void AskForUsage(QJsonObject &params);

// System prompt from ocr.txt (block.txt for blocks, with the response format), and the image
// as a PNG data URL.
void BuildRecognitionRequest(QJsonObject &params, TOcrType kind, TPrompts &prompts,
                             const QString &model, const QString &imageBase64);

// Values of a translation request, read on the user-interface thread when the job starts.
struct TTranslationTexts {
    QString instruction;           // TranslateInstruction; the default is used when empty
    QString defaultInstruction;    // the language catalogue's default instruction
    QString additionalInstruction; // AdditionalInstruction; may be empty
    QString source;                // the whole text of the recognition pane
};

// translate-block.txt (blocks only), the instruction, the additional instruction, joined with
// nothing between them.
QString TranslationSystemPrompt(TOcrType kind, TPrompts &prompts, const TTranslationTexts &texts);

void BuildTranslationRequest(QJsonObject &params, TOcrType kind, TPrompts &prompts,
                             const QString &model, const TTranslationTexts &texts);
