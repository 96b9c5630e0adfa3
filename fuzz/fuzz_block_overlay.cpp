// The block list a model answers with, read and painted over a small picture. An optional
// first line "#width height imageSize positionType dpi" sets the picture and the settings;
// the rest is the model's text. Reading refuses with EAppError or gives one box per element;
// painting places every usable block inside the coordinate limit and shrinks its label from
// 24 points down, never below one.

#include "base/app_error.h"
#include "capture/block_overlay.h"
#include "capture/bounding_box.h"
#include "fuzz_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

struct TSettings {
    int width = 96;
    int height = 64;
    int imageSize = 1000;
    int positionType = 0;
    double dpi = 96;
};

// Splits off the settings line; values that are missing or out of range keep their defaults.
QByteArray takeSettings(QByteArray text, TSettings &settings) {
    if (!text.startsWith('#'))
        return text;
    qsizetype end = text.indexOf('\n');
    if (end < 0)
        end = text.size();
    const QList<QByteArray> fields = text.mid(1, end - 1).simplified().split(' ');
    const auto field = [&](qsizetype index, auto &value, double lowest, double highest) {
        bool ok = false;
        const double number = fields.value(index).toDouble(&ok);
        if (ok && number >= lowest && number <= highest)
            value = std::remove_reference_t<decltype(value)>(number);
    };
    // A canvas of a few thousand pixels keeps painting fast; the settings may be anything a
    // stored value or a screen can hold.
    field(0, settings.width, 1, 256);
    field(1, settings.height, 1, 256);
    field(2, settings.imageSize, -2147483648.0, 2147483647.0);
    field(3, settings.positionType, -2147483648.0, 2147483647.0);
    field(4, settings.dpi, 1, 1200);
    return text.mid(end + 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    quietQtWarnings();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives as long as the process; the text engine needs it for every measurement.
    static QGuiApplication *app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TSettings settings;
    const QByteArray json =
        takeSettings(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), settings);

    const QString text = QString::fromUtf8(json);
    QList<TBoundingBox> blocks;
    try {
        blocks = ParseBoundingBoxes(text);
    } catch (const EAppError &) {
        return 0;
    }
    FUZZ_REQUIRE(blocks.size() == QJsonDocument::fromJson(text.toUtf8()).array().size());

    QImage canvas(settings.width, settings.height, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    TOverlayStats stats;
    DrawBlockOverlay(canvas, blocks, settings.imageSize, settings.positionType, settings.dpi,
                     &stats);

    FUZZ_REQUIRE(stats.Blocks.size() == blocks.size());
    constexpr int kLimit = 1 << 22;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const TBlockFit &fit = stats.Blocks.at(i);
        if (blocks.at(i).Bbox.size() < 4 || settings.imageSize < 1)
            FUZZ_REQUIRE(!fit.Drawn);
        if (!fit.Drawn)
            continue;
        const TRect &box = fit.Box;
        FUZZ_REQUIRE(!box.isEmpty());
        for (const int edge : {box.Left, box.Top, box.Right, box.Bottom})
            FUZZ_REQUIRE(edge >= -kLimit && edge <= kLimit);
        FUZZ_REQUIRE(!fit.MeasuredSizes.isEmpty() && fit.MeasuredSizes.first() == 24);
        for (qsizetype k = 1; k < fit.MeasuredSizes.size(); ++k)
            FUZZ_REQUIRE(fit.MeasuredSizes.at(k) < fit.MeasuredSizes.at(k - 1));
        FUZZ_REQUIRE(fit.DrawnSize >= 1 && fit.DrawnSize <= 24);
    }
    return 0;
}
