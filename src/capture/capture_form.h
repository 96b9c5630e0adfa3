#pragma once

#include "capture/rect.h"

#include <QImage>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The capture view: the captured image, range selection and the block overlay.
class TLanguage;

class TfrmCapture : public QWidget {
    Q_OBJECT

public:
    explicit TfrmCapture(QWidget *parent = nullptr);

    void SetCaptions(const TLanguage &language);
    bool HasPicture() const;
    QImage Picture() const { return m_picture; }
    // Replaces the picture by a copy of bitmap with the translated blocks drawn over it.
    void DrawCaptions(const QImage &bitmap, const QString &jsonStr);
    void ShowTop();
    // Captures the target window into the main window's capture and this view.
    void DoCapture();
    // The selected range, in capture pixels; drawn as an outline over the picture.
    TRect Rect() const { return FLastRect; }
    void SetRect(const TRect &rect);

    QPushButton *btnCapture() const { return m_btnCapture; }
    QPushButton *btnPaste() const { return m_btnPaste; }
    QPushButton *btnTranslate() const { return m_btnTranslate; }
    QPushButton *btnAll() const { return m_btnAll; }
    QPushButton *btnBlock() const { return m_btnBlock; }
    QCheckBox *ckbAutoClose() const { return m_ckbAutoClose; }
    QComboBox *cmbDelay() const { return m_cmbDelay; }

private:
    TRect FLastRect;
    QImage m_picture;
    QLabel *m_imgCapture = nullptr;
    QPushButton *m_btnCapture = nullptr;
    QPushButton *m_btnPaste = nullptr;
    QPushButton *m_btnTranslate = nullptr;
    QPushButton *m_btnAll = nullptr;
    QPushButton *m_btnBlock = nullptr;
    QCheckBox *m_ckbAutoClose = nullptr;
    QComboBox *m_cmbDelay = nullptr;
};

extern TfrmCapture *frmCapture;
