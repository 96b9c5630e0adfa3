#pragma once

#include "ai/ocr_type.h"
#include "capture/bounding_box.h"
#include "capture/rect.h"

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QScrollArea;
class TCaptureImage;
class TLanguage;
namespace Ui {
class TfrmCapture;
}

// The capture view: the latest capture at its natural size, the drag selection of the range
// to translate, the delayed capture, the paste, and the block overlay. It knows nothing of the
// window that owns it: captures, selections, pasted pictures and translations are asked for
// or told by signals.
class TfrmCapture : public QWidget {
    Q_OBJECT

public:
    // What the view's translation commands ask for.
    enum class TTranslation {
        Range, // the selected range
        All,   // the whole picture
        Block, // the whole picture, by blocks
    };
    Q_ENUM(TTranslation)

    // Texts shown on use follow language as it is at that moment.
    explicit TfrmCapture(const TLanguage &language, QWidget *parent = nullptr);
    ~TfrmCapture() override;

    void SetCaptions(const TLanguage &language);
    bool HasPicture() const;
    // The picture as shown, outline and overlay included.
    QImage Picture() const { return m_picture; }
    // Shows a copy of image, without outline: a capture of window, or of none (0).
    void SetPicture(const QImage &image, WId window = 0);
    // Replaces the picture by a copy of bitmap with the translated blocks drawn over it; a
    // selection does not stay over them. Raises when jsonStr holds no blocks; the fresh copy is
    // shown then, with the selection.
    void DrawCaptions(const QImage &bitmap, const QString &jsonStr);
    void DrawCaptions(const QImage &bitmap, const QList<TBoundingBox> &blocks);
    // Dots per inch of the picture as shown: block labels are sized at this resolution.
    qreal OverlayDpi() const;
    // Brings the view to the front without keeping it there.
    void ShowTop();
    // Asks for a capture of the target window (captureRequested); whoever makes it shows the
    // picture with SetPicture and reports with CaptureDone.
    void DoCapture();
    // After a capture: the selection's outline goes onto the new picture of the window it was
    // made on; a picture of another window takes the selection away, as a failure does, which
    // is also reported to the user.
    void CaptureDone(bool captured);
    // The view's rectangle, in capture pixels: the band during a drag, else the selection.
    // Capture pixels are the screen's device pixels, also on a scaled screen.
    TRect Rect() const { return FLastRect; }
    // Sets the rectangle without drawing: the capture that follows draws it, whatever window
    // it shows.
    void SetRect(const TRect &rect);
    // Inverts the outline of rect on the picture; twice restores the pixels.
    void DrawSelectionRect(const TRect &rect);

    QPushButton *btnCapture() const;
    QPushButton *btnPaste() const;
    QPushButton *btnTranslate() const;
    QPushButton *btnAll() const;
    QPushButton *btnBlock() const;
    QCheckBox *ckbAutoClose() const;
    QComboBox *cmbDelay() const;
    TCaptureImage *imgCapture() const;
    QScrollArea *srbCapture() const;
    const QTimer &timCapture() const { return m_timCapture; }
    bool IsDragging() const { return FDragging; }

signals:
    void captureRequested();
    // The selection the user made (an empty rectangle while a new one is being dragged).
    void selectionChanged(const TRect &rect);
    // A picture that did not come from a capture (the clipboard's).
    void pictureChanged(const QImage &picture);
    // activate: the asking window is brought forward, as after its own buttons.
    void translateRequested(TfrmCapture::TTranslation what, bool activate);

public slots:
    void btnCaptureClick();
    void btnPasteClick();
    void btnTranslateClick();
    void btnAllClick();
    void btnBlockClick();
    void timCaptureTimer();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormClose();
    bool FormKeyDown(const QKeyEvent *event);
    bool FormKeyPress(const QKeyEvent *event);
    bool FormMouseWheel(const QWheelEvent *event);
    void imgCaptureMouseDown(Qt::MouseButton button, QPoint position);
    void imgCaptureMouseMove(QPoint position);
    void imgCaptureMouseUp(Qt::MouseButton button, QPoint position);
    void UpdateCaptureButtonCaption();
    // Leaves the picture with exactly the outline of rect (none for an empty one).
    void showOutline(const TRect &rect);
    // No selection any more, outside a drag; the owner hears of it.
    void dropSelection();
    // Buttons as wide as their texts with room beside them; the check box as wide as its text.
    void fitButtons();
    QString caption(const QString &key) const;

    std::unique_ptr<Ui::TfrmCapture> ui;
    const TLanguage &m_language;
    QTimer m_timCapture;
    int FDelay = 0;
    bool FDragging = false;
    QPoint FEndPoint;
    TRect FLastRect;
    QPoint FStartPoint;
    QImage m_picture;
    TRect m_outlined;                // the rectangle whose outline the picture carries now
    WId m_pictureWindow = 0;         // the window the picture shows; 0 for none
    std::optional<WId> m_rectWindow; // the window the selection was made on; none: the next
};
