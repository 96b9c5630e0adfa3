#pragma once

#include "capture/bounding_box.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <memory>

class Platform;
class WindowFollower;

// The translated blocks over the target window itself: a frameless window right above the
// target that shows nothing but the boxes (its shape is their union, so no compositing
// manager is needed), lets clicks and the wheel through to the target, stays out of the task
// bar and the window list, and goes wherever the target goes.
class TfrmOverlay : public QWidget {
    Q_OBJECT

public:
    explicit TfrmOverlay(Platform &platform, QWidget *parent = nullptr);
    ~TfrmOverlay() override;

    // Draws the blocks exactly as the capture view draws them over a capture of captureSize
    // (the target's frame when it was captured) and shows them over target, relative to its
    // frame. A later call replaces the boxes in place.
    void ShowBlocks(WId target, QSize captureSize, const QList<TBoundingBox> &blocks, int imageSize,
                    int positionType);
    WId Target() const { return m_target; }
    // The boxes in the coordinates of the target's frame, in device pixels.
    QRegion Boxes() const { return m_boxes; }
    // The boxes that fit into the target's frame as it is now; only these are shown.
    QRegion VisibleBoxes() const;

signals:
    void targetClosed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void frameChanged(QRect frame);
    void visibilityChanged(bool shown);
    // Shapes the window to the visible boxes, and shows or hides it.
    void applyShape();

    Platform &m_platform;
    std::unique_ptr<WindowFollower> m_follower;
    WId m_target = 0;
    QImage m_picture; // the boxes' bounding rectangle of the painted blocks
    QRect m_bounds;   // where m_picture lies in the frame
    QRegion m_boxes;
    QRegion m_shape; // last set on the window
    QSize m_frameSize;
    bool m_targetShown = false;
};
