/*
 * An icon engine that draws one-colour SVG resources at any requested size and recolours them from
 * the application palette. pixmap, scaledPixmap and paint all go through draw. draw reads the SVG
 * already scaled to the device-pixel size, keeps only its alpha, fills it with the colour chosen
 * for the mode and state, and caches the result in QPixmapCache. The colour is looked up on each
 * draw, so after a palette change the existing icons pick up the new colours without being
 * rebuilt.
 */
#include "ui/symbol_icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>

namespace {

// Prefixes every cache key, so these pixmaps never clash with other users of the global
// QPixmapCache.
const QString kEngineKey = QStringLiteral("QuillmereSymbol");

QString resourcePath(const QString &name) {
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

class TSymbolIconEngine : public QIconEngine {
public:
    TSymbolIconEngine(QString name, TSymbolAccent accent)
        : m_name(std::move(name)), m_accent(accent) {}

    // QIcon clones the engine when it detaches. Only the name and accent are copied, and both
    // copies share the cached pixmaps.
    QIconEngine *clone() const override { return new TSymbolIconEngine(m_name, m_accent); }
    QString key() const override { return kEngineKey; }
    QString iconName() override { return m_name; }
    // A vector shape fits any size, so QIcon never has to scale a pixmap down.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return draw(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // size already counts device pixels.
        return draw(size, mode, state, scale);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        // At a device ratio of 2 and a 16×16 rect, this draws a 32×32 pixmap with ratio 2, and
        // drawPixmap maps it back into the 16×16 rect.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, draw(rect.size() * ratio, mode, state, ratio));
    }

private:
    // The order of the checks decides: disabled wins over selected, selected over checked, and
    // checked over the accent, so the Alert colour appears only on an enabled, unselected,
    // unchecked icon.
    QColor colour(QIcon::Mode mode, QIcon::State state) const {
        const QPalette palette = QGuiApplication::palette();
        if (mode == QIcon::Disabled)
            return palette.color(QPalette::Disabled, QPalette::ButtonText);
        if (mode == QIcon::Selected)
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        if (state == QIcon::On)
            return palette.color(QPalette::Active, QPalette::Highlight);
        if (m_accent == TSymbolAccent::Alert)
            return QColor(0xC4, 0x2B, 0x1C);
        return palette.color(QPalette::Active, QPalette::ButtonText);
    }

    QPixmap draw(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal ratio) const {
        if (size.isEmpty())
            return {};
        const QColor ink = colour(mode, state);
        // The key holds the colour but not the mode, so two modes that resolve to the same colour
        // share one pixmap; a palette change gives new keys.
        const QString cacheKey = QStringLiteral("%1:%2:%3x%4:%5")
                                     .arg(kEngineKey, m_name)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(ink.rgba());
        QPixmap pixmap;
        if (!QPixmapCache::find(cacheKey, &pixmap)) {
            QImageReader reader(resourcePath(m_name));
            // Rendering the SVG straight at the target pixel size keeps edges sharp, without
            // scaling a bitmap.
            reader.setScaledSize(size);
            QImage shape = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // A missing resource or absent SVG reader gives an empty pixmap; nothing is cached, so
            // the read is tried again on the next draw.
            if (shape.isNull())
                return {};
            // The shape's coverage is all that is kept of it; the colour is the palette's.
            QPainter painter(&shape);
            // With SourceIn, each pixel becomes the ink colour at the shape's own alpha.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(shape.rect(), ink);
            painter.end();
            pixmap = QPixmap::fromImage(shape);
            QPixmapCache::insert(cacheKey, pixmap);
        }
        // The ratio is set after the lookup because the key leaves it out: the same pixel size at
        // different ratios shares one entry.
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    }

    QString m_name;
    TSymbolAccent m_accent;
};

} // namespace

QIcon SymbolIcon(const QString &name, TSymbolAccent accent) {
    return QIcon(new TSymbolIconEngine(name, accent));
}

// QIcon::name can also be non-empty for theme icons, so the name counts only when a resource of
// that name exists; for SymbolIcon("more") that is ":/icons/more.svg".
QString SymbolName(const QIcon &icon) {
    // Only our engine answers with a name and reads from our resources.
    if (icon.isNull() || !QFile::exists(resourcePath(icon.name())))
        return {};
    return icon.name();
}

bool SymbolsAvailable() {
    // The SVG reader is an image-format plugin; without it, every draw returns an empty pixmap.
    return QImageReader::supportedImageFormats().contains("svg");
}
