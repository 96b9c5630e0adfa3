#include "ui/capture_form.h"

#include "base/window_geometry.h"
#include "capture/block_overlay.h"
#include "capture/bounding_box.h"
#include "capture/capture_selection.h"
#include "i18n/language.h"
#include "i18n/window_captions.h"
#include "settings/app_settings.h"
#include "ui/capture_image.h"
#include "ui/message_dialogs.h"
#include "ui_capture_form.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

constexpr int kDelayTickMs = 1000;
// The buttons' design width, the room each keeps on either side of its text, and the check
// box's design width.
constexpr int kButtonWidth = 80;
constexpr int kButtonPadding = 16;
constexpr int kAutoCloseWidth = 201;

bool hasOutline(const TRect &rect) {
    return !NormalizeRect(rect).isEmpty();
}

} // namespace

TfrmCapture::TfrmCapture(const TLanguage &language, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmCapture>()), m_language(language) {
    // A plain top-level window, not a dialog: on X11 it is then not transient for the main
    // window, so the window manager does not hold it above that one.
    ui->setupUi(this);
    m_timCapture.setObjectName(QStringLiteral("timCapture"));
    connect(&m_timCapture, &QTimer::timeout, this, &TfrmCapture::timCaptureTimer);
    connect(ui->btnCapture, &QPushButton::clicked, this, &TfrmCapture::btnCaptureClick);
    connect(ui->btnPaste, &QPushButton::clicked, this, &TfrmCapture::btnPasteClick);
    connect(ui->btnTranslate, &QPushButton::clicked, this, &TfrmCapture::btnTranslateClick);
    connect(ui->btnAll, &QPushButton::clicked, this, &TfrmCapture::btnAllClick);
    connect(ui->btnBlock, &QPushButton::clicked, this, &TfrmCapture::btnBlockClick);

    // The form sees keys before its controls, and the wheel over the picture.
    installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    fitButtons();
    FormCreate();
}

TfrmCapture::~TfrmCapture() = default;

void TfrmCapture::FormCreate() {
    m_picture = QImage();
    ui->imgCapture->setImage(&m_picture);
    FLastRect = TRect();
    m_outlined = TRect();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
    const QRect saved(TAppSettings::FormCaptureLeft(), TAppSettings::FormCaptureTop(),
                      TAppSettings::FormCaptureWidth(), TAppSettings::FormCaptureHeight());
    const QRect placed = ClampToDesktop(saved, desktop);
    move(placed.topLeft());
    resize(placed.size());
}

void TfrmCapture::closeEvent(QCloseEvent *event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmCapture::FormClose() {
    // Maximised or minimised bounds are not worth restoring.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    TAppSettings::SetFormCaptureLeft(pos().x());
    TAppSettings::SetFormCaptureTop(pos().y());
    TAppSettings::SetFormCaptureWidth(width());
    TAppSettings::SetFormCaptureHeight(height());
}

void TfrmCapture::SetCaptions(const TLanguage &language) {
    ApplyWindowCaptions(this, u"Capture", language);
    if (FDelay == 0)
        ui->btnCapture->setText(language.GetCaption(QStringLiteral("Capture.Button.Capture")));
    fitButtons();
}

void TfrmCapture::fitButtons() {
    for (QPushButton *button :
         {ui->btnCapture, ui->btnPaste, ui->btnTranslate, ui->btnAll, ui->btnBlock}) {
        // The capture button keeps its width while it counts down.
        const QString text = button == ui->btnCapture
                                 ? caption(QStringLiteral("Capture.Button.Capture"))
                                 : button->text();
        const int textWidth = button->fontMetrics().horizontalAdvance(text);
        button->setMinimumWidth(qMax(kButtonWidth, textWidth + 2 * kButtonPadding));
    }
    // The check box gives way last: its text is never cut.
    ui->ckbAutoClose->setMinimumWidth(qMax(kAutoCloseWidth, ui->ckbAutoClose->sizeHint().width()));
}

QString TfrmCapture::caption(const QString &key) const {
    return m_language.GetCaption(key);
}

bool TfrmCapture::HasPicture() const {
    return !m_picture.isNull();
}

void TfrmCapture::SetPicture(const QImage &image, WId window) {
    m_picture = image.convertToFormat(QImage::Format_RGB32);
    m_pictureWindow = window;
    m_outlined = TRect();
    ui->imgCapture->setImage(&m_picture);
}

void TfrmCapture::DrawCaptions(const QImage &bitmap, const QString &jsonStr) {
    QList<TBoundingBox> blocks;
    try {
        blocks = ParseBoundingBoxes(jsonStr);
    } catch (...) {
        SetPicture(bitmap, m_pictureWindow);
        showOutline(FLastRect);
        throw;
    }
    DrawCaptions(bitmap, blocks);
}

void TfrmCapture::DrawCaptions(const QImage &bitmap, const QList<TBoundingBox> &blocks) {
    SetPicture(bitmap, m_pictureWindow);
    DrawBlockOverlay(m_picture, blocks, TAppSettings::ImageSize(),
                     TAppSettings::ImagePositionType(), OverlayDpi());
    // The blocks answer the whole picture: a range outlined over them would be read as theirs.
    if (!blocks.isEmpty())
        dropSelection();
    // The outline goes over the boxes: inverted again later, it must find its own pixels.
    showOutline(FLastRect);
    ui->imgCapture->update();
}

qreal TfrmCapture::OverlayDpi() const {
    // The picture is in device pixels and shown one to one, so points become its pixels at the
    // screen's resolution in device pixels: 24 points are as tall as 24-point text elsewhere.
    return logicalDpiY() * ui->imgCapture->pixelRatio();
}

void TfrmCapture::ShowTop() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TfrmCapture::DoCapture() {
    emit captureRequested();
}

void TfrmCapture::CaptureDone(bool captured) {
    if (!captured) {
        ShowErrorMessage(caption(QStringLiteral("Capture.Message.CaptureFail")), this);
        // The old picture stays; whatever outline it carries goes with the selection.
        showOutline(TRect());
        FLastRect = TRect();
    } else {
        // A range means the window it was drawn on; over another window's picture it would
        // point at nothing in particular.
        if (m_rectWindow && *m_rectWindow != m_pictureWindow)
            dropSelection();
        m_rectWindow = m_pictureWindow;
        showOutline(FLastRect);
    }
}

void TfrmCapture::SetRect(const TRect &rect) {
    FLastRect = rect;
    m_rectWindow.reset();
}

void TfrmCapture::dropSelection() {
    if (FDragging || FLastRect.isEmpty())
        return;
    showOutline(TRect());
    FLastRect = TRect();
    emit selectionChanged(TRect());
}

void TfrmCapture::DrawSelectionRect(const TRect &rect) {
    ui->imgCapture->imageChanged(InvertRectOutline(m_picture, rect));
}

void TfrmCapture::showOutline(const TRect &rect) {
    if (hasOutline(m_outlined))
        DrawSelectionRect(m_outlined);
    m_outlined = rect;
    if (hasOutline(rect))
        DrawSelectionRect(rect);
}

QPushButton *TfrmCapture::btnCapture() const {
    return ui->btnCapture;
}

QPushButton *TfrmCapture::btnPaste() const {
    return ui->btnPaste;
}

QPushButton *TfrmCapture::btnTranslate() const {
    return ui->btnTranslate;
}

QPushButton *TfrmCapture::btnAll() const {
    return ui->btnAll;
}

QPushButton *TfrmCapture::btnBlock() const {
    return ui->btnBlock;
}

QCheckBox *TfrmCapture::ckbAutoClose() const {
    return ui->ckbAutoClose;
}

QComboBox *TfrmCapture::cmbDelay() const {
    return ui->cmbDelay;
}

TCaptureImage *TfrmCapture::imgCapture() const {
    return ui->imgCapture;
}

QScrollArea *TfrmCapture::srbCapture() const {
    return ui->srbCapture;
}

// Capture with delay

void TfrmCapture::btnCaptureClick() {
    FDelay = qBound(0, ui->cmbDelay->currentIndex(), 9);
    UpdateCaptureButtonCaption();
    if (FDelay == 0)
        DoCapture();
    else
        m_timCapture.start(kDelayTickMs);
}

void TfrmCapture::timCaptureTimer() {
    FDelay = qMax(0, FDelay - 1);
    UpdateCaptureButtonCaption();
    if (FDelay > 0)
        return;
    m_timCapture.stop();
    DoCapture();
    ShowTop();
}

void TfrmCapture::UpdateCaptureButtonCaption() {
    ui->btnCapture->setText(FDelay != 0 ? QString::number(FDelay)
                                        : caption(QStringLiteral("Capture.Button.Capture")));
}

// Paste

void TfrmCapture::btnPasteClick() {
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasImage())
        return;
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        return;
    SetPicture(image);
    emit pictureChanged(m_picture);
    // The selection stays as it is, whatever the new image's size.
    showOutline(FLastRect);
}

// Translation buttons

void TfrmCapture::btnTranslateClick() {
    emit translateRequested(TTranslation::Range, true);
}

void TfrmCapture::btnAllClick() {
    emit translateRequested(TTranslation::All, true);
}

void TfrmCapture::btnBlockClick() {
    emit translateRequested(TTranslation::Block, true);
}

// Drag selection

void TfrmCapture::imgCaptureMouseDown(Qt::MouseButton button, QPoint position) {
    if (button != Qt::LeftButton)
        return;
    showOutline(TRect());
    FDragging = true;
    FStartPoint = FEndPoint = position;
    FLastRect = TRect();
    emit selectionChanged(TRect());
}

void TfrmCapture::imgCaptureMouseMove(QPoint position) {
    if (!FDragging)
        return;
    FEndPoint = position;
    FLastRect = {FStartPoint.x(), FStartPoint.y(), position.x(), position.y()};
    showOutline(FLastRect);
}

void TfrmCapture::imgCaptureMouseUp(Qt::MouseButton button, QPoint position) {
    if (!FDragging)
        return;
    FDragging = false;
    showOutline(TRect());
    if (button == Qt::RightButton) {
        FLastRect = TRect();
        return;
    }
    FEndPoint = position;
    const TRect selection = DragSelection(FStartPoint, FEndPoint, m_picture.size());
    if (selection.isEmpty()) {
        FLastRect = TRect();
        return;
    }
    showOutline(selection);
    FLastRect = selection;
    m_rectWindow = m_pictureWindow;
    emit selectionChanged(selection);
    if (ui->ckbAutoClose->isChecked()) {
        emit translateRequested(TTranslation::Range, false);
        close();
    }
}

// Keys and wheel

bool TfrmCapture::FormKeyDown(const QKeyEvent *event) {
    if (event->key() == Qt::Key_V && (event->modifiers() & Qt::ControlModifier)) {
        btnPasteClick();
        return true;
    }
    return false;
}

bool TfrmCapture::FormKeyPress(const QKeyEvent *event) {
    if (event->key() != Qt::Key_Escape || !FDragging)
        return false;
    FDragging = false;
    showOutline(TRect());
    FLastRect = TRect();
    return true;
}

bool TfrmCapture::FormMouseWheel(const QWheelEvent *event) {
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    QScrollBar *bar = (event->modifiers() & Qt::ShiftModifier)
                          ? ui->srbCapture->horizontalScrollBar()
                          : ui->srbCapture->verticalScrollBar();
    // One notch of 120 moves 60 pixels of the capture; the quotient is truncated toward zero.
    // The scroll bars count logical pixels, which on a scaled screen hold several of the
    // capture's.
    const int pixels = delta / 2;
    bar->setValue(bar->value() - qRound(pixels / ui->imgCapture->pixelRatio()));
    return true;
}

bool TfrmCapture::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Every control of the form reports here, and the form itself: each key once.
        const auto *key = static_cast<QKeyEvent *>(event);
        return FormKeyDown(key) || FormKeyPress(key);
    }
    case QEvent::Wheel:
        if (watched == ui->imgCapture || watched == ui->srbCapture->viewport())
            return FormMouseWheel(static_cast<QWheelEvent *>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (watched == ui->imgCapture) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            imgCaptureMouseDown(mouse->button(), ui->imgCapture->imagePixelOf(mouse));
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (watched == ui->imgCapture) {
            imgCaptureMouseMove(ui->imgCapture->imagePixelOf(static_cast<QMouseEvent *>(event)));
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (watched == ui->imgCapture) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            imgCaptureMouseUp(mouse->button(), ui->imgCapture->imagePixelOf(mouse));
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
