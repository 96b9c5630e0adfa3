#pragma once

#include <QMessageBox>
#include <QPoint>
#include <QString>

class QWidget;

// Modal message dialogs centred on the owner's client-area centre point (which may lie off
// screen), each after a beep.
void ShowErrorMessage(const QString &message, QWidget *owner);
void ShowInformationMessage(const QString &message, QWidget *owner, bool beep);
QMessageBox::StandardButton ShowConfirmationMessage(const QString &message, QWidget *owner);

// Owner's left + client width div 2, owner's top + client height div 2, in screen pixels.
QPoint MessageDialogPoint(const QWidget *owner);
