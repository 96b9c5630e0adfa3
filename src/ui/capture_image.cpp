#include "ui/capture_image.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <cmath>

TCaptureImage::TCaptureImage(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(0, 0);
}

void TCaptureImage::setImage(const QImage *image) {
    m_image = image;
    fitToImage();
    update();
}

qreal TCaptureImage::pixelRatio() const {
    return devicePixelRatioF();
}

void TCaptureImage::fitToImage() {
    const qreal ratio = pixelRatio();
    m_fittedRatio = ratio;
    if (!m_image || m_image->isNull()) {
        setFixedSize(0, 0);
        return;
    }
    // Rounded up: on a fractional ratio the last logical pixel holds part of one more row or
    // column, which paints as background.
    setFixedSize(int(std::ceil(m_image->width() / ratio)),
                 int(std::ceil(m_image->height() / ratio)));
}

QRect TCaptureImage::toLogical(const QRect &imageRect) const {
    const qreal ratio = pixelRatio();
    const int left = int(std::floor(imageRect.left() / ratio));
    const int top = int(std::floor(imageRect.top() / ratio));
    const int right = int(std::ceil((imageRect.right() + 1) / ratio));
    const int bottom = int(std::ceil((imageRect.bottom() + 1) / ratio));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TCaptureImage::imageChanged(const QRegion &region) {
    QRegion logical;
    for (const QRect &rect : region)
        logical += toLogical(rect);
    update(logical);
}

QPoint TCaptureImage::imagePixelOf(const QMouseEvent *event) const {
    // On a scaled screen the pointer sits between logical pixels. Qt rounds a widget's mouse
    // position to whole logical pixels but keeps the fraction in the position within the
    // window; put back, it gives the device pixel under the pointer, which is the image's.
    QPointF position = event->position();
    if (position == QPointF(position.toPoint())) {
        const QPointF scene = event->scenePosition();
        position += scene - QPointF(scene.toPoint());
    }
    const qreal ratio = pixelRatio();
    return QPoint(int(std::floor(position.x() * ratio)), int(std::floor(position.y() * ratio)));
}

QSize TCaptureImage::sizeHint() const {
    return size();
}

void TCaptureImage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Moved to a screen of another ratio, the same pixels need another logical size.
    if (QWindow *handle = window()->windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TCaptureImage::fitToImage,
                Qt::UniqueConnection);
    if (!qFuzzyCompare(m_fittedRatio, pixelRatio()))
        fitToImage();
}

void TCaptureImage::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    const qreal ratio = pixelRatio();
    const bool hasImage = m_image && !m_image->isNull();
    const QRect imageRect = hasImage ? m_image->rect() : QRect();
    for (const QRect &rect : event->region()) {
        // The device pixels behind this logical rectangle.
        const QRect device(
            QPoint(int(std::floor(rect.left() * ratio)), int(std::floor(rect.top() * ratio))),
            QPoint(int(std::ceil((rect.right() + 1) * ratio)) - 1,
                   int(std::ceil((rect.bottom() + 1) * ratio)) - 1));
        const QRect source = device & imageRect;
        if (source != device)
            painter.fillRect(rect, palette().window());
        if (source.isEmpty())
            continue;
        // Drawn in device pixels, so the image is copied, never scaled or smoothed.
        painter.save();
        painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        painter.drawImage(source.topLeft(), *m_image, source);
        painter.restore();
    }
}
