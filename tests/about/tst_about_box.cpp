/*
 * Drives the about box as a user would. A TModalWatch catches the modal box while ShowAboutBox
 * runs, records what it shows and presses its OK button, and the test checks that record once the
 * call returns. A second test gives the box a URL opener that only records, then clicks the link
 * label.
 */
#include "ui/about_box.h"

#include "modal_watch.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

namespace {

// What the watch saw of the box while it was up. It is filled inside the callback because the box
// no longer exists by the time ShowAboutBox returns.
struct TSeen {
    QString title;
    QString application;
    QString copyright;
    QSize size;
    QPoint centreOffset;
    bool modal = false;
};

QString label(QWidget *box, const char *name) {
    auto *l = box->findChild<QLabel *>(QLatin1String(name));
    // A missing label yields a text such as "<no lblCopyright>". No expected value matches that,
    // so the comparison fails and names the label.
    return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace

class TestAboutBox : public QObject {
    Q_OBJECT

private slots:
    void showsVersionValues_data();
    void showsVersionValues();
    void linkOpensProjectPage();
};

void TestAboutBox::showsVersionValues_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("copyright");
    // This test binary carries a version block of its own.
    QTest::newRow("version block")
        << QCoreApplication::applicationFilePath() << QStringLiteral("Quillmere Test")
        << QStringLiteral("Quillmere Test 1.2.1") << QStringLiteral("Copyright (C) 2026 Test");
    QTest::newRow("no version block") << QStringLiteral("/nonexistent/quillmere") << QString()
                                      << QStringLiteral(" ") << QString();
}

void TestAboutBox::showsVersionValues() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, application);
    QFETCH(QString, copyright);

    QWidget owner;
    owner.setGeometry(100, 80, 700, 500);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    // Twice in a row: the same texts each time, and no box left behind.
    for (int showing = 0; showing < 2; ++showing) {
        TSeen seen;
        const TModalWatch watch([&](QWidget *modal) {
            auto *box = qobject_cast<TfrmAbout *>(modal);
            if (!box)
                return;
            seen.title = box->windowTitle();
            seen.application = label(box, "lblApplication");
            seen.copyright = label(box, "lblCopyright");
            seen.size = box->size();
            seen.modal = box->isModal();
            // Offset of the box's frame centre from the owner's frame centre; it is (0,0) when the
            // box sits exactly centred on its owner.
            seen.centreOffset = box->frameGeometry().center() - owner.frameGeometry().center();
            // Pressing OK ends the modal box so that ShowAboutBox can return and the checks below
            // run.
            box->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        });
        TfrmAbout::ShowAboutBox(&owner, path);

        QCOMPARE(seen.title, title);
        QCOMPARE(seen.application, application);
        QCOMPARE(seen.copyright, copyright);
        QVERIFY(seen.modal);
        QCOMPARE(seen.size, QSize(304, 144));
        // Allows up to 8 pixels of summed x and y offset; an offset of 5,4 sums to 9 and fails,
        // and the message prints it as "5,4".
        QVERIFY2(
            seen.centreOffset.manhattanLength() <= 8,
            qPrintable(
                QStringLiteral("%1,%2").arg(seen.centreOffset.x()).arg(seen.centreOffset.y())));
        // The box must be gone after each showing, both as a child of the owner and as a top-level
        // widget, so the second pass starts with none.
        QVERIFY(owner.findChildren<TfrmAbout *>().isEmpty());
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TfrmAbout *>(w));
    }
}

void TestAboutBox::linkOpensProjectPage() {
    QList<QUrl> opened;
    // The opener records the URL and reports success, so no real browser is started.
    TfrmAbout box(nullptr, [&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    auto *link = box.findChild<QLabel *>(QStringLiteral("lblLink"));
    QVERIFY(link);
    // One anchor whose target and visible text are both the page's address.
    const auto match = QRegularExpression(QStringLiteral("^<a href=\"([^\"]+)\">([^<]+)</a>$"))
                           .match(link->text());
    QVERIFY2(match.hasMatch(), qPrintable(link->text()));
    QCOMPARE(match.captured(2), match.captured(1));
    const QUrl page(match.captured(1));
    QVERIFY(page.isValid() && page.scheme() == QStringLiteral("https"));

    // A click on the text opens the page; the label itself never does.
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    QCOMPARE(opened, QList<QUrl>{page});
    QVERIFY(!link->openExternalLinks());
}

QTEST_MAIN(TestAboutBox)
#include "tst_about_box.moc"
