/*
 * Decodes on Windows through code page 932: a first call only counts the UTF-16 units, a second
 * fills a string of that size.
 */
#include "base/shift_jis.h"

#include <windows.h>

namespace {

constexpr UINT kShiftJis = 932;

} // namespace

std::optional<QString> DecodeShiftJisStrict(const QByteArray &bytes) {
    // A conversion of zero bytes returns 0, which the check below treats as failure.
    if (bytes.isEmpty())
        return QString();
    const int units = MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, bytes.constData(),
                                          int(bytes.size()), nullptr, 0);
    if (units <= 0)
        return std::nullopt;
    QString text(units, Qt::Uninitialized);
    if (MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()),
                            reinterpret_cast<wchar_t *>(text.data()), units) != units)
        return std::nullopt;
    return text;
}
