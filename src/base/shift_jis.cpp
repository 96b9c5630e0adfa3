/*
 * Decodes with Qt's Shift_JIS converter, stateless so that each call stands alone; no converter or
 * an error gives nothing.
 */
#include "base/shift_jis.h"

#include <QStringDecoder>

std::optional<QString> DecodeShiftJisStrict(const QByteArray &bytes) {
    QStringDecoder decoder("Shift_JIS", QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
