// The writer of request bodies, checked against Qt's reader: any JSON object or array the
// reader accepts is written as ASCII only, and reading that back gives the same value, with
// every integer exact and every string unit for unit.

#include "ai/ascii_json_writer.h"
#include "fuzz_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

// An object's members in an order of their own. QJsonObject orders a key read from UTF-8 and
// the same key read from \u escapes differently when a lone surrogate sits among them, so the
// same members can come back in another order, and its lookup by key can then miss.
QMap<QString, QJsonValue> members(const QJsonObject &object) {
    QMap<QString, QJsonValue> all;
    for (auto it = object.begin(); it != object.end(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

// QJsonValue's == compares an integer with a double as doubles; integers are compared exactly
// here, both ways of asking for them included.
bool same(const QJsonValue &a, const QJsonValue &b) {
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case QJsonValue::Double:
        return a.toDouble() == b.toDouble() &&
               a.toInteger(std::numeric_limits<qint64>::min()) ==
                   b.toInteger(std::numeric_limits<qint64>::min()) &&
               a.toInteger(0) == b.toInteger(0);
    case QJsonValue::Array: {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    case QJsonValue::Object: {
        const QMap<QString, QJsonValue> x = members(a.toObject());
        const QMap<QString, QJsonValue> y = members(b.toObject());
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            if (!same(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

void checkWritten(const QJsonValue &value, const QByteArray &written) {
    for (const char c : written) {
        if (quint8(c) >= 0x80)
            fuzzNote("written", written);
        FUZZ_REQUIRE(quint8(c) < 0x80);
    }
    QJsonParseError error{};
    const QJsonDocument back = QJsonDocument::fromJson(written, &error);
    const QJsonValue read = back.isObject() ? QJsonValue(back.object()) : QJsonValue(back.array());
    if (error.error != QJsonParseError::NoError || !same(value, read)) {
        fuzzNote("written", written);
        fuzzNote("read back", QJsonDocument::fromJson(written).toJson(QJsonDocument::Compact));
        fuzzNote("error", error.errorString());
    }
    FUZZ_REQUIRE(error.error == QJsonParseError::NoError);
    FUZZ_REQUIRE(same(value, read));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quietQtWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (document.isObject()) {
        checkWritten(document.object(), RequestBodyJson(document.object()));
        QByteArray written;
        WriteAsciiJson(written, document.object());
        checkWritten(document.object(), written);
    } else if (document.isArray()) {
        QByteArray written;
        WriteAsciiJson(written, document.array());
        checkWritten(document.array(), written);
    }
    return 0;
}
