#pragma once

#include "capture/capture_rect.h"
#include "settings/settings_store.h"

#include <QString>

// Every setting with its key, kind and default. Nothing is cached: each call reads or
// writes the store. API keys pass through TDPAPI and never leave this class protected.
class TAppSettings : public TSettings {
public:
    static QString OcrEndpoint();
    static void SetOcrEndpoint(const QString &value);
    static QString OcrModel();
    static void SetOcrModel(const QString &value);
    static QString OcrApiKey();
    static void SetOcrApiKey(const QString &value);
    static bool TranslateSameAsOcr();
    static void SetTranslateSameAsOcr(bool value);
    static QString TranslateEndpoint();
    static void SetTranslateEndpoint(const QString &value);
    static QString TranslateModel();
    static void SetTranslateModel(const QString &value);
    static QString TranslateApiKey();
    static void SetTranslateApiKey(const QString &value);
    static bool BlockSameAsOcr();
    static void SetBlockSameAsOcr(bool value);
    static QString BlockEndpoint();
    static void SetBlockEndpoint(const QString &value);
    static QString BlockModel();
    static void SetBlockModel(const QString &value);
    static QString BlockApiKey();
    static void SetBlockApiKey(const QString &value);
    static QString TranslateInstruction();
    static void SetTranslateInstruction(const QString &value);
    static QString AdditionalInstruction();
    static void SetAdditionalInstruction(const QString &value);
    static int ImageSize();
    static void SetImageSize(int value);
    static int ImagePositionType();
    static void SetImagePositionType(int value);
    static QString Language();
    static void SetLanguage(const QString &value);
    static QString Style();
    static void SetStyle(const QString &value);
    static int FormMainLeft();
    static void SetFormMainLeft(int value);
    static int FormMainTop();
    static void SetFormMainTop(int value);
    static int FormMainWidth();
    static void SetFormMainWidth(int value);
    static int FormMainHeight();
    static void SetFormMainHeight(int value);
    static int TranslationPanelHeight();
    static void SetTranslationPanelHeight(int value);
    static int FormCaptureLeft();
    static void SetFormCaptureLeft(int value);
    static int FormCaptureTop();
    static void SetFormCaptureTop(int value);
    static int FormCaptureWidth();
    static void SetFormCaptureWidth(int value);
    static int FormCaptureHeight();
    static void SetFormCaptureHeight(int value);
    static int CaptureDelay();
    static void SetCaptureDelay(int value);
    static bool AutoClose();
    static void SetAutoClose(bool value);
    static bool AutoTranslation();
    static void SetAutoTranslation(bool value);
    // Slots 1 to 9; any other index raises EArgumentOutOfRange before the store is touched.
    static TCaptureRect GetOcrRect(int index);
    static void SetOcrRect(int index, const TCaptureRect &value);

private:
    static QString readProtected(const QString &key);
    static void writeProtected(const QString &key, const QString &value);
};
