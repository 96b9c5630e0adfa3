/*
 * Reads and writes a recorded range as one compact JSON object, and formats it as a line of the
 * slot list. ToJson builds the text by hand with a fixed key order and escapes the name through
 * appendJsonString. FromJson parses with QJsonDocument, then readRange and readRect copy the known
 * keys into a fresh value; keys are matched without regard to case. The result replaces the object
 * whole, or the default value does on any failure. toInt32 and fitsInt keep every edge, and each
 * width and height, within int.
 */
#include "capture/capture_rect.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>

namespace {

void appendJsonString(QString &out, const QString &text) {
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // A surrogate without its partner cannot be written as UTF-8: as an escape it comes
        // back exactly when read.
        const bool paired = c.isHighSurrogate()
                                ? i + 1 < text.size() && text[i + 1].isLowSurrogate()
                                : c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate();
        if (c.isSurrogate() && !paired) {
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
            continue;
        }
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            if (u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029)
                out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

// Accepts only a JSON number that is whole and within int: 12 and 12.0 give 12, while 12.5,
// 2147483648 and the string "12" give nothing.
std::optional<int> toInt32(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d != std::floor(d) || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(d);
}

bool sameKey(const QString &key, QLatin1String name) {
    return key.compare(name, Qt::CaseInsensitive) == 0;
}

bool fitsInt(qint64 value) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// Copies each edge key that is found into rect. An edge whose key is absent keeps its value, and
// other keys are ignored. One edge that is not a whole int fails the whole rectangle. When two
// keys differ only in case, the one iterated last is kept.
bool readRect(const QJsonObject &object, TRect &rect) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        int *field = sameKey(it.key(), QLatin1String("Left"))     ? &rect.Left
                     : sameKey(it.key(), QLatin1String("Top"))    ? &rect.Top
                     : sameKey(it.key(), QLatin1String("Right"))  ? &rect.Right
                     : sameKey(it.key(), QLatin1String("Bottom")) ? &rect.Bottom
                                                                  : nullptr;
        if (!field)
            continue;
        const auto number = toInt32(it.value());
        if (!number)
            return false;
        *field = *number;
    }
    // Wherever a range is used its width and height are ints; edges farther apart than that
    // can only come from a hand-edited database.
    return fitsInt(qint64(rect.Right) - rect.Left) && fitsInt(qint64(rect.Bottom) - rect.Top);
}

// Name must be a string and Rect an object that readRect accepts. A missing key keeps the default,
// so {} reads as an empty name and a zero rectangle.
bool readRange(const QJsonObject &object, TCaptureRect &range) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (sameKey(it.key(), QLatin1String("Name"))) {
            if (!it.value().isString())
                return false;
            range.Name = it.value().toString();
        } else if (sameKey(it.key(), QLatin1String("Rect"))) {
            if (!it.value().isObject() || !readRect(it.value().toObject(), range.Rect))
                return false;
        }
    }
    return true;
}

} // namespace

QString TCaptureRect::ToJson() const {
    QString out = QStringLiteral("{\"Name\":");
    appendJsonString(out, Name);
    out += QStringLiteral(",\"Rect\":{\"Left\":%1,\"Top\":%2,\"Right\":%3,\"Bottom\":%4}}")
               .arg(Rect.Left)
               .arg(Rect.Top)
               .arg(Rect.Right)
               .arg(Rect.Bottom);
    return out;
}

void TCaptureRect::FromJson(const QString &jsonStr) {
    // Reading into a local means *this is assigned once, either with everything read or with the
    // default. A good Name followed by a bad Rect leaves no half-read object.
    TCaptureRect parsed;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(jsonStr.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        !readRange(doc.object(), parsed))
        parsed = TCaptureRect();
    *this = parsed;
}

// Slot 3, name Menu and rect (10,20)-(110,70) give "3: Menu (10,20)-(110,70)"; with an empty
// rectangle the result is just "3: Menu".
QString RangeSlotLine(int slot, const TCaptureRect &range) {
    QString line = QStringLiteral("%1: %2").arg(slot).arg(range.Name);
    if (!range.isEmpty()) {
        line += QStringLiteral(" (%1,%2)-(%3,%4)")
                    .arg(range.Rect.Left)
                    .arg(range.Rect.Top)
                    .arg(range.Rect.Right)
                    .arg(range.Rect.Bottom);
    }
    return line;
}
