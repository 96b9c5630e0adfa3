/*
 * Shows modal message boxes with the application name as title and the message as plain text. When
 * an owner is given, the box is centred on a point of that owner. showDialog builds each box on
 * the stack. It attaches a CentreOnPoint filter, parented to the box, which re-centres it on every
 * show and resize, so the size the box settles on keeps the same centre. PlaceCentredOver does the
 * same kind of centring for any window, clamped to the owner's available screen area.
 */
#include "ui/message_dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Keeps the dialog's centre on one point: the box settles its size while it is being shown.
class CentreOnPoint : public QObject {
public:
    // Parented to the dialog, so the filter goes when the stack-held box does.
    CentreOnPoint(QWidget *dialog, QPoint point) : QObject(dialog), m_point(point) {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
            auto *dialog = static_cast<QWidget *>(watched);
            // Point (500,400) with a 300×120 dialog moves it to (350,340).
            dialog->move(m_point - QPoint(dialog->width() / 2, dialog->height() / 2));
        }
        // Returns false, so the dialog still handles the event itself.
        return false;
    }

private:
    QPoint m_point;
};

QMessageBox::StandardButton
showDialog(QMessageBox::Icon icon, const QString &message, QWidget *owner,
           QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    QMessageBox box(icon, QApplication::applicationName(), message, buttons, owner);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // Messages often carry a server's own words: never read them as markup or links.
    box.setTextFormat(Qt::PlainText);
    if (owner)
        new CentreOnPoint(&box, MessageDialogPoint(owner));
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

QPoint MessageDialogPoint(const QWidget *owner) {
    const QPoint topLeft = owner->frameGeometry().topLeft();
    // Frame top-left (100,50) with an 800×600 client area gives (500,350).
    return {topLeft.x() + owner->width() / 2, topLeft.y() + owner->height() / 2};
}

void ShowErrorMessage(const QString &message, QWidget *owner) {
    QApplication::beep();
    showDialog(QMessageBox::Critical, message, owner, QMessageBox::Ok);
}

void ShowInformationMessage(const QString &message, QWidget *owner, bool beep) {
    if (beep)
        QApplication::beep();
    showDialog(QMessageBox::Information, message, owner, QMessageBox::Ok);
}

QMessageBox::StandardButton ShowConfirmationMessage(const QString &message, QWidget *owner,
                                                    QMessageBox::StandardButton defaultButton) {
    QApplication::beep();
    const auto answer = showDialog(QMessageBox::Question, message, owner,
                                   QMessageBox::Yes | QMessageBox::No, defaultButton);
    // Any answer other than Yes, such as Escape or closing the box, is reported as No.
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

void PlaceCentredOver(QWidget *window, const QWidget *owner) {
    QRect frame(QPoint(), window->frameGeometry().size());
    frame.moveCenter(owner->frameGeometry().center());
    if (const QScreen *screen = owner->screen()) {
        const QRect free = screen->availableGeometry();
        // Right and bottom are clamped first, then left and top, so a window larger than the free
        // area keeps its top-left on screen.
        frame.moveRight(std::min(frame.right(), free.right()));
        frame.moveBottom(std::min(frame.bottom(), free.bottom()));
        frame.moveLeft(std::max(frame.left(), free.left()));
        frame.moveTop(std::max(frame.top(), free.top()));
    }
    window->move(frame.topLeft());
}
