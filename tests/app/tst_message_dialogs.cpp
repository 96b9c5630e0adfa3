#include "ui/message_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace {

// A few pixels of slack for the box settling its size; a dialog pulled back on screen or
// centred elsewhere misses by far more.
struct Seen {
    QPoint centre;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText; // as the label shows it
    QList<QMessageBox::StandardButton> buttons;
};

// Answers the next modal message box with the given button, noting where it stood.
void answerNextBox(Seen &seen, QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [&seen, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(seen, button);
            return;
        }
        seen.centre = box->frameGeometry().center();
        seen.text = box->text();
        seen.icon = box->icon();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            seen.format = label->textFormat();
        for (QAbstractButton *b : box->buttons())
            seen.buttons << box->standardButton(b);
        box->button(button)->click();
    });
}

} // namespace

class TestMessageDialogs : public QObject {
    Q_OBJECT

private slots:
    void centrePointOfOwner_data();
    void centrePointOfOwner();
    void dialogsStandOnThePoint_data();
    void dialogsStandOnThePoint();
    void messagesAreShownAsPlainText();
};

void TestMessageDialogs::centrePointOfOwner_data() {
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("on screen") << QRect(100, 50, 400, 301);
    QTest::newRow("partly off screen") << QRect(-300, -100, 401, 300);
}

void TestMessageDialogs::centrePointOfOwner() {
    QFETCH(QRect, geometry);
    QWidget owner;
    owner.setGeometry(geometry);
    const QPoint frame = owner.frameGeometry().topLeft();
    // Integer halves truncate towards zero, taken from the client size.
    QCOMPARE(MessageDialogPoint(&owner),
             QPoint(frame.x() + geometry.width() / 2, frame.y() + geometry.height() / 2));
}

void TestMessageDialogs::dialogsStandOnThePoint_data() {
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("on screen") << QRect(200, 100, 600, 400);
    // The point is kept even off screen, where a dialog would normally be pulled back.
    QTest::newRow("partly off screen") << QRect(-500, -300, 600, 400);
}

void TestMessageDialogs::dialogsStandOnThePoint() {
    QFETCH(QRect, geometry);
    QWidget owner;
    owner.setGeometry(geometry);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const QPoint point = MessageDialogPoint(&owner);

    Seen error;
    answerNextBox(error, QMessageBox::Ok);
    ShowErrorMessage(QStringLiteral("failed"), &owner);
    QCOMPARE(error.text, QStringLiteral("failed"));
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2((error.centre - point).manhattanLength() <= 8,
             qPrintable(QStringLiteral("%1,%2").arg(error.centre.x()).arg(error.centre.y())));

    Seen info;
    answerNextBox(info, QMessageBox::Ok);
    ShowInformationMessage(QStringLiteral("note"), &owner, true);
    QCOMPARE(info.icon, QMessageBox::Information);
    QVERIFY((info.centre - point).manhattanLength() <= 8);

    Seen yes;
    answerNextBox(yes, QMessageBox::Yes);
    QCOMPARE(ShowConfirmationMessage(QStringLiteral("delete?"), &owner), QMessageBox::Yes);
    QCOMPARE(yes.buttons.size(), 2);
    QVERIFY(yes.buttons.contains(QMessageBox::Yes) && yes.buttons.contains(QMessageBox::No));

    Seen no;
    answerNextBox(no, QMessageBox::No);
    QCOMPARE(ShowConfirmationMessage(QStringLiteral("delete?"), &owner), QMessageBox::No);
    QVERIFY((no.centre - point).manhattanLength() <= 8);
}

void TestMessageDialogs::messagesAreShownAsPlainText() {
    // A server's error message may carry markup or links; it is shown as the text it is.
    const QString markup =
        QStringLiteral("<b>Quota</b> exceeded: <a href=\"https://example.invalid/\">pay here</a>");
    Seen error;
    answerNextBox(error, QMessageBox::Ok);
    ShowErrorMessage(markup, nullptr);
    QCOMPARE(error.text, markup);
    QCOMPARE(error.format, Qt::PlainText);

    Seen info;
    answerNextBox(info, QMessageBox::Ok);
    ShowInformationMessage(markup, nullptr, false);
    QCOMPARE(info.format, Qt::PlainText);

    Seen question;
    answerNextBox(question, QMessageBox::No);
    ShowConfirmationMessage(markup, nullptr);
    QCOMPARE(question.format, Qt::PlainText);
}

QTEST_MAIN(TestMessageDialogs)
#include "tst_message_dialogs.moc"
