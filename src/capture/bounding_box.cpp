/*
 * ParseBoundingBoxes walks a JSON array and reads each object's bbox and label keys, without
 * regard to case, into TBoundingBox values. refuse turns any malformed part into an EAppError.
 * BlockLines catches that error and gives a null string for it and for an empty list.
 */
#include "capture/bounding_box.h"

#include "base/app_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

[[noreturn]] void refuse(const QString &why) {
    throw EAppError(QStringLiteral("The answer is not a list of text blocks: %1").arg(why));
}

// JSON numbers arrive as doubles: 12.0 is accepted as 12, while 12.5, 3e10 or a string is refused.
int toInt32(const QJsonValue &value) {
    const double d = value.toDouble();
    if (!value.isDouble() || d != std::floor(d) || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        refuse(QStringLiteral("\"bbox\" holds a value that is not a whole number."));
    return int(d);
}

} // namespace

QList<TBoundingBox> ParseBoundingBoxes(const QString &jsonStr) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(jsonStr.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        refuse(error.errorString());
    if (!doc.isArray())
        refuse(QStringLiteral("the text is not a JSON array."));
    QList<TBoundingBox> boxes;
    const QJsonArray items = doc.array();
    boxes.reserve(items.size());
    for (const QJsonValue item : items) {
        // A single bad element stops the whole parse; no partial list is returned.
        if (!item.isObject())
            refuse(QStringLiteral("an element is not an object."));
        TBoundingBox box;
        const QJsonObject object = item.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // When an object holds both "BBox" and "bbox", the key iterated later wins, because
            // clear drops the earlier numbers.
            if (it.key().compare(QLatin1String("bbox"), Qt::CaseInsensitive) == 0) {
                if (!it.value().isArray())
                    refuse(QStringLiteral("\"bbox\" is not an array."));
                const QJsonArray numbers = it.value().toArray();
                box.Bbox.clear();
                for (const QJsonValue number : numbers)
                    box.Bbox.append(toInt32(number));
            } else if (it.key().compare(QLatin1String("label"), Qt::CaseInsensitive) == 0) {
                if (!it.value().isString())
                    refuse(QStringLiteral("\"label\" is not a string."));
                box.Text = it.value().toString();
            }
        }
        boxes.append(box);
    }
    return boxes;
}

QString BlockLines(const QString &jsonStr) {
    QList<TBoundingBox> boxes;
    try {
        boxes = ParseBoundingBoxes(jsonStr);
    } catch (const EAppError &) {
        return {};
    }
    // "[]" parses without error but also gives a null string.
    if (boxes.isEmpty())
        return {};
    QString lines;
    for (const TBoundingBox &box : std::as_const(boxes))
        lines += box.Text.simplified() + QLatin1Char('\n');
    return lines;
}
