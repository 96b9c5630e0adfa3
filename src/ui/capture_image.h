#pragma once

#include <QImage>
#include <QWidget>

class QMouseEvent;

// Shows an image unscaled at its top-left corner: one pixel of the image on one pixel of the
// screen, also on a scaled screen, where the widget's logical size is the image's size divided
// by the device pixel ratio. It paints only what changed: a drag redraws thin outlines often.
class TCaptureImage : public QWidget {
    Q_OBJECT

public:
    explicit TCaptureImage(QWidget *parent = nullptr);

    // The image stays owned by the caller and must outlive its showing.
    void setImage(const QImage *image);
    // After the image's pixels changed inside region (image pixels); a change of size needs
    // setImage again.
    void imageChanged(const QRegion &region);

    // Image pixels per logical pixel of the widget: its screen's device pixel ratio.
    qreal pixelRatio() const;
    // The image pixel under the pointer of a mouse event on this widget; outside the image for
    // points outside it.
    QPoint imagePixelOf(const QMouseEvent *event) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The logical size that holds the image's pixels at the current ratio.
    void fitToImage();
    QRect toLogical(const QRect &imageRect) const;

    const QImage *m_image = nullptr;
    qreal m_fittedRatio = 0;
};
