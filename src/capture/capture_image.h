#pragma once

#include <QImage>
#include <QWidget>

// Shows an image unscaled at its top-left corner and has its size, so a point in the widget
// is a pixel of the image. It paints only what changed: a drag redraws thin outlines often.
class TCaptureImage : public QWidget {
    Q_OBJECT

public:
    explicit TCaptureImage(QWidget *parent = nullptr);

    // The image stays owned by the caller and must outlive its showing.
    void setImage(const QImage *image);
    // After the image's pixels changed inside region; a change of size needs setImage again.
    void imageChanged(const QRegion &region);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage *m_image = nullptr;
};
