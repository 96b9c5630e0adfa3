#include "ai/ascii_json_writer.h"

#include <QJsonArray>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::array<QLatin1StringView, 4> kBodyKeyOrder = {
    QLatin1StringView("response_format"), QLatin1StringView("messages"), QLatin1StringView("model"),
    QLatin1StringView("stream")};

bool isPlain(char16_t c) {
    return c >= 0x20 && c <= 0x7F && c != u'"' && c != u'\\';
}

// Sized in a first pass so that a Base64 image of several megabytes is written into one
// allocation, without growing the buffer piece by piece.
qsizetype escapedLength(QStringView text) {
    qsizetype length = 2;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isPlain(u))
            length += 1;
        else if (u == u'"' || u == u'\\')
            length += 2;
        else
            length += 6;
    }
    return length;
}

void writeString(QByteArray &out, QStringView text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const qsizetype start = out.size();
    out.resize(start + escapedLength(text));
    char *p = out.data() + start;
    *p++ = '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isPlain(u)) {
            *p++ = char(u);
        } else if (u == u'"' || u == u'\\') {
            *p++ = '\\';
            *p++ = char(u);
        } else {
            // QString holds UTF-16, so a character beyond U+FFFF arrives as its two
            // surrogates and comes out as the pair of escapes JSON asks for.
            *p++ = '\\';
            *p++ = 'u';
            *p++ = kHex[(u >> 12) & 0xF];
            *p++ = kHex[(u >> 8) & 0xF];
            *p++ = kHex[(u >> 4) & 0xF];
            *p++ = kHex[u & 0xF];
        }
    }
    *p = '"';
}

void writeNumber(QByteArray &out, const QJsonValue &number) {
    // An integer read from a file is kept as one: through a double it would lose its low
    // digits beyond 2^53.
    const QVariant held = number.toVariant();
    if (held.typeId() == QMetaType::LongLong) {
        out += QByteArray::number(held.toLongLong());
        return;
    }
    const double value = number.toDouble();
    if (!std::isfinite(value)) {
        out += "null"; // JSON has no infinities; QJsonDocument writes these as null too
        return;
    }
    constexpr double kExactInteger = 9007199254740992.0; // 2^53
    if (value == std::trunc(value) && std::fabs(value) < kExactInteger)
        out += QByteArray::number(qint64(value));
    else
        out += QByteArray::number(value, 'g', 17);
}

void writeMember(QByteArray &out, bool &first, const QString &key, const QJsonValue &value) {
    if (!first)
        out += ',';
    first = false;
    writeString(out, key);
    out += ':';
    WriteAsciiJson(out, value);
}

} // namespace

void WriteAsciiJson(QByteArray &out, const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        writeNumber(out, value);
        break;
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue item : value.toArray()) {
            if (!first)
                out += ',';
            first = false;
            WriteAsciiJson(out, item);
        }
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out += '{';
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it)
            writeMember(out, first, it.key(), it.value());
        out += '}';
        break;
    }
    }
}

QByteArray RequestBodyJson(const QJsonObject &params) {
    QByteArray out;
    out += '{';
    bool first = true;
    for (const QLatin1StringView key : kBodyKeyOrder) {
        const auto it = params.constFind(key);
        if (it != params.constEnd())
            writeMember(out, first, key, it.value());
    }
    // Keys outside the fixed order follow, so nothing a builder sets is silently dropped.
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (std::find(kBodyKeyOrder.begin(), kBodyKeyOrder.end(), it.key()) == kBodyKeyOrder.end())
            writeMember(out, first, it.key(), it.value());
    }
    out += '}';
    return out;
}
