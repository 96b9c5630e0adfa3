// An error escaping a handler is reported and the program goes on.
#include "app/application.h"
#include "base/app_error.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void errorsFromHandlersAreReported_data();
    void errorsFromHandlersAreReported();
};

void TestApplication::errorsFromHandlersAreReported_data() {
    QTest::addColumn<bool>("appError");
    QTest::newRow("application error") << true;
    QTest::newRow("standard exception") << false;
}

void TestApplication::errorsFromHandlersAreReported() {
    QFETCH(bool, appError);
    QString reported;
    // Answers the error box from inside its own modal loop.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            reported = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(10);
    // A handler run by the event loop, as every command's is.
    QTimer::singleShot(0, this, [appError] {
        if (appError)
            throw EDatabaseError(QStringLiteral("database is locked"));
        throw std::runtime_error("out of range");
    });
    QTRY_VERIFY(!reported.isEmpty());
    QCOMPARE(reported,
             appError ? QStringLiteral("database is locked") : QStringLiteral("out of range"));

    // The event loop still runs.
    bool ran = false;
    QTimer::singleShot(0, this, [&] { ran = true; });
    QTRY_VERIFY(ran);
}

int main(int argc, char **argv) {
    TApplication app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
