#pragma once

#include <QMessageBox>
#include <QPoint>
#include <QString>

class QWidget;

// Modal message dialogs centred on the owner's client-area centre point (which may lie off
// screen), each after a beep.
void ShowErrorMessage(const QString &message, QWidget *owner);
void ShowInformationMessage(const QString &message, QWidget *owner, bool beep);
// defaultButton: what Enter answers; No for a question whose Yes destroys something.
QMessageBox::StandardButton
ShowConfirmationMessage(const QString &message, QWidget *owner,
                        QMessageBox::StandardButton defaultButton = QMessageBox::Yes);

// Owner's left + client width div 2, owner's top + client height div 2, in screen pixels.
QPoint MessageDialogPoint(const QWidget *owner);

// Moves a window that is about to be shown so that it is centred over owner, kept on owner's
// screen.
void PlaceCentredOver(QWidget *window, const QWidget *owner);
