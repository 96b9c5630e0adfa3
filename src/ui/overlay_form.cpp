#include "ui/overlay_form.h"

#include "capture/block_overlay.h"
#include "platform/platform.h"
#include "platform/window_follower.h"
#include "platform/window_system.h"

#include <QPainter>
#include <QTransform>

namespace {

// Logical coordinates for Qt from device pixels: exact at whole ratios.
QRect toLogical(const QRect &rect, qreal ratio) {
    if (qFuzzyCompare(ratio, 1.0))
        return rect;
    return QTransform::fromScale(1.0 / ratio, 1.0 / ratio).mapRect(rect);
}

} // namespace

TfrmOverlay::TfrmOverlay(Platform &platform, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                          Qt::NoDropShadowWindowHint),
      m_platform(platform), m_follower(platform.createWindowFollower()) {
    setObjectName(QStringLiteral("frmOverlay"));
    setWindowTitle(QStringLiteral("Quillmere overlay"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(m_follower.get(), &WindowFollower::frameChanged, this, &TfrmOverlay::frameChanged);
    connect(m_follower.get(), &WindowFollower::visibilityChanged, this,
            &TfrmOverlay::visibilityChanged);
    connect(m_follower.get(), &WindowFollower::targetClosed, this, [this] {
        m_target = 0;
        hide();
        emit targetClosed();
    });
}

TfrmOverlay::~TfrmOverlay() {
    // The follower's thread moves this window: it ends before the window goes.
    m_follower.reset();
}

void TfrmOverlay::ShowBlocks(WId target, QSize captureSize, const QList<TBoundingBox> &blocks,
                             int imageSize, int positionType) {
    const qreal ratio = devicePixelRatioF();
    QImage canvas(captureSize, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    TOverlayStats stats;
    // The same placement and sizes as over the capture, at the same resolution.
    DrawBlockOverlay(canvas, blocks, imageSize, positionType, logicalDpiY() * ratio, &stats);
    QRegion boxes;
    for (const TBlockFit &block : stats.Blocks) {
        if (block.Drawn)
            boxes += block.Box.toQRect() & canvas.rect();
    }
    m_boxes = boxes;
    m_bounds = boxes.boundingRect();
    m_picture = canvas.copy(m_bounds);
    m_picture.setDevicePixelRatio(ratio);

    if (target != m_target) {
        hide();
        m_target = target;
        m_targetShown = false;
        m_frameSize = captureSize;
    }
    if (m_boxes.isEmpty() || m_target == 0) {
        hide();
        return;
    }
    if (!testAttribute(Qt::WA_WState_Created)) {
        // Created where it will be; from then on only the follower moves and sizes it.
        const QPoint frame =
            m_platform.windowSystem().frameRect(m_target).value_or(QRect()).topLeft();
        setGeometry(toLogical(m_bounds.translated(frame), ratio));
    }
    applyShape();
    m_follower->follow(m_target, winId(), m_bounds);
    update();
}

void TfrmOverlay::paintEvent(QPaintEvent * /*event*/) {
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_picture);
}

void TfrmOverlay::frameChanged(QRect frame) {
    if (frame.size() != m_frameSize) {
        m_frameSize = frame.size();
        applyShape();
    }
}

void TfrmOverlay::visibilityChanged(bool shown) {
    m_targetShown = shown;
    applyShape();
}

QRegion TfrmOverlay::VisibleBoxes() const {
    // Boxes beyond the frame of a target made smaller than its capture would hang in the air.
    return m_boxes & QRect(QPoint(0, 0), m_frameSize);
}

void TfrmOverlay::applyShape() {
    const QRegion visible = VisibleBoxes();
    // An empty shape would show the whole window, not none of it.
    if (visible.isEmpty() || !m_targetShown || m_target == 0) {
        hide();
        return;
    }
    // Set natively, in device pixels: a mask in Qt's logical pixels cannot hold a box edge
    // that falls between two of them on a scaled screen.
    const QRegion shape = visible.translated(-m_bounds.topLeft());
    if (shape != m_shape) {
        if (!m_platform.windowSystem().setWindowShape(winId(), shape))
            qWarning("The overlay cannot be shaped: the boxes show on a dark rectangle");
        m_shape = shape;
    }
    if (!isVisible()) {
        show();
        m_follower->restack();
    }
}
