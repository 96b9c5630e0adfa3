#include "settings/app_settings.h"

#include "app/app_error.h"
#include "settings/dpapi.h"

#include <algorithm>

namespace {

QString rangeKey(int index) {
    if (index < 1 || index > 9)
        throw EArgumentOutOfRange(QStringLiteral("Index out of range. [%1]").arg(index));
    return QStringLiteral("OcrRange%1").arg(index);
}

} // namespace

QString TAppSettings::readProtected(const QString &key) {
    const QString plain = TDPAPI::Decrypt(ReadValue(key, QString()), TDPAPI::ApiKeySalt);
    // A key that is stored but whose master key cannot be used now is not "no key": say why,
    // so that nobody replaces it believing it gone.
    if (plain.isEmpty() && !TDPAPI::LastError().isEmpty())
        throw EAppError(
            QStringLiteral("The API key \"%1\" cannot be read: %2").arg(key, TDPAPI::LastError()));
    return plain;
}

void TAppSettings::writeProtected(const QString &key, const QString &value) {
    const QString protectedText = TDPAPI::Encrypt(value, TDPAPI::ApiKeySalt);
    // Storing the empty text here would drop the key while the caller believes it saved.
    if (protectedText.isEmpty())
        throw EAppError(
            QStringLiteral("The API key could not be protected: %1").arg(TDPAPI::LastError()));
    WriteValue(key, protectedText);
}

TCaptureRect TAppSettings::GetOcrRect(int index) {
    const QString key = rangeKey(index);
    TCaptureRect range;
    range.FromJson(ReadValue(key, QString()));
    return range;
}

void TAppSettings::SetOcrRect(int index, const TCaptureRect &value) {
    const QString key = rangeKey(index);
    WriteValue(key, value.ToJson());
}

QString TAppSettings::OcrEndpoint() {
    return ReadValue(QStringLiteral("OcrEndpoint"), QString());
}
void TAppSettings::SetOcrEndpoint(const QString &value) {
    WriteValue(QStringLiteral("OcrEndpoint"), value);
}

QString TAppSettings::OcrModel() {
    return ReadValue(QStringLiteral("OcrModel"), QString());
}
void TAppSettings::SetOcrModel(const QString &value) {
    WriteValue(QStringLiteral("OcrModel"), value);
}

QString TAppSettings::OcrApiKey() {
    return readProtected(QStringLiteral("OcrApiKey"));
}
void TAppSettings::SetOcrApiKey(const QString &value) {
    writeProtected(QStringLiteral("OcrApiKey"), value);
}

bool TAppSettings::TranslateSameAsOcr() {
    return ReadBool(QStringLiteral("TranslateSameAsOcr"), false);
}
void TAppSettings::SetTranslateSameAsOcr(bool value) {
    WriteBool(QStringLiteral("TranslateSameAsOcr"), value);
}

QString TAppSettings::TranslateEndpoint() {
    return ReadValue(QStringLiteral("TranslateEndpoint"), QString());
}
void TAppSettings::SetTranslateEndpoint(const QString &value) {
    WriteValue(QStringLiteral("TranslateEndpoint"), value);
}

QString TAppSettings::TranslateModel() {
    return ReadValue(QStringLiteral("TranslateModel"), QString());
}
void TAppSettings::SetTranslateModel(const QString &value) {
    WriteValue(QStringLiteral("TranslateModel"), value);
}

QString TAppSettings::TranslateApiKey() {
    return readProtected(QStringLiteral("TranslateApiKey"));
}
void TAppSettings::SetTranslateApiKey(const QString &value) {
    writeProtected(QStringLiteral("TranslateApiKey"), value);
}

bool TAppSettings::BlockSameAsOcr() {
    return ReadBool(QStringLiteral("BlockSameAsOcr"), false);
}
void TAppSettings::SetBlockSameAsOcr(bool value) {
    WriteBool(QStringLiteral("BlockSameAsOcr"), value);
}

QString TAppSettings::BlockEndpoint() {
    return ReadValue(QStringLiteral("BlockEndpoint"), QString());
}
void TAppSettings::SetBlockEndpoint(const QString &value) {
    WriteValue(QStringLiteral("BlockEndpoint"), value);
}

QString TAppSettings::BlockModel() {
    return ReadValue(QStringLiteral("BlockModel"), QString());
}
void TAppSettings::SetBlockModel(const QString &value) {
    WriteValue(QStringLiteral("BlockModel"), value);
}

QString TAppSettings::BlockApiKey() {
    return readProtected(QStringLiteral("BlockApiKey"));
}
void TAppSettings::SetBlockApiKey(const QString &value) {
    writeProtected(QStringLiteral("BlockApiKey"), value);
}

QString TAppSettings::TranslateInstruction() {
    return ReadValue(QStringLiteral("TranslateInstruction"), QString());
}
void TAppSettings::SetTranslateInstruction(const QString &value) {
    WriteValue(QStringLiteral("TranslateInstruction"), value);
}

QString TAppSettings::AdditionalInstruction() {
    return ReadValue(QStringLiteral("AdditionalInstruction"), QString());
}
void TAppSettings::SetAdditionalInstruction(const QString &value) {
    WriteValue(QStringLiteral("AdditionalInstruction"), value);
}

int TAppSettings::ImageSize() {
    return ReadInteger(QStringLiteral("ImageSize"), 1000);
}
void TAppSettings::SetImageSize(int value) {
    WriteInteger(QStringLiteral("ImageSize"), value);
}

int TAppSettings::ImagePositionType() {
    return ReadInteger(QStringLiteral("ImagePositionType"), 0);
}
void TAppSettings::SetImagePositionType(int value) {
    WriteInteger(QStringLiteral("ImagePositionType"), value);
}

QString TAppSettings::Language() {
    return ReadValue(QStringLiteral("Language"), QString());
}
void TAppSettings::SetLanguage(const QString &value) {
    WriteValue(QStringLiteral("Language"), value);
}

QString TAppSettings::Style() {
    return ReadValue(QStringLiteral("Style"), QStringLiteral("Windows11 Modern Light"));
}
void TAppSettings::SetStyle(const QString &value) {
    WriteValue(QStringLiteral("Style"), value);
}

int TAppSettings::FormMainLeft() {
    return ReadInteger(QStringLiteral("FormMainLeft"), 0);
}
void TAppSettings::SetFormMainLeft(int value) {
    WriteInteger(QStringLiteral("FormMainLeft"), value);
}

int TAppSettings::FormMainTop() {
    return ReadInteger(QStringLiteral("FormMainTop"), 0);
}
void TAppSettings::SetFormMainTop(int value) {
    WriteInteger(QStringLiteral("FormMainTop"), value);
}

int TAppSettings::FormMainWidth() {
    return ReadInteger(QStringLiteral("FormMainWidth"), 1024);
}
void TAppSettings::SetFormMainWidth(int value) {
    WriteInteger(QStringLiteral("FormMainWidth"), value);
}

int TAppSettings::FormMainHeight() {
    return ReadInteger(QStringLiteral("FormMainHeight"), 768);
}
void TAppSettings::SetFormMainHeight(int value) {
    WriteInteger(QStringLiteral("FormMainHeight"), value);
}

int TAppSettings::TranslationPanelHeight() {
    return ReadInteger(QStringLiteral("TranslationPanelHeight"), 350);
}
void TAppSettings::SetTranslationPanelHeight(int value) {
    WriteInteger(QStringLiteral("TranslationPanelHeight"), value);
}

int TAppSettings::FormCaptureLeft() {
    return ReadInteger(QStringLiteral("FormCaptureLeft"), 0);
}
void TAppSettings::SetFormCaptureLeft(int value) {
    WriteInteger(QStringLiteral("FormCaptureLeft"), value);
}

int TAppSettings::FormCaptureTop() {
    return ReadInteger(QStringLiteral("FormCaptureTop"), 0);
}
void TAppSettings::SetFormCaptureTop(int value) {
    WriteInteger(QStringLiteral("FormCaptureTop"), value);
}

int TAppSettings::FormCaptureWidth() {
    return ReadInteger(QStringLiteral("FormCaptureWidth"), 1024);
}
void TAppSettings::SetFormCaptureWidth(int value) {
    WriteInteger(QStringLiteral("FormCaptureWidth"), value);
}

int TAppSettings::FormCaptureHeight() {
    return ReadInteger(QStringLiteral("FormCaptureHeight"), 768);
}
void TAppSettings::SetFormCaptureHeight(int value) {
    WriteInteger(QStringLiteral("FormCaptureHeight"), value);
}

int TAppSettings::CaptureDelay() {
    return std::clamp(ReadInteger(QStringLiteral("CaptureDelay"), 0), 0, 9);
}
void TAppSettings::SetCaptureDelay(int value) {
    WriteInteger(QStringLiteral("CaptureDelay"), value);
}

bool TAppSettings::AutoClose() {
    return ReadBool(QStringLiteral("AutoClose"), false);
}
void TAppSettings::SetAutoClose(bool value) {
    WriteBool(QStringLiteral("AutoClose"), value);
}

bool TAppSettings::AutoTranslation() {
    return ReadBool(QStringLiteral("AutoTranslation"), true);
}
void TAppSettings::SetAutoTranslation(bool value) {
    WriteBool(QStringLiteral("AutoTranslation"), value);
}
