/*
 * Builds the capture window: a row of buttons, a delay box, an auto-close check box, and below
 * them a scroll area with a label that shows the picture. The form keeps its own copy of the
 * picture in m_picture and the selected range in FLastRect. The accessors let the main window
 * reach the buttons.
 */
#include "capture/capture_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The shared instance, null until assigned; the main window's commands check it before use.
TfrmCapture *frmCapture = nullptr;

// Qt::Window makes the form a top-level window even when it has a parent.
TfrmCapture::TfrmCapture(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmCapture"));
    setWindowTitle(QStringLiteral("キャプチャー表示"));
    resize(1024, 768);
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    // Each button is parented to the form, which deletes it, and is named so it can be found with
    // findChild.
    auto button = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    m_btnCapture = button("btnCapture", QStringLiteral("キャプチャー"));
    m_cmbDelay = new QComboBox(this);
    m_cmbDelay->setObjectName(QStringLiteral("cmbDelay"));
    // Ten entries, "0" to "9", so an entry's index equals its number.
    for (int i = 0; i <= 9; ++i)
        m_cmbDelay->addItem(QString::number(i));
    buttons->addWidget(m_cmbDelay);
    m_btnPaste = button("btnPaste", QStringLiteral("貼り付け"));
    m_btnTranslate = button("btnTranslate", QStringLiteral("範囲翻訳"));
    m_btnAll = button("btnAll", QStringLiteral("全体翻訳"));
    m_btnBlock = button("btnBlock", QStringLiteral("ブロック翻訳"));
    m_ckbAutoClose = new QCheckBox(QStringLiteral("範囲指定後に自動で閉じる"), this);
    m_ckbAutoClose->setObjectName(QStringLiteral("ckbAutoClose"));
    buttons->addWidget(m_ckbAutoClose);
    buttons->addStretch();
    layout->addLayout(buttons);
    auto *scroll = new QScrollArea(this);
    m_imgCapture = new QLabel(scroll);
    m_imgCapture->setObjectName(QStringLiteral("imgCapture"));
    scroll->setWidget(m_imgCapture);
    layout->addWidget(scroll);
}

void TfrmCapture::SetCaptions(const TLanguage &) {}

bool TfrmCapture::HasPicture() const {
    return !m_picture.isNull();
}

void TfrmCapture::DrawCaptions(const QImage &bitmap, const QString &jsonStr) {
    Q_UNUSED(jsonStr);
    // copy makes a deep copy, so later changes to the caller's bitmap do not show here.
    m_picture = bitmap.copy();
    m_imgCapture->setPixmap(QPixmap::fromImage(m_picture));
    // The label takes the pixmap's size, so the scroll area can scroll over the whole image.
    m_imgCapture->adjustSize();
}

void TfrmCapture::ShowTop() {
    // raise and activateWindow bring a window that is already open to the front and give it focus.
    show();
    raise();
    activateWindow();
}

void TfrmCapture::DoCapture() {}

void TfrmCapture::SetRect(const TRect &rect) {
    FLastRect = rect;
}
