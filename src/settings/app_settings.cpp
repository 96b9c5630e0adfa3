/*
 * Defines every accessor of TAppSettings by expanding app_settings_list.h through
 * QUILLMERE_SETTING. Each accessor hands its key and default to the SettingAccess specialisation
 * for its kind, which reads or writes the TSettings store. Secret values go through TDPAPI with
 * ApiKeySalt, and the nine capture-range slots are stored as JSON under keys that rangeKey builds.
 */
#include "settings/app_settings.h"

#include "base/app_error.h"
#include "settings/dpapi.h"

#include <algorithm>

namespace {

// Turns slot 1 to 9 into its key; for example, 3 gives "OcrRange3". Any other index throws here,
// so the getter and setter never touch the store for it.
QString rangeKey(int index) {
    if (index < 1 || index > 9)
        throw EArgumentOutOfRange(QStringLiteral("Index out of range. [%1]").arg(index));
    return QStringLiteral("OcrRange%1").arg(index);
}

} // namespace

QString TAppSettings::readProtected(const QString &key) {
    // An empty result with no TDPAPI error is returned as it is, meaning nothing usable is stored
    // under the key.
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
    // The empty text is the read default, so an unused slot goes to FromJson as an empty string.
    range.FromJson(ReadValue(key, QString()));
    return range;
}

void TAppSettings::SetOcrRect(int index, const TCaptureRect &value) {
    const QString key = rangeKey(index);
    WriteValue(key, value.ToJson());
}

// How each kind is read and written.
template<typename Kind>
struct SettingAccess;

template<>
struct SettingAccess<setting_kind::Text> {
    static QString read(const QString &key, const QString &initial) {
        return TAppSettings::ReadValue(key, initial);
    }
    static void write(const QString &key, const QString &value) {
        TAppSettings::WriteValue(key, value);
    }
};

template<>
struct SettingAccess<setting_kind::Secret> {
    // A secret's default is ignored; whatever readProtected gives is the answer.
    static QString read(const QString &key, const QString &) {
        return TAppSettings::readProtected(key);
    }
    static void write(const QString &key, const QString &value) {
        TAppSettings::writeProtected(key, value);
    }
};

template<>
struct SettingAccess<setting_kind::Integer> {
    static int read(const QString &key, int initial) {
        return TAppSettings::ReadInteger(key, initial);
    }
    static void write(const QString &key, int value) { TAppSettings::WriteInteger(key, value); }
};

template<int Min, int Max>
struct SettingAccess<setting_kind::Bounded<Min, Max>> {
    static int read(const QString &key, int initial) {
        // Clamping happens only on read, so a stored WatchRate of 0 reads as 1 and one of 900
        // reads as 600, while the stored row stays unchanged.
        return std::clamp(TAppSettings::ReadInteger(key, initial), Min, Max);
    }
    static void write(const QString &key, int value) { TAppSettings::WriteInteger(key, value); }
};

template<>
struct SettingAccess<setting_kind::Flag> {
    static bool read(const QString &key, bool initial) {
        return TAppSettings::ReadBool(key, initial);
    }
    static void write(const QString &key, bool value) { TAppSettings::WriteBool(key, value); }
};

// The key string is the accessor's own name, so renaming a setting in the list moves it to a new
// row of the store.
#define QUILLMERE_SETTING(Kind, Key, Initial)                                                      \
    setting_kind::Kind::Type TAppSettings::Key() {                                                 \
        return SettingAccess<setting_kind::Kind>::read(QStringLiteral(#Key), Initial);             \
    }                                                                                              \
    void TAppSettings::Set##Key(setting_kind::Kind::Param value) {                                 \
        SettingAccess<setting_kind::Kind>::write(QStringLiteral(#Key), value);                     \
    }
#include "settings/app_settings_list.h"
#undef QUILLMERE_SETTING
