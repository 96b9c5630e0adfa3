/*
 * Turns the settings into an endpoint for each job and builds the JSON body of a streamed chat
 * request. RecognitionEndpoint and TranslationEndpoint choose which group of settings to read, and
 * ApplyEndpoint configures the shared client with it. The Build functions fill params with a
 * system message, one user message and the model, plus a JSON schema response format for block
 * jobs.
 */
#include "ai/request_builder.h"

#include "ai/chat_client.h"
#include "ai/prompts.h"
#include "base/app_error.h"
#include "settings/app_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

QJsonObject systemMessage(const QString &text) {
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("system")}};
    if (!text.isEmpty()) // an empty prompt file gives a message of role only
        message.insert(QStringLiteral("content"), text);
    return message;
}

// The content is an array of one part, either the image or the text.
QJsonObject userMessage(const QJsonObject &part) {
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                       {QStringLiteral("content"), QJsonArray{part}}};
}

// Keys set earlier, such as response_format, are kept; messages, model and stream are written
// last.
void setCommon(QJsonObject &params, const QJsonObject &system, const QJsonObject &user,
               const QString &model) {
    params.insert(QStringLiteral("messages"), QJsonArray{system, user});
    params.insert(QStringLiteral("model"), model);
    params.insert(QStringLiteral("stream"), true);
}

} // namespace

QString ChatPlaceholderToken() {
    return QStringLiteral("xxx");
}

QString ModelsPlaceholderToken() {
    return QStringLiteral("XXX");
}

namespace {

TEndpoint endpointOf(QString (*baseUrl)(), QString (*apiKey)(), QString (*model)(),
                     QString (*caFile)()) {
    // The base URL, model and CA file are read first and their errors propagate; only a failing
    // key read is caught.
    TEndpoint endpoint{baseUrl(), QString(), model(), caFile()};
    try {
        endpoint.apiKey = apiKey();
    } catch (const EAppError &e) {
        // The error is kept beside an empty key, so an unreadable key can be told apart from one
        // that is not set.
        endpoint.keyError = e.message();
    }
    return endpoint;
}

TEndpoint ocrEndpoint() {
    return endpointOf(TAppSettings::OcrEndpoint, TAppSettings::OcrApiKey, TAppSettings::OcrModel,
                      TAppSettings::OcrCaFile);
}

} // namespace

TEndpoint RecognitionEndpoint(TOcrType kind) {
    // Block jobs use their own settings unless BlockSameAsOcr is set; All jobs use the OCR
    // settings.
    if (kind == TOcrType::Block && !TAppSettings::BlockSameAsOcr())
        return endpointOf(TAppSettings::BlockEndpoint, TAppSettings::BlockApiKey,
                          TAppSettings::BlockModel, TAppSettings::BlockCaFile);
    return ocrEndpoint();
}

TEndpoint TranslationEndpoint() {
    if (TAppSettings::TranslateSameAsOcr())
        return ocrEndpoint();
    return endpointOf(TAppSettings::TranslateEndpoint, TAppSettings::TranslateApiKey,
                      TAppSettings::TranslateModel, TAppSettings::TranslateCaFile);
}

// Example: a key read as empty without an error gives the client ChatPlaceholderToken instead,
// while a key whose read failed leaves the client's token empty.
void ApplyEndpoint(TChatClient &client, const TEndpoint &endpoint) {
    client.setBaseUrl(endpoint.baseUrl);
    client.setToken(endpoint.apiKey);
    client.setCaFile(endpoint.caFile);
    // An unreadable key stays empty, which the client refuses to send.
    if (client.token().isEmpty() && endpoint.keyError.isEmpty())
        client.setToken(ChatPlaceholderToken());
}

// Throws EAppError when the text is not JSON or not a JSON object; otherwise the schema goes in
// unchanged under json_schema.schema, with the name bounding_box.
void SetResponseFormat(QJsonObject &params, const QString &structureText) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(structureText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw EAppError(error.errorString());
    if (!document.isObject())
        throw EAppError(QStringLiteral("Invalid JSON schema: structure.json is not an object"));
    const QJsonObject schema{{QStringLiteral("name"), QStringLiteral("bounding_box")},
                             {QStringLiteral("schema"), document.object()}};
    params.insert(QStringLiteral("response_format"),
                  QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
                              {QStringLiteral("json_schema"), schema}});
}

void AskForUsage(QJsonObject &params) {
    // The body writer puts keys it does not order itself after "stream".
    params.insert(QStringLiteral("stream_options"),
                  QJsonObject{{QStringLiteral("include_usage"), true}});
}

void BuildRecognitionRequest(QJsonObject &params, TOcrType kind, TPrompts &prompts,
                             const QString &model, const QString &imageBase64) {
    // Block jobs take block.txt and the structure schema; All jobs take ocr.txt and get no
    // response format.
    const QJsonObject system =
        systemMessage(kind == TOcrType::Block ? prompts.Block() : prompts.Ocr());
    if (kind == TOcrType::Block)
        SetResponseFormat(params, prompts.Structure());
    // The PNG travels inline as a data URL in a single image_url part.
    const QJsonObject image{
        {QStringLiteral("type"), QStringLiteral("image_url")},
        {QStringLiteral("image_url"),
         QJsonObject{
             {QStringLiteral("url"), QStringLiteral("data:image/png;base64,") + imageBase64}}}};
    setCommon(params, system, userMessage(image), model);
}

QString TranslationSystemPrompt(TOcrType kind, TPrompts &prompts, const TTranslationTexts &texts) {
    QString prompt;
    if (kind == TOcrType::Block)
        prompt = prompts.TranslateBlock();
    // The parts are joined without separators: for a block job, translate-block.txt comes first,
    // then the instruction (or the default one when it is empty), then the additional instruction.
    prompt += texts.instruction.isEmpty() ? texts.defaultInstruction : texts.instruction;
    prompt += texts.additionalInstruction;
    return prompt;
}

void BuildTranslationRequest(QJsonObject &params, TOcrType kind, TPrompts &prompts,
                             const QString &model, const TTranslationTexts &texts) {
    // Block translations are held to the same schema as block recognition.
    if (kind == TOcrType::Block)
        SetResponseFormat(params, prompts.Structure());
    const QJsonObject text{{QStringLiteral("type"), QStringLiteral("text")},
                           {QStringLiteral("text"), texts.source}};
    setCommon(params, systemMessage(TranslationSystemPrompt(kind, prompts, texts)),
              userMessage(text), model);
}
