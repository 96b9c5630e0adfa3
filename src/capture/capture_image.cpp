/*
 * Draws a borrowed image pixel for pixel: setImage fixes the widget's size to the image's, and
 * imageChanged repaints only the region that changed.
 */
#include "capture/capture_image.h"

#include <QPaintEvent>
#include <QPainter>

TCaptureImage::TCaptureImage(QWidget *parent) : QWidget(parent) {
    // Every rectangle is painted below, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(0, 0);
}

void TCaptureImage::setImage(const QImage *image) {
    m_image = image;
    const QSize size = image ? image->size() : QSize(0, 0);
    setFixedSize(size);
    update();
}

void TCaptureImage::imageChanged(const QRegion &region) {
    update(region);
}

QSize TCaptureImage::sizeHint() const {
    return m_image ? m_image->size() : QSize();
}

void TCaptureImage::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    for (const QRect &rect : event->region()) {
        if (m_image && !m_image->isNull())
            painter.drawImage(rect, *m_image, rect);
        else
            painter.fillRect(rect, palette().window());
    }
}
