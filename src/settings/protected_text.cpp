/*
 * Converts a binary blob to Base64 text in CR LF-broken lines and back; the reader keeps only
 * Base64 alphabet characters, so either shape of the text decodes.
 */
#include "settings/protected_text.h"

namespace {

constexpr int kLineLength = 76;

} // namespace

QString ToProtectedText(const QByteArray &blob) {
    const QByteArray base64 = blob.toBase64();
    QByteArray out;
    // Room for the Base64 plus two bytes per full line: 160 characters give 2 full lines and 4
    // bytes of breaks.
    out.reserve(base64.size() + base64.size() / kLineLength * 2);
    for (qsizetype i = 0; i < base64.size(); i += kLineLength) {
        const QByteArray line = base64.mid(i, kLineLength);
        out += line;
        if (line.size() == kLineLength)
            out += "\r\n";
    }
    return QString::fromLatin1(out);
}

QByteArray FromProtectedText(const QString &text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == '+' || u == '/')
            out += char(u);
    }
    return QByteArray::fromBase64(out);
}
