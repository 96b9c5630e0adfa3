// The settings dialog on its own, over a real settings file and a real HTTP server on
// 127.0.0.1: model lists (listed on a worker, cancellable), the enabling rules of the three
// role rows, the API key buttons and the endpoint-changed question, the language and style
// lists, re-texting, watching's settings, which the dialog reads and stores itself, and the CA
// files of the three roles.
#include "ai/chat_client.h"
#include "fake_openai_server.h"
#include "i18n/language.h"
#include "i18n/window_captions.h"
#include "modal_answers.h"
#include "settings/app_settings.h"
#include "settings/dpapi.h"
#include "settings/sqlite_connection.h"
#include "test_pki.h"
#include "test_profile.h"
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

using Response = FakeOpenAiServer::Response;

namespace {

// Built-in captions the tests compare against. The API key button shows the first when a key is
// stored, the second when none is, and the third when one is stored but cannot be read. The model
// button shows the fourth at rest and the fifth while its listing runs.
const QString kSet = QStringLiteral("設定済");
const QString kNotSet = QStringLiteral("未設定");
const QString kUnreadable = QStringLiteral("読み取り不可");
const QString kGetModels = QStringLiteral("モデル取得");
const QString kCancel = QStringLiteral("キャンセル");
// Keys of the three watch settings. They are in the same order as watchBoxes() and watchShown(),
// and watchRows() reads them in this order, so the lists compare index by index.
const QStringList kWatchKeys = {"WatchSettleTime", "WatchChangeThreshold",
                                "WatchRequestsPerMinute"};

// Reads a role's API key through the app settings. Any role text other than Translate or Block
// falls through to the recognition key, so "Ocr" and an unknown name both read OcrApiKey.
QString storedKey(const QString &role) {
    if (role == QLatin1String("Translate"))
        return TAppSettings::TranslateApiKey();
    if (role == QLatin1String("Block"))
        return TAppSettings::BlockApiKey();
    return TAppSettings::OcrApiKey();
}

// Writes a role's API key with the same role mapping as storedKey(), so a key stored under a role
// reads back under the same role.
void storeKey(const QString &role, const QString &key) {
    if (role == QLatin1String("Translate"))
        TAppSettings::SetTranslateApiKey(key);
    else if (role == QLatin1String("Block"))
        TAppSettings::SetBlockApiKey(key);
    else
        TAppSettings::SetOcrApiKey(key);
}

// Item texts in list order. The combo box's edit text is not included, so a typed text that is not
// an item never shows up here.
QStringList itemsOf(const QComboBox *box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Builds a model-listing body. For {"b","a"} it gives
// {"object":"list","data":[{"id":"b"},{"id":"a"}]}, keeping the ids in the given order. Ids are
// put in as they are, so the tests use only plain ids.
QByteArray modelList(const QStringList &ids) {
    QByteArray body = R"({"object":"list","data":[)";
    for (qsizetype i = 0; i < ids.size(); ++i)
        body += (i ? ",{\"id\":\"" : "{\"id\":\"") + ids.at(i).toUtf8() + "\"}";
    return body + "]}";
}

// Lets every call queued so far run. True when a modal window stood open meanwhile.
bool settleAndSeeModal() {
    // The dialog under test runs its own code from the same event queue, so the check has to wait
    // behind it.
    bool ran = false;
    bool modal = false;
    // A zero-delay timer fires only after the events queued before it. If one of those opened a
    // modal window, that window's own event loop runs the timer, and activeModalWidget() sees the
    // window.
    QTimer::singleShot(0, [&] {
        ran = true;
        modal = QApplication::activeModalWidget() != nullptr;
    });
    // The wait is bounded at ten seconds. If the timer never fires, ran stays false and the
    // function reports no modal window.
    QDeadlineTimer deadline(10000);
    while (!ran && !deadline.hasExpired())
        QTest::qWait(5);
    return modal;
}

// Clicks a "Get models" button and runs the event loop until its listing has ended: the button
// says Cancel from the click on, and its own caption again once the answer has been used.
bool listModels(QPushButton *button) {
    // Keeps the resting caption, so the end of the listing is known when the button shows it
    // again.
    const QString caption = button->text();
    button->click();
    // If the button does not say Cancel right after the click, no listing started, and the
    // caller's QVERIFY fails at once instead of waiting.
    if (button->text() != kCancel)
        return false;
    // Waits up to fifteen seconds in 5 ms steps. The event loop keeps running, so the worker's
    // result can be delivered and used.
    QDeadlineTimer deadline(15000);
    while (button->text() != caption && !deadline.hasExpired())
        QTest::qWait(5);
    // Returns false when the deadline passed with the button still showing Cancel.
    return button->text() == caption;
}

// Records every message box shown while it lives, and closes each at once.
class MessageBoxSpy : public QObject {
public:
    // Filters the events of every object in the application while the spy lives, so boxes opened
    // from any code are seen.
    MessageBoxSpy() { qApp->installEventFilter(this); }
    ~MessageBoxSpy() override { qApp->removeEventFilter(this); }
    // Texts of the boxes shown, in the order they appeared. The tests expect this list to stay
    // empty when a listing was abandoned.
    QStringList texts;

protected:
    // Looks only at Show events of message boxes. Everything else passes untouched.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                texts << box->text();
                // The reject is queued, so it runs inside the box's own exec loop once that loop
                // has started and ends it there. A reject straight from the Show event would come
                // before that loop runs.
                QTimer::singleShot(0, box, &QMessageBox::reject);
            }
        }
        // Returning false lets every event through, so each box is still shown and every other
        // widget behaves as it would without the spy.
        return false;
    }
};

} // namespace

// Each test gets a fresh profile, fake server and dialog from init(). Controls are found by object
// name through child(), so the tests depend on the form's names such as cmbOcrEndpoint and
// btnOcrModels.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so no state carries over between tests or data rows.
    void init();
    // Runs after every test function, even one that failed, so the next test starts with no
    // dialog, server or profile left over.
    void cleanup();
    void modelFetchListsSortedNames_data();
    void modelFetchListsSortedNames();
    void modelFetchOnAnEmptyRowSaysWhatIsMissing();
    void failedModelFetchShowsItsErrorAndKeepsTheList_data();
    void failedModelFetchShowsItsErrorAndKeepsTheList();
    void interfaceRunsWhileTheServerTakesItsTime();
    void abandonedListingLeavesAllAsItWas_data();
    void abandonedListingLeavesAllAsItWas();
    void answerAfterTheDialogMovedOnIsDropped_data();
    void answerAfterTheDialogMovedOnIsDropped();
    void rowsListIndependently();
    void captionsDuringAListing_data();
    void captionsDuringAListing();
    void destroyedWhileListing();
    void endpointTextEnablesItsRow_data();
    void endpointTextEnablesItsRow();
    void sameAsCheckBoxDisablesItsRow_data();
    void sameAsCheckBoxDisablesItsRow();
    void apiKeyButtonsStoreAtOnceThroughAMaskedBox_data();
    void apiKeyButtonsStoreAtOnceThroughAMaskedBox();
    void endpointChangedQuestion_data();
    void endpointChangedQuestion();
    void unreadableKeyStaysSet();
    void languageAndStyleLists();
    void captionsKeepTheSelectedPage();
    void watchSettingsLoadAtOpeningAndStoreOnOk_data();
    void watchSettingsLoadAtOpeningAndStoreOnOk();
    void watchBoxesSpanTheSettingsRanges();
    void watchSettingsStoreErrorKeepsTheDialogOpen();
    void caFileChosenInAFileBox();
    void listingTrustsTheRowsCaFile_data();
    void listingTrustsTheRowsCaFile();
    void caFilesCheckedOnOk_data();
    void caFilesCheckedOnOk();

private:
    // Searches all of the dialog's descendants by object name. A wrong name returns null, and the
    // test crashes at its first use.
    template<class T>
    T *child(const QString &name) const {
        return m_dialog->findChild<T *>(name);
    }
    // Shows the dialog and waits until it is the active window. Focus-driven behaviour and key
    // clicks need this.
    void showActive();
    // The three watch boxes in the order of kWatchKeys: settle time, change threshold and request
    // limit.
    QList<QAbstractSpinBox *> watchBoxes() const {
        return {m_dialog->speWatchSettle(), m_dialog->speWatchThreshold(),
                m_dialog->speWatchLimit()};
    }
    // Puts all three box values in one list of doubles, so the two integer boxes and the threshold
    // box compare with a single list. The threshold box shows percent, while the store holds
    // hundredths of a percent.
    QList<double> watchShown() const {
        return {double(m_dialog->speWatchSettle()->value()), m_dialog->speWatchThreshold()->value(),
                double(m_dialog->speWatchLimit()->value())};
    }
    // Raw row texts from the profile's database. A missing row is nullopt, so a test can tell a
    // key never written from any written value.
    QList<std::optional<QString>> watchRows() const {
        QList<std::optional<QString>> rows;
        for (const QString &key : kWatchKeys)
            rows << m_profile->rawValue(key);
        return rows;
    }

    // The profile is created first and destroyed last. The dialog and the key helpers all work on
    // its store.
    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<FakeOpenAiServer> m_server;
    TLanguage m_language; // the built-in texts
    // Declared last, so even default destruction would remove the dialog before the server and the
    // profile.
    std::unique_ptr<TfrmSettingsDialog> m_dialog;
};

void TestSettingsDialog::init() {
    m_profile = std::make_unique<TestProfile>();
    // The store is open before the dialog is built, so settings read or written by the dialog and
    // by storeKey() go to this profile.
    m_profile->openStore();
    m_server = std::make_unique<FakeOpenAiServer>();
    // The dialog is built last, when the store is open and the fake server is listening.
    m_dialog = std::make_unique<TfrmSettingsDialog>(m_language);
}

void TestSettingsDialog::cleanup() {
    // The dialog goes first. Its end waits for a cancelled listing worker, and that worker may
    // still hold a connection to the server reset next.
    m_dialog.reset();
    m_server.reset();
    m_profile.reset();
}

void TestSettingsDialog::showActive() {
    m_dialog->show();
    m_dialog->activateWindow();
    // A failure here returns only from this helper; it is still recorded against the calling test.
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
}

// Each role lists from the same server. An empty model text takes the first sorted name, while a
// typed one is kept.
void TestSettingsDialog::modelFetchListsSortedNames_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("recognition, empty text takes the first") << "Ocr"
                                                             << ""
                                                             << "a";
    QTest::newRow("translation, typed text stays") << "Translate"
                                                   << "my-model"
                                                   << "my-model";
    QTest::newRow("block detection, empty text takes the first") << "Block"
                                                                 << ""
                                                                 << "a";
}

void TestSettingsDialog::modelFetchListsSortedNames() {
    QFETCH(QString, role);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // The key text names its role, so the Authorization header shows which role's key went with
    // the request.
    storeKey(role, QStringLiteral("sk-") + role);
    m_dialog->show();
    auto *endpoint = child<QComboBox>(QStringLiteral("cmb%1Endpoint").arg(role));
    auto *models = child<QComboBox>(QStringLiteral("cmb%1Models").arg(role));
    endpoint->setEditText(m_server->baseUrl());
    // A stale item that the listing must replace rather than add to.
    models->addItems({QStringLiteral("stale")});
    models->setEditText(typed);
    // The names are given unsorted, so the list must come out as a, b, c.
    m_server->enqueue(Response::json(200, modelList({"b", "a", "c"})));

    QVERIFY(listModels(child<QPushButton>(QStringLiteral("btn%1Models").arg(role))));

    // Only the listed names remain; the stale item is gone.
    QCOMPARE(itemsOf(models), QStringList({"a", "b", "c"}));
    QCOMPARE(models->currentText(), expected);
    const auto requests = m_server->requests();
    // Exactly one request: a GET to /v1/models under the endpoint's base URL.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(requests.at(0).path, QByteArray("/v1/models"));
    // The key of the same role goes with the request.
    QCOMPARE(requests.at(0).header("Authorization"), "Bearer sk-" + role.toUtf8());
}

// Each row gives an answer that fails. The message column is the text the error box must show.
void TestSettingsDialog::failedModelFetchShowsItsErrorAndKeepsTheList_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("endpoint's own error")
        << 401 << QByteArray(R"({"error":{"message":"Bad key."}})") << "Bad key." << 0;
    // An empty 200 body carries no server message, so the dialog shows its own text for an empty
    // or unreadable answer.
    QTest::newRow("empty answer") << 200 << QByteArray() << "応答が空か、読み取れません" << 0;
    // The same error as the first row, arriving after 300 ms, so the error path is also taken
    // after a real wait.
    QTest::newRow("error from a slow server")
        << 401 << QByteArray(R"({"error":{"message":"Bad key."}})") << "Bad key." << 300;
}

// A failed listing shows exactly one message box and leaves the list, the typed text and the
// button as they were.
void TestSettingsDialog::failedModelFetchShowsItsErrorAndKeepsTheList() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(int, delayMs);
    m_dialog->show();
    auto *models = child<QComboBox>(QStringLiteral("cmbOcrModels"));
    child<QComboBox>(QStringLiteral("cmbOcrEndpoint"))->setEditText(m_server->baseUrl());
    models->addItems({QStringLiteral("kept")});
    models->setEditText(QStringLiteral("typed"));
    m_server->enqueue(Response::json(status, body).delayed(delayMs));
    QString shown;
    ModalAnswers answers;
    // The one expected box records its text and is accepted. answers.done() and answers.missed()
    // below check that it came.
    answers.then("QMessageBox", [&](QWidget *box) {
        shown = static_cast<QMessageBox *>(box)->text();
        static_cast<QMessageBox *>(box)->accept();
    });

    child<QPushButton>(QStringLiteral("btnOcrModels"))->click();

    // Waits until the expected box has been handled, for up to fifteen seconds to cover the slow
    // row.
    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 15000);
    QVERIFY2(answers.missed().isEmpty(), qPrintable(answers.missed().join(u',')));
    QCOMPARE(shown, message);
    // The old item and the typed text survive the failure untouched.
    QCOMPARE(itemsOf(models), QStringList({"kept"}));
    QCOMPARE(models->currentText(), QStringLiteral("typed"));
    QVERIFY(m_dialog->isVisible());
    // The button is back at its resting caption, so a second listing can start.
    QCOMPARE(child<QPushButton>(QStringLiteral("btnOcrModels"))->text(), kGetModels);

    // Still usable: the next fetch fills the list.
    m_server->enqueue(Response::json(200, modelList({"z"})));
    QVERIFY(listModels(child<QPushButton>(QStringLiteral("btnOcrModels"))));
    QCOMPARE(itemsOf(models), QStringList({"z"}));
}

// Shows that a listing runs off the interface thread: timers keep firing while the server holds
// its answer back.
void TestSettingsDialog::interfaceRunsWhileTheServerTakesItsTime() {
    m_dialog->show();
    auto *models = child<QComboBox>(QStringLiteral("cmbOcrModels"));
    auto *button = child<QPushButton>(QStringLiteral("btnOcrModels"));
    child<QComboBox>(QStringLiteral("cmbOcrEndpoint"))->setEditText(m_server->baseUrl());
    models->addItems({QStringLiteral("stale")});
    models->setEditText(QString());
    // A 300 ms delay opens a window in which the request has arrived but no answer has. The
    // mixed-case names test the sort order.
    m_server->enqueue(Response::json(200, modelList({"b", "A", "c", "a"})).delayed(300));

    // Firings between the request's arrival and the list's filling: none when the interface
    // thread itself waits for the answer.
    int firedWhileWaiting = 0;
    // A 5 ms timer on the interface thread. It counts ticks from the moment the server has the
    // request until the list is filled, that is while the list still holds only its stale item.
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, [&] {
        // The list count is 1 only while the stale item alone is in it; after the answer it holds
        // four names.
        if (!m_server->requests().isEmpty() && models->count() == 1)
            ++firedWhileWaiting;
    });
    ticker.start();
    button->click();
    QCOMPARE(button->text(), kCancel);
    // The busy cursor is set by the click itself, before any answer.
    QCOMPARE(m_dialog->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(itemsOf(models), QStringList({"stale"}));

    // The button returns to its resting caption only after the answer has been used, so the list
    // is filled by this point.
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), kGetModels, 15000);
    ticker.stop();
    // At least one tick during the wait proves the event loop was not blocked by the request.
    QVERIFY(firedWhileWaiting > 0);
    // Sorted regardless of case, equal names in the answer's order.
    QCOMPARE(itemsOf(models), QStringList({"A", "a", "b", "c"}));
    // An empty edit text takes the first sorted name, which here is "A".
    QCOMPARE(models->currentText(), QStringLiteral("A"));
    // After a listing, focus is on the filled model box.
    QCOMPARE(m_dialog->focusWidget(), models);
    QCOMPARE(m_dialog->cursor().shape(), Qt::ArrowCursor);
}

// Each row names a way to end a listing early. closes says whether that way also hides the dialog.
void TestSettingsDialog::abandonedListingLeavesAllAsItWas_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("closes");
    QTest::newRow("its Cancel button") << "Ocr"
                                       << "cancel button" << false;
    QTest::newRow("endpoint edited") << "Ocr"
                                     << "endpoint" << false;
    QTest::newRow("API key replaced") << "Block"
                                      << "key" << false;
    QTest::newRow("row set to same as recognition") << "Translate"
                                                    << "same as" << false;
    QTest::newRow("dialog's OK") << "Ocr"
                                 << "ok" << true;
    QTest::newRow("dialog's Cancel") << "Translate"
                                     << "cancel" << true;
    QTest::newRow("Esc") << "Ocr"
                         << "escape" << true;
    QTest::newRow("window closed") << "Block"
                                   << "close" << true;
}

// Whatever ends a listing early: no message, the list and the typed text as they were, the
// button back to its caption at once, and the connection dropped rather than waited out.
void TestSettingsDialog::abandonedListingLeavesAllAsItWas() {
    QFETCH(QString, role);
    QFETCH(QString, action);
    QFETCH(bool, closes);
    // A stored key, so replacing it can abandon the listing and the request carries a key.
    storeKey(role, QStringLiteral("sk-old"));
    // Translation and block rows start out following recognition. Clearing their box enables the
    // row's own controls, so it can list from its own endpoint.
    if (role != QLatin1String("Ocr"))
        child<QCheckBox>(QStringLiteral("ckb%1").arg(role))->setChecked(false);
    auto *endpoint = child<QComboBox>(QStringLiteral("cmb%1Endpoint").arg(role));
    auto *models = child<QComboBox>(QStringLiteral("cmb%1Models").arg(role));
    auto *button = child<QPushButton>(QStringLiteral("btn%1Models").arg(role));
    endpoint->setEditText(m_server->baseUrl());
    models->addItems({QStringLiteral("kept")});
    models->setEditText(QStringLiteral("typed"));
    m_dialog->show();
    // The silent answer holds the connection open and sends nothing, so only abandoning the
    // listing can end it.
    m_server->enqueue(Response::silence());
    MessageBoxSpy boxes;

    button->click();
    QCOMPARE(button->text(), kCancel);
    // Waits, with events running, until the server has the request, so the abandon comes after the
    // connection is up.
    QVERIFY(m_server->waitForRequestsRunningEvents(1));
    if (action == QLatin1String("cancel button")) {
        // A second click on the button, which now says Cancel, stops the listing.
        button->click();
    } else if (action == QLatin1String("endpoint")) {
        // Any change to the endpoint text abandons a listing made for the old endpoint.
        endpoint->setEditText(m_server->baseUrl() + QStringLiteral("/other"));
    } else if (action == QLatin1String("key")) {
        ModalAnswers answers;
        answers.then("QInputDialog", [](QWidget *box) {
            static_cast<QInputDialog *>(box)->setTextValue(QStringLiteral("sk-new"));
            static_cast<QInputDialog *>(box)->accept();
        });
        // Replacing the key through its own button abandons the listing made with the old key. The
        // new key is stored at once, before any OK.
        child<QPushButton>(QStringLiteral("btn%1ApiKey").arg(role))->click();
        QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 10000);
        QCOMPARE(storedKey(role), QStringLiteral("sk-new"));
    } else if (action == QLatin1String("same as")) {
        // Checking the box hands the row over to recognition and abandons the row's own listing.
        child<QCheckBox>(QStringLiteral("ckb%1").arg(role))->click();
    } else if (action == QLatin1String("ok")) {
        child<QPushButton>(QStringLiteral("btnOk"))->click();
    } else if (action == QLatin1String("cancel")) {
        child<QPushButton>(QStringLiteral("btnCancel"))->click();
    } else if (action == QLatin1String("escape")) {
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    } else {
        m_dialog->close();
    }
    // The caption is checked straight after the action, before any event runs, so it has to be
    // restored synchronously.
    QCOMPARE(button->text(), kGetModels);
    QCOMPARE(m_dialog->isVisible(), !closes);

    // The server stalls for longer than the client's own time-outs: only the stop ends it.
    QVERIFY(m_server->waitForAbandoned(1));
    // No box turns up late either, once everything queued has run.
    QVERIFY(!settleAndSeeModal());
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(itemsOf(models), QStringList({"kept"}));
    QCOMPARE(models->currentText(), QStringLiteral("typed"));
    QCOMPARE(button->text(), kGetModels);
    QCOMPARE(m_dialog->cursor().shape(), Qt::ArrowCursor);

    // Given back or shown again, the row lists as before.
    if (action == QLatin1String("same as"))
        child<QCheckBox>(QStringLiteral("ckb%1").arg(role))->click();
    // Showing again brings back the dialog for the rows that closed it, and it does nothing for
    // the others.
    m_dialog->show();
    endpoint->setEditText(m_server->baseUrl());
    m_server->enqueue(Response::json(200, modelList({"z"})));
    QVERIFY(listModels(button));
    QCOMPARE(itemsOf(models), QStringList({"z"}));
    // The typed model name survives a successful listing as well, because a typed text is kept.
    QCOMPARE(models->currentText(), QStringLiteral("typed"));
}

// Two ways the dialog moves on after the answer is in the queue: editing the endpoint, or closing
// the dialog.
void TestSettingsDialog::answerAfterTheDialogMovedOnIsDropped_data() {
    QTest::addColumn<bool>("closes");
    QTest::newRow("endpoint edited") << false;
    QTest::newRow("dialog closed") << true;
}

// The answer has arrived, but the dialog moves on before the interface thread gets to it.
void TestSettingsDialog::answerAfterTheDialogMovedOnIsDropped() {
    QFETCH(bool, closes);
    auto *endpoint = child<QComboBox>(QStringLiteral("cmbOcrEndpoint"));
    auto *models = child<QComboBox>(QStringLiteral("cmbOcrModels"));
    endpoint->setEditText(m_server->baseUrl());
    models->addItems({QStringLiteral("kept")});
    m_dialog->show();
    // Two answers, one for each round of the loop below. The first round gets the error, the
    // second the model list.
    m_server->enqueue(Response::json(401, R"({"error":{"message":"Bad key."}})"));
    m_server->enqueue(Response::json(200, modelList({"x"})));
    MessageBoxSpy boxes;

    // One round per answer kind. Both must be dropped without a box and without touching the list.
    for (const QString &answer : {QStringLiteral("error"), QStringLiteral("list")}) {
        child<QPushButton>(QStringLiteral("btnOcrModels"))->click();
        // No events meanwhile: the worker ends and its result waits in the queue (most runs;
        // any run must end the same way).
        QVERIFY(m_server->waitForRequests(answer == QLatin1String("error") ? 1 : 2));
        // Sleeping blocks the interface thread, so the worker finishes and queues its result while
        // nothing is handled. The move-on below then comes before that result is used.
        QThread::msleep(200);
        if (closes)
            m_dialog->reject();
        else
            endpoint->setEditText(m_server->baseUrl() + QStringLiteral("/") + answer);
        // Running the queue now delivers the stale result, and that result must bring up no box.
        QVERIFY(!settleAndSeeModal());
        // Restores the dialog and the endpoint for the next round.
        m_dialog->show();
        endpoint->setEditText(m_server->baseUrl());
    }
    // Neither the stale error nor the stale list reached the user.
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(itemsOf(models), QStringList({"kept"}));
    QCOMPARE(child<QPushButton>(QStringLiteral("btnOcrModels"))->text(), kGetModels);
}

// A row whose check box was cleared keeps its buttons usable with no endpoint: "Get models"
// then asks for one, in the user's language, and sends nothing.
void TestSettingsDialog::modelFetchOnAnEmptyRowSaysWhatIsMissing() {
    child<QComboBox>(QStringLiteral("cmbTranslateEndpoint"))->setEditText(QString());
    m_dialog->show();
    // A cleared box enables the row even with no endpoint, so the model button can be clicked.
    child<QCheckBox>(QStringLiteral("ckbTranslate"))->setChecked(false);
    auto *button = child<QPushButton>(QStringLiteral("btnTranslateModels"));
    QVERIFY(button->isEnabled());
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalAnswers answers;
    answers.then("QMessageBox", [&](QWidget *box) {
        shown = static_cast<QMessageBox *>(box)->text();
        icon = static_cast<QMessageBox *>(box)->icon();
        static_cast<QMessageBox *>(box)->accept();
    });
    button->click();
    // QTRY_VERIFY uses its default timeout here, since no request is made and the box should come
    // at once.
    QTRY_VERIFY(answers.done());
    QVERIFY2(answers.missed().isEmpty(), qPrintable(answers.missed().join(u',')));
    QCOMPARE(shown, QStringLiteral("先にこの行のエンドポイントを入力するか選んでから、"
                                   "「モデル取得」を押してください。"));
    // The box is an information box telling what is missing, not an error.
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(button->text(), kGetModels);
    // Nothing reached the server.
    QVERIFY(m_server->requests().isEmpty());
}

// One row's listing neither waits for nor blocks another's.
void TestSettingsDialog::rowsListIndependently() {
    // A second server that never answers. It holds the recognition listing open while translation
    // lists from the main server.
    FakeOpenAiServer silent;
    silent.enqueue(Response::silence());
    // Translation gets an endpoint of its own instead of following recognition.
    child<QCheckBox>(QStringLiteral("ckbTranslate"))->setChecked(false);
    child<QComboBox>(QStringLiteral("cmbOcrEndpoint"))->setEditText(silent.baseUrl());
    child<QComboBox>(QStringLiteral("cmbTranslateEndpoint"))->setEditText(m_server->baseUrl());
    m_dialog->show();
    auto *ocrButton = child<QPushButton>(QStringLiteral("btnOcrModels"));
    auto *ocrModels = child<QComboBox>(QStringLiteral("cmbOcrModels"));
    ocrModels->addItems({QStringLiteral("kept")});
    m_server->enqueue(Response::json(200, modelList({"t2", "t1"})));

    ocrButton->click();
    // The recognition request is at the silent server before the translation listing starts.
    QVERIFY(silent.waitForRequestsRunningEvents(1));
    QVERIFY(listModels(child<QPushButton>(QStringLiteral("btnTranslateModels"))));
    QCOMPARE(itemsOf(child<QComboBox>(QStringLiteral("cmbTranslateModels"))),
             QStringList({"t1", "t2"}));
    QCOMPARE(ocrButton->text(), kCancel);
    QCOMPARE(m_dialog->cursor().shape(), Qt::BusyCursor); // one listing still runs
    // The recognition list is untouched while its own listing still runs.
    QCOMPARE(itemsOf(ocrModels), QStringList({"kept"}));

    ocrButton->click();
    // Stopping the last running listing gives the arrow cursor back at once.
    QCOMPARE(ocrButton->text(), kGetModels);
    QCOMPARE(m_dialog->cursor().shape(), Qt::ArrowCursor);
    // The silent server sees its connection dropped.
    QVERIFY(silent.waitForAbandoned(1));
}

// Language files with and without the two caption keys of the model button.
void TestSettingsDialog::captionsDuringAListing_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("caption");
    QTest::newRow("both texts") << QByteArray("SettingsDialog.Button.GetModels=Get models\n"
                                              "SettingsDialog.Button.GetModels.Cancel=Stop\n")
                                << "Stop"
                                << "Get models";
    // A language without the keys keeps what was shown, not the Cancel text as the caption.
    QTest::newRow("neither text") << QByteArray("SettingsDialog.Title=Settings\n") << kCancel
                                  << kGetModels;
}

void TestSettingsDialog::captionsDuringAListing() {
    QFETCH(QByteArray, file);
    QFETCH(QString, cancel);
    QFETCH(QString, caption);
    QTemporaryDir folder;
    // The language file's name starts with the code that Load() is given below.
    QFile languageFile(folder.filePath(QStringLiteral("en_English.txt")));
    QVERIFY(languageFile.open(QIODevice::WriteOnly));
    languageFile.write(file);
    languageFile.close();
    TLanguage language(folder.path());
    language.Load(QStringLiteral("en"));
    child<QComboBox>(QStringLiteral("cmbOcrEndpoint"))->setEditText(m_server->baseUrl());
    m_dialog->show();
    m_server->enqueue(Response::silence());
    auto *button = child<QPushButton>(QStringLiteral("btnOcrModels"));

    button->click();
    // The captions change while the recognition listing runs. That button shows the language's
    // stop text, and the idle block button shows the resting caption.
    m_dialog->SetCaptions(language);
    QCOMPARE(button->text(), cancel);
    QCOMPARE(child<QPushButton>(QStringLiteral("btnBlockModels"))->text(), caption);
    // Stopping the listing gives the button the resting caption of the language now in use.
    button->click();
    QCOMPARE(button->text(), caption);
}

// The dialog's end waits for its cancelled worker, which touches nothing of it.
void TestSettingsDialog::destroyedWhileListing() {
    child<QComboBox>(QStringLiteral("cmbOcrEndpoint"))->setEditText(m_server->baseUrl());
    m_dialog->show();
    m_server->enqueue(Response::silence());
    child<QPushButton>(QStringLiteral("btnOcrModels"))->click();
    // The request is at the server, so destruction happens with a live connection.
    QVERIFY(m_server->waitForRequestsRunningEvents(1));
    // Destroying the dialog must not return before its worker is done. The server then sees the
    // connection dropped.
    m_dialog.reset();
    QVERIFY(m_server->waitForAbandoned(1));
}

// enabledAtShow is what the row's controls show with an empty endpoint at showing.
void TestSettingsDialog::endpointTextEnablesItsRow_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("enabledAtShow");
    // Rows with a same-as check box: the clear box enables the row at showing, whatever the
    // endpoint, until the endpoint text next changes.
    QTest::newRow("recognition") << "Ocr" << false;
    QTest::newRow("translation") << "Translate" << true;
    QTest::newRow("block detection") << "Block" << true;
}

void TestSettingsDialog::endpointTextEnablesItsRow() {
    QFETCH(QString, role);
    QFETCH(bool, enabledAtShow);
    auto *endpoint = child<QComboBox>(QStringLiteral("cmb%1Endpoint").arg(role));
    // The controls that depend on the endpoint text. The endpoint box itself is not among them.
    const QList<QWidget *> row = {child<QWidget>(QStringLiteral("btn%1Models").arg(role)),
                                  child<QWidget>(QStringLiteral("cmb%1Models").arg(role)),
                                  child<QWidget>(QStringLiteral("btn%1ApiKey").arg(role))};
    // An empty endpoint at showing.
    endpoint->setEditText(QString());
    showActive();
    for (QWidget *control : row)
        QCOMPARE(control->isEnabled(), enabledAtShow);

    // Typing needs the focus in the endpoint box.
    endpoint->setFocus(Qt::TabFocusReason);
    // A single typed character is enough to enable the row.
    QTest::keyClicks(endpoint, QStringLiteral("h"));
    for (QWidget *control : row)
        QVERIFY(control->isEnabled());
    // The first key removes what the completer offered after the "h", the second the "h".
    QTest::keyClick(endpoint, Qt::Key_Backspace);
    QTest::keyClick(endpoint, Qt::Key_Backspace);
    // The endpoint is empty again, and that disables the row even for rows whose box is clear.
    QCOMPARE(endpoint->currentText(), QString());
    for (QWidget *control : row)
        QVERIFY(!control->isEnabled());
    // The endpoint box stays enabled, so a text can be typed back in.
    QVERIFY(endpoint->isEnabled());
}

// The four rows cross the box's state with an endpoint given or not. The box alone decides,
// whatever the endpoint.
void TestSettingsDialog::sameAsCheckBoxDisablesItsRow_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("translation set, endpoint given") << "Translate" << true << "http://x/v1";
    QTest::newRow("translation clear, no endpoint") << "Translate" << false << "";
    QTest::newRow("block set, no endpoint") << "Block" << true << "";
    QTest::newRow("block clear, endpoint given") << "Block" << false << "http://x/v1";
}

void TestSettingsDialog::sameAsCheckBoxDisablesItsRow() {
    QFETCH(QString, role);
    QFETCH(bool, checked);
    QFETCH(QString, endpoint);
    auto *box = child<QCheckBox>(QStringLiteral("ckb%1").arg(role));
    // Every control of the row that a checked box hands over to recognition, CA file controls
    // included.
    const QList<QWidget *> row = {child<QWidget>(QStringLiteral("cmb%1Endpoint").arg(role)),
                                  child<QWidget>(QStringLiteral("btn%1Models").arg(role)),
                                  child<QWidget>(QStringLiteral("cmb%1Models").arg(role)),
                                  child<QWidget>(QStringLiteral("btn%1ApiKey").arg(role)),
                                  child<QWidget>(QStringLiteral("edt%1CaFile").arg(role)),
                                  child<QWidget>(QStringLiteral("btn%1CaFile").arg(role))};
    // The state is set before showing, and the endpoint text after it.
    box->setChecked(checked);
    child<QComboBox>(QStringLiteral("cmb%1Endpoint").arg(role))->setEditText(endpoint);
    m_dialog->show();
    for (QWidget *control : row)
        QCOMPARE(control->isEnabled(), !checked);

    // A real mouse click at 4 px from the left, at mid-height, so the toggle goes through the
    // box's own mouse handling.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    QCOMPARE(box->isChecked(), !checked);
    // Toggling the box switches the whole row the other way at once.
    for (QWidget *control : row)
        QCOMPARE(control->isEnabled(), checked);

    // The recognition row has no check box and is never switched by the others.
    QVERIFY(child<QWidget>(QStringLiteral("cmbOcrEndpoint"))->isEnabled());
}

// Each role's key box has a prompt of its own, checked for every box that opens.
void TestSettingsDialog::apiKeyButtonsStoreAtOnceThroughAMaskedBox_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("recognition") << "Ocr"
                                 << "文字認識用API Key\n(空欄のままOKで設定削除)";
    QTest::newRow("translation") << "Translate"
                                 << "翻訳用API Key\n(空欄のままOKで設定削除)";
    QTest::newRow("block detection") << "Block"
                                     << "ブロック検出用API Key\n(空欄のままOKで設定削除)";
}

void TestSettingsDialog::apiKeyButtonsStoreAtOnceThroughAMaskedBox() {
    QFETCH(QString, role);
    QFETCH(QString, prompt);
    // Another role holds a key that changes to this role's key must leave alone. Ocr's partner is
    // Block, and every other role's partner is Ocr.
    const QString otherRole = role == QLatin1String("Ocr") ? "Block" : "Ocr";
    storeKey(role, QStringLiteral("old-key"));
    storeKey(otherRole, QStringLiteral("other-key"));
    auto *button = child<QPushButton>(QStringLiteral("btn%1ApiKey").arg(role));
    // An endpoint enables the row, so its key button can be clicked.
    child<QComboBox>(QStringLiteral("cmb%1Endpoint").arg(role))->setEditText("http://x/v1");
    m_dialog->show();
    QCOMPARE(button->text(), kSet);

    // What each input box showed as it opened.
    struct Seen {
        QString title, label, initial;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
    };
    QList<Seen> seen;
    // Enter a key, cancel a second box, then clear the key with an empty OK.
    ModalAnswers answers;
    // Three answers in order. "sk-new" is accepted. QString() is null and means Cancel.
    // QStringLiteral("") is empty but not null, so it is OK with nothing typed, which clears the
    // key.
    for (const QString &answer : {QStringLiteral("sk-new"), QString(), QStringLiteral("")}) {
        // answer is captured by value, so each queued handler keeps its own text.
        answers.then("QInputDialog", [&seen, answer](QWidget *widget) {
            auto *box = static_cast<QInputDialog *>(widget);
            seen.append(
                {box->windowTitle(), box->labelText(), box->textValue(), box->textEchoMode()});
            box->setTextValue(answer);
            if (answer.isNull())
                box->reject();
            else
                box->accept();
        });
    }

    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 10000);
    QCOMPARE(storedKey(role), QStringLiteral("sk-new"));
    QCOMPARE(button->text(), kSet);
    // The raw stored text does not contain the key as typed, because the key is stored protected.
    QVERIFY(!m_profile->rawValue(role + QStringLiteral("ApiKey"))->contains(u"sk-new"));

    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 10000);
    // The cancelled second box leaves the key as it was.
    QCOMPARE(storedKey(role), QStringLiteral("sk-new"));

    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 10000);
    // The empty OK cleared this role's key and its button caption, and the other role's key and
    // caption stay.
    QCOMPARE(storedKey(role), QString());
    QCOMPARE(button->text(), kNotSet);
    QCOMPARE(storedKey(otherRole), QStringLiteral("other-key"));
    QCOMPARE(child<QPushButton>(QStringLiteral("btn%1ApiKey").arg(otherRole))->text(), kSet);

    // Every box had the same title and the role's prompt, masked its input and started empty.
    for (const Seen &box : seen) {
        QCOMPARE(box.title, QStringLiteral("API Key入力"));
        QCOMPARE(box.label, prompt);
        QCOMPARE(box.echo, QLineEdit::Password); // typed characters never shown
        QCOMPARE(box.initial, QString());        // nor the stored key
    }
}

// Each row stores a key and an endpoint, changes the endpoint and gives an answer to the question,
// if one is expected.
void TestSettingsDialog::endpointChangedQuestion_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("answer"); // 0: no question expected
    QTest::addColumn<QString>("keyAfter");

    const QString a = QStringLiteral("http://a/v1");
    const QString b = QStringLiteral("http://b/v1");
    // Yes clears the key, so keyAfter is empty.
    QTest::newRow("changed, yes") << "Ocr"
                                  << "k" << a << b << int(QMessageBox::Yes) << "";
    QTest::newRow("changed, no") << "Ocr"
                                 << "k" << a << b << int(QMessageBox::No) << "k";
    // The question comes only when the endpoint actually changed, there was an endpoint before,
    // and a key is stored.
    QTest::newRow("unchanged") << "Ocr"
                               << "k" << a << a << 0 << "k";
    QTest::newRow("no endpoint before") << "Ocr"
                                        << "k"
                                        << "" << b << 0 << "k";
    QTest::newRow("no key stored") << "Ocr"
                                   << "" << a << b << 0 << "";
    QTest::newRow("translation, yes") << "Translate"
                                      << "k" << a << b << int(QMessageBox::Yes) << "";
    QTest::newRow("block detection, no") << "Block"
                                         << "k" << a << b << int(QMessageBox::No) << "k";
}

void TestSettingsDialog::endpointChangedQuestion() {
    QFETCH(QString, role);
    QFETCH(QString, key);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, answer);
    QFETCH(QString, keyAfter);
    storeKey(role, key);
    auto *endpoint = child<QComboBox>(QStringLiteral("cmb%1Endpoint").arg(role));
    endpoint->setEditText(before);
    // The window must be active, because the question is tied to the endpoint box losing focus.
    showActive();

    QStringList asked;
    ModalAnswers answers;
    if (answer) {
        answers.then("QMessageBox", [&asked, answer](QWidget *widget) {
            auto *box = static_cast<QMessageBox *>(widget);
            asked << box->text();
            // Clicks the standard button named by the row's answer.
            box->button(QMessageBox::StandardButton(answer))->click();
        });
    }
    // The focus goes into the endpoint box, the text changes, and then the focus moves to the menu
    // list. Leaving the box is what asks the question.
    endpoint->setFocus(Qt::TabFocusReason);
    QVERIFY(endpoint->hasFocus());
    endpoint->setEditText(after);
    child<QWidget>(QStringLiteral("lsbMenu"))->setFocus(Qt::TabFocusReason);

    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 10000);
    QVERIFY2(answers.missed().isEmpty(), qPrintable(answers.missed().join(u',')));
    QVERIFY(!settleAndSeeModal()); // asked at most once
    // Exactly one question when one was expected, otherwise none.
    QCOMPARE(asked.size(), answer ? 1 : 0);
    if (answer)
        QCOMPARE(asked.at(0),
                 QStringLiteral("エンドポイントが変わりました。\nAPI Keyを削除しますか？"));
    // Only Yes removed the key; the button caption follows the key.
    QCOMPARE(storedKey(role), keyAfter);
    QCOMPARE(child<QPushButton>(QStringLiteral("btn%1ApiKey").arg(role))->text(),
             keyAfter.isEmpty() ? kNotSet : kSet);
}

// A key stored under a master key that cannot be used now is still stored: its button says it
// cannot be read, and why, and the endpoint question cannot clear it but says why.
void TestSettingsDialog::unreadableKeyStaysSet() {
    storeKey(QStringLiteral("Ocr"), QStringLiteral("k"));
    // The raw protected text, so it can be checked later to be unchanged byte for byte.
    const auto stored = m_profile->rawValue(QStringLiteral("OcrApiKey"));
    const QByteArray keyPath = QFile::encodeName(TDPAPI::MasterKeyPath());
    // Giving the master key file mode 0644 makes its key unusable. The tooltip then names the file
    // and calls it too open.
    QCOMPARE(::chmod(keyPath.constData(), 0644), 0);
    auto *endpoint = child<QComboBox>(QStringLiteral("cmbOcrEndpoint"));
    endpoint->setEditText(QStringLiteral("http://a/v1"));
    showActive();
    auto *button = child<QPushButton>(QStringLiteral("btnOcrApiKey"));
    // The tooltip that a settable key button shows when nothing is wrong.
    const QString hint = QStringLiteral("API Keyを設定する場合にクリックしてください");
    QCOMPARE(button->text(), kUnreadable);
    QVERIFY2(button->toolTip().contains(TDPAPI::MasterKeyPath()) &&
                 button->toolTip().contains(QStringLiteral("too open")),
             qPrintable(button->toolTip()));
    // A role with no stored key is not affected by the unusable master key.
    QCOMPARE(child<QPushButton>(QStringLiteral("btnTranslateApiKey"))->text(), kNotSet);
    QCOMPARE(child<QPushButton>(QStringLiteral("btnTranslateApiKey"))->toolTip(), hint);

    QString shown;
    ModalAnswers answers;
    answers.then("QMessageBox", [&shown](QWidget *widget) {
        auto *box = static_cast<QMessageBox *>(widget);
        shown = box->text();
        box->accept();
    });
    endpoint->setFocus(Qt::TabFocusReason);
    // Changing the endpoint with a key stored raises the question. Here it cannot clear the key
    // and shows a box that names the master key file instead.
    endpoint->setEditText(QStringLiteral("http://b/v1"));
    child<QWidget>(QStringLiteral("lsbMenu"))->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 10000);
    QVERIFY2(shown.contains(TDPAPI::MasterKeyPath()), qPrintable(shown));
    // The stored key is left exactly as it was.
    QCOMPARE(m_profile->rawValue(QStringLiteral("OcrApiKey")), stored);

    // Mode 0600 makes the key readable again.
    QCOMPARE(::chmod(keyPath.constData(), 0600), 0);
    QCOMPARE(storedKey(QStringLiteral("Ocr")), QStringLiteral("k"));
    // Hiding and showing again makes the button read the key's state anew.
    m_dialog->hide();
    showActive();
    QCOMPARE(button->text(), kSet);
    QCOMPARE(button->toolTip(), hint);
}

void TestSettingsDialog::languageAndStyleLists() {
    QTemporaryDir folder;
    // Three language files. The expected list below runs en, ja, pt-BR and shows each entry as its
    // name followed by its code in brackets.
    for (const char *name : {"ja_Japanese.txt", "en_English.txt", "pt-BR_Brazil_Portuguese.txt"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("SettingsDialog.Title=x\n");
    }
    TLanguage language(folder.path());
    auto *languages = child<QComboBox>(QStringLiteral("cmbLanguage"));
    m_dialog->SetLanguageList(language);
    QCOMPARE(itemsOf(languages),
             QStringList({"English [en]", "Japanese [ja]", "Brazil_Portuguese [pt-BR]"}));
    QCOMPARE(languages->currentIndex(), -1); // nothing loaded, nothing selected
    language.Load(QStringLiteral("pt-BR"));
    // Rebuilding the list after Load() selects the loaded language, and it does not add
    // duplicates.
    m_dialog->SetLanguageList(language);
    QCOMPARE(languages->count(), 3);
    QCOMPARE(languages->currentIndex(), 2);

    auto *styles = child<QComboBox>(QStringLiteral("cmbStyle"));
    // Two styles, and the first is selected when none has been set.
    QCOMPARE(itemsOf(styles), QStringList({"Windows11 Modern Dark", "Windows11 Modern Light"}));
    QCOMPARE(styles->currentIndex(), 0);
    m_dialog->SetStyle(QStringLiteral("Windows11 Modern Light"));
    QCOMPARE(styles->currentIndex(), 1);
    // Matching is exact. A different case, another name or an empty text leaves the selection on
    // Light.
    for (const char *unknown : {"windows11 modern dark", "Windows", ""}) {
        m_dialog->SetStyle(QLatin1String(unknown));
        QCOMPARE(styles->currentIndex(), 1);
    }
}

void TestSettingsDialog::captionsKeepTheSelectedPage() {
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("en_English.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A language with only four keys, so the keys it lacks show their built-in texts.
    file.write("SettingsDialog.Title=Quillmere Settings\n"
               "SettingsDialog.Menu.UI=Interface\n"
               "SettingsDialog.Label.Style=Style\n"
               "SettingsDialog.Button.GetModels=Get models\n");
    file.close();
    TLanguage language(folder.path());
    language.Load(QStringLiteral("en"));
    auto *menu = child<QListWidget>(QStringLiteral("lsbMenu"));
    auto *pages = child<QTabWidget>(QStringLiteral("pgcSettings"));
    // Five menu entries. Row 3 is the interface page.
    QCOMPARE(menu->count(), 5);
    QCOMPARE(menu->currentRow(), 0); // the first page at the very first opening
    menu->setCurrentRow(3);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("tbsUi"));

    // Every control the catalogue names is on the form.
    QCOMPARE(ApplyWindowCaptions(m_dialog.get(), u"SettingsDialog", TLanguage()), QStringList());
    // Applying the captions must keep the page chosen before.
    m_dialog->SetCaptions(language);

    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Quillmere Settings"));
    QCOMPARE(menu->item(3)->text(), QStringLiteral("Interface"));
    QCOMPARE(menu->item(1)->text(), QStringLiteral("翻訳")); // fixed default of a missing key
    QCOMPARE(pages->tabText(3), QStringLiteral("Interface"));
    // The tab bar stays hidden; the menu list alone switches pages.
    QVERIFY(!pages->tabBar()->isVisibleTo(m_dialog.get()));
    QCOMPARE(menu->currentRow(), 3);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("tbsUi"));
    QCOMPARE(child<QLabel>(QStringLiteral("lblStyle"))->text(), QStringLiteral("Style"));
    // The language key is missing from the file, so the label keeps its built-in text.
    QCOMPARE(child<QLabel>(QStringLiteral("lblLanguage"))->text(), QStringLiteral("言語"));
    // All three model buttons take the language's resting caption.
    for (const char *button : {"btnOcrModels", "btnTranslateModels", "btnBlockModels"})
        QCOMPARE(child<QPushButton>(QLatin1String(button))->text(), QStringLiteral("Get models"));
}

// Rows of settings.db as the three settings' raw texts; a null text is no row.
using WatchRows = QStringList;

// A null text becomes nullopt, meaning no row. An empty text that is not null would be a row with
// empty text.
QList<std::optional<QString>> asRows(const WatchRows &texts) {
    QList<std::optional<QString>> rows;
    for (const QString &text : texts)
        rows << (text.isNull() ? std::nullopt : std::optional<QString>(text));
    return rows;
}

// Each row: the texts in the store, what the boxes show at opening, what is typed, OK or Cancel,
// and the rows afterwards.
void TestSettingsDialog::watchSettingsLoadAtOpeningAndStoreOnOk_data() {
    QTest::addColumn<WatchRows>("stored");
    QTest::addColumn<QList<double>>("shown"); // ms, %, a minute
    QTest::addColumn<QStringList>("typed");   // into each box; empty leaves it
    QTest::addColumn<bool>("ok");
    QTest::addColumn<WatchRows>("after");

    // No row for any of the three keys.
    const WatchRows none{QString(), QString(), QString()};
    const WatchRows own{"1250", "37", "45"};
    // The defaults are 400 ms, 0.2 percent and 20 a minute. OK stores them as 400, 20 hundredths
    // and 20, even though nothing was typed.
    QTest::newRow("fresh database, OK stores the defaults")
        << none << QList<double>{400, 0.2, 20} << QStringList{"", "", ""} << true
        << WatchRows{"400", "20", "20"};
    QTest::newRow("fresh database, Cancel writes no row")
        << none << QList<double>{400, 0.2, 20} << QStringList{"700", "3", "9"} << false << none;
    // A typed 0.29 percent is stored as 29 hundredths.
    QTest::newRow("OK stores what was typed")
        << own << QList<double>{1250, 0.37, 45} << QStringList{"3000", "0.29", "120"} << true
        << WatchRows{"3000", "29", "120"};
    QTest::newRow("Cancel keeps the stored values")
        << own << QList<double>{1250, 0.37, 45} << QStringList{"3000", "0.29", "120"} << false
        << own;
    QTest::newRow("a hundred percent is every hundredth")
        << own << QList<double>{1250, 0.37, 45} << QStringList{"", "100", ""} << true
        << WatchRows{"1250", "10000", "45"};
    // A typed 1 ms settle time comes up to the box's lowest value, 50, and a typed rate of 0 comes
    // up to 1.
    QTest::newRow("typed below a minimum comes up to it")
        << own << QList<double>{1250, 0.37, 45} << QStringList{"1", "0", "0"} << true
        << WatchRows{"50", "0", "1"};
    // Out-of-range rows show the nearest end of each box: 5 shows 50, -3 shows 0 and 100000 shows
    // 600. Cancel leaves the rows as they were.
    QTest::newRow("hand-edited rows show the nearest end, Cancel keeps them")
        << WatchRows{"5", "-3", "100000"} << QList<double>{50, 0, 600} << QStringList{"", "", ""}
        << false << WatchRows{"5", "-3", "100000"};
    // OK stores the values as shown: 99999 is stored as 10000, 10001 hundredths as 10000, and 0 as
    // 1.
    QTest::newRow("hand-edited rows, OK stores what was shown")
        << WatchRows{"99999", "10001", "0"} << QList<double>{10000, 100, 1}
        << QStringList{"", "", ""} << true << WatchRows{"10000", "10000", "1"};
    // Rows that do not read as numbers in the stored form, such as a comma decimal or an exponent,
    // show the defaults.
    QTest::newRow("unreadable rows show the defaults")
        << WatchRows{"soon", "0,5", "1e3"} << QList<double>{400, 0.2, 20} << QStringList{"", "", ""}
        << false << WatchRows{"soon", "0,5", "1e3"};
}

void TestSettingsDialog::watchSettingsLoadAtOpeningAndStoreOnOk() {
    QFETCH(WatchRows, stored);
    QFETCH(QList<double>, shown);
    QFETCH(QStringList, typed);
    QFETCH(bool, ok);
    QFETCH(WatchRows, after);
    // Only non-null texts are written; a null one leaves that key with no row.
    for (qsizetype i = 0; i < kWatchKeys.size(); ++i) {
        if (!stored.at(i).isNull())
            TSettings::WriteValue(kWatchKeys.at(i), stored.at(i));
    }
    // Left from an earlier showing: each opening reads the store again.
    m_dialog->speWatchSettle()->setValue(9950);
    m_dialog->speWatchThreshold()->setValue(42.5);
    m_dialog->speWatchLimit()->setValue(599);

    QList<double> seen;
    ModalAnswers answers;
    // Runs once the dialog is open inside exec(). It reads the boxes, types into them, then
    // presses OK or Cancel, which ends exec().
    answers.then("TfrmSettingsDialog", [&](QWidget *) {
        seen = watchShown();
        const QList<QAbstractSpinBox *> boxes = watchBoxes();
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            if (typed.at(i).isEmpty())
                continue;
            // Typed and left as text: OK is pressed with the focus still in the box.
            QString text = typed.at(i);
            // The data uses '.' as the decimal point, and the box's locale may use another.
            text.replace(u'.', boxes.at(i)->locale().decimalPoint());
            // Selecting everything first makes the typed text replace the shown one.
            boxes.at(i)->selectAll();
            QTest::keyClicks(boxes.at(i), text);
        }
        child<QPushButton>(ok ? QStringLiteral("btnOk") : QStringLiteral("btnCancel"))->click();
    });
    // exec() opens the dialog modally. Opening reads the store, so the values left in the boxes
    // above are replaced.
    const int result = m_dialog->exec();
    QVERIFY2(answers.missed().isEmpty(), qPrintable(answers.missed().join(u',')));
    QCOMPARE(result, ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(seen, shown);
    // The rows after closing match the expected texts, and nullopt stands for no row.
    QCOMPARE(watchRows(), asRows(after));
}

// A value the dialog offers is one reading gives back, and every value reading gives is offered.
void TestSettingsDialog::watchBoxesSpanTheSettingsRanges() {
    // Each box's range must equal the setting's range, so any value offered reads back unchanged.
    QSpinBox *settle = m_dialog->speWatchSettle();
    QDoubleSpinBox *threshold = m_dialog->speWatchThreshold();
    QSpinBox *limit = m_dialog->speWatchLimit();
    QCOMPARE(settle->minimum(), setting_kind::WatchSettle::Lowest);
    QCOMPARE(settle->maximum(), setting_kind::WatchSettle::Highest);
    // The box works in percent and the setting in hundredths. Scaling by 100 and rounding avoids
    // float error, such as 0.29*100 not being exactly 29.
    QCOMPARE(qRound(threshold->minimum() * 100), setting_kind::WatchThreshold::Lowest);
    QCOMPARE(qRound(threshold->maximum() * 100), setting_kind::WatchThreshold::Highest);
    QCOMPARE(threshold->decimals(), 2); // one step of the stored hundredths
    QCOMPARE(limit->minimum(), setting_kind::WatchRate::Lowest);
    QCOMPARE(limit->maximum(), setting_kind::WatchRate::Highest);
}

// The store refuses one of the three: the error is shown and the dialog stays open with what
// was entered, so Cancel or another OK is still the user's choice.
void TestSettingsDialog::watchSettingsStoreErrorKeepsTheDialogOpen() {
    {
        // A separate connection adds a trigger that aborts any insert of the rate key, so storing
        // fails for that one of the three. The block closes the connection before the dialog
        // stores anything.
        SqliteConnection peer;
        peer.open(m_profile->databasePath());
        peer.execute(QStringLiteral(
            "CREATE TRIGGER refuse_rate BEFORE INSERT ON settings "
            "WHEN NEW.key = 'WatchRequestsPerMinute' BEGIN SELECT RAISE(ABORT, 'rate refused'); "
            "END;"));
    }
    QStringList errors;
    bool openAfterError = false;
    ModalAnswers answers;
    answers.then("TfrmSettingsDialog", [&](QWidget *) {
        // A changed value, so the test can check it is still shown after the error.
        m_dialog->speWatchLimit()->setValue(77);
        child<QPushButton>(QStringLiteral("btnOk"))->click(); // returns once the error is read
        // The dialog is still open once the error has been answered.
        openAfterError = m_dialog->isVisible();
        // Cancel now ends exec() with Rejected.
        child<QPushButton>(QStringLiteral("btnCancel"))->click();
    });
    // Answers the error box raised during the OK click.
    answers.then("QMessageBox", [&](QWidget *widget) {
        auto *box = static_cast<QMessageBox *>(widget);
        errors << box->text();
        box->accept();
    });
    const int result = m_dialog->exec();
    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 10000);
    QVERIFY2(answers.missed().isEmpty(), qPrintable(answers.missed().join(u',')));
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(openAfterError);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.at(0).contains(QStringLiteral("rate refused")), qPrintable(errors.at(0)));
    QCOMPARE(m_dialog->speWatchLimit()->value(), 77);
    // The trigger kept the rate row out of the store.
    QCOMPARE(m_profile->rawValue(QStringLiteral("WatchRequestsPerMinute")), std::nullopt);
}

// The "…" button names a CA file through a file box that opens where the named one lies;
// cancelling it keeps the name.
void TestSettingsDialog::caFileChosenInAFileBox() {
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("first.pem"));
    const QString second = folder.filePath(QStringLiteral("second.crt"));
    // Both files are created empty; only their names and location matter.
    for (const QString &path : {first, second}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    auto *edit = m_dialog->edtBlockCaFile();
    // The named file's folder is where the file box must open.
    edit->setText(first);
    m_dialog->show();

    QString title, directory;
    QStringList filters;
    ModalAnswers answers;
    answers.then("QFileDialog", [&](QWidget *widget) {
        auto *box = static_cast<QFileDialog *>(widget);
        title = box->windowTitle();
        filters = box->nameFilters();
        directory = box->directory().absolutePath();
        // A name box with the focus is left as typed: chosen as with the mouse instead.
        box->focusWidget()->clearFocus();
        // The other file is chosen, so the edit must change to it.
        box->selectFile(second);
        static_cast<QDialog *>(box)->accept();
    });
    child<QToolButton>(QStringLiteral("btnBlockCaFile"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 10000);
    QVERIFY2(answers.missed().isEmpty(), qPrintable(answers.missed().join(u',')));
    QCOMPARE(title, QStringLiteral("CA証明書ファイルの選択"));
    QCOMPARE(filters, QStringList({"証明書 (*.pem *.crt *.cer)", "すべてのファイル (*)"}));
    // The file box opened in the named file's folder.
    QCOMPARE(directory, QFileInfo(folder.path()).absoluteFilePath());
    QCOMPARE(edit->text(), second);
    // Only the block row's CA name changed.
    QCOMPARE(m_dialog->edtOcrCaFile()->text(), QString()); // only its own row

    // A second file box, this time cancelled.
    ModalAnswers cancelled;
    cancelled.then("QFileDialog",
                   [](QWidget *widget) { static_cast<QDialog *>(widget)->reject(); });
    child<QToolButton>(QStringLiteral("btnBlockCaFile"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(cancelled.done(), 10000);
    // Cancelling keeps the name chosen before.
    QCOMPARE(edit->text(), second);
}

void TestSettingsDialog::caFilesCheckedOnOk_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("sameAsOcr");
    // In a fresh folder: "pem" exists there, "certs" is a folder, "fifo" a FIFO, "large" a file
    // larger than any CA file.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("readable file") << "Ocr" << false << "pem" << true;
    QTest::newRow("none named") << "Block" << false << "" << true;
    QTest::newRow("missing file") << "Ocr" << false << "missing.pem" << false;
    QTest::newRow("a folder") << "Block" << false << "certs" << false;
    QTest::newRow("a FIFO") << "Translate" << false << "fifo" << false;
    QTest::newRow("a file larger than any CA file") << "Ocr" << false << "large" << false;
    QTest::newRow("missing file of a row of its own")
        << "Translate" << false << "missing.pem" << false;
    // A row that follows recognition does not use its own CA file, so a missing one there is no
    // error and OK closes the dialog.
    QTest::newRow("missing file of a row that follows recognition")
        << "Translate" << true << "missing.pem" << true;
}

// A CA file in use that cannot be read is told at OK: the dialog stays open with the name
// selected, and nothing of this showing is stored until it is put right or cancelled.
void TestSettingsDialog::caFilesCheckedOnOk() {
    QFETCH(QString, role);
    QFETCH(bool, sameAsOcr);
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QTemporaryDir folder;
    {
        QFile pem(folder.filePath(QStringLiteral("pem")));
        QVERIFY(pem.open(QIODevice::WriteOnly));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("certs")));
        QCOMPARE(
            ::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("fifo"))).constData(), 0600),
            0);
        QFile large(folder.filePath(QStringLiteral("large")));
        QVERIFY(large.open(QIODevice::WriteOnly));
        // One byte over TChatClient::kCaFileLimit, so the file is too large.
        QVERIFY(large.resize(TChatClient::kCaFileLimit + 1));
    }
    // An empty name stands for no CA file at all.
    const QString path = name.isEmpty() ? QString() : folder.filePath(name);
    if (role != QLatin1String("Ocr"))
        child<QCheckBox>(QStringLiteral("ckb%1").arg(role))->setChecked(sameAsOcr);
    auto *edit = child<QLineEdit>(QStringLiteral("edt%1CaFile").arg(role));
    edit->setText(path);
    // Starts on the interface page, so the test can see the dialog switch back to the page that
    // holds the name.
    child<QListWidget>(QStringLiteral("lsbMenu"))->setCurrentRow(3);

    QStringList errors;
    bool openAfterOk = false;
    bool editFocused = false;
    int page = -1;
    ModalAnswers answers;
    // Presses OK once. If the dialog stays open, it records where the focus and the selection
    // went, then cancels.
    answers.then("TfrmSettingsDialog", [&](QWidget *) {
        child<QPushButton>(QStringLiteral("btnOk"))->click(); // returns once the error is read
        openAfterOk = m_dialog->isVisible();
        if (!openAfterOk)
            return;
        // The CA name edit has the focus and its whole text selected.
        editFocused = m_dialog->focusWidget() == edit && edit->selectedText() == path;
        page = child<QListWidget>(QStringLiteral("lsbMenu"))->currentRow();
        child<QPushButton>(QStringLiteral("btnCancel"))->click();
    });
    // An error box is expected only for the rows that OK does not close.
    if (!accepted) {
        answers.then("QMessageBox", [&](QWidget *widget) {
            errors << static_cast<QMessageBox *>(widget)->text();
            static_cast<QMessageBox *>(widget)->accept();
        });
    }
    const int result = m_dialog->exec();
    QTRY_VERIFY_WITH_TIMEOUT(answers.done(), 10000);
    QVERIFY2(answers.missed().isEmpty(), qPrintable(answers.missed().join(u',')));
    // A refused OK ends in Cancel, so the result is Rejected.
    QCOMPARE(result, accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(openAfterOk, !accepted);
    if (!accepted) {
        // One message, naming the path as it was entered.
        QCOMPARE(errors,
                 QStringList({QStringLiteral("CA証明書ファイルを読み込めません。[%1]").arg(path)}));
        QVERIFY(editFocused);
        QCOMPARE(page, 0); // the AI page, where the name is
    }
    // Watching's settings are stored only by an OK that closes the dialog.
    QCOMPARE(m_profile->rawValue(QStringLiteral("WatchSettleTime")).has_value(), accepted);
    // The entered name is never rewritten, whether OK closed the dialog or not.
    QCOMPARE(edit->text(), path); // as entered
}

// Two rows list with their own CA file; translation lists with none of its own.
void TestSettingsDialog::listingTrustsTheRowsCaFile_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("withCa");
    QTest::newRow("recognition, its CA file") << "Ocr" << true;
    QTest::newRow("block detection, its CA file") << "Block" << true;
    QTest::newRow("translation, no CA file") << "Translate" << false;
}

// "Get models" over HTTPS to a server whose authority only the row's CA file names.
void TestSettingsDialog::listingTrustsTheRowsCaFile() {
    QFETCH(QString, role);
    QFETCH(bool, withCa);
    // An HTTPS server whose certificate comes from the test PKI's authority.
    FakeOpenAiServer::Options options;
    options.tls = true;
    FakeOpenAiServer server(options);
    // The model listing the server answers with.
    server.setStandingAnswer(Response::json(200, modelList({"secure"})));
    QTemporaryDir folder;
    const QString caFile = folder.filePath(QStringLiteral("ca.pem"));
    {
        QFile file(caFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The test PKI's CA certificate in PEM form.
        file.write(TestPki::shared().caPem);
    }
    if (role != QLatin1String("Ocr"))
        child<QCheckBox>(QStringLiteral("ckb%1").arg(role))->setChecked(false);
    child<QComboBox>(QStringLiteral("cmb%1Endpoint").arg(role))->setEditText(server.baseUrl());
    // The other rows' files do not count.
    for (const QString &other :
         {QStringLiteral("Ocr"), QStringLiteral("Translate"), QStringLiteral("Block")})
        child<QLineEdit>(QStringLiteral("edt%1CaFile").arg(other))
            ->setText(other == role && !withCa ? QString() : caFile);
    if (!withCa)
        child<QLineEdit>(QStringLiteral("edt%1CaFile").arg(role))->clear();
    m_dialog->show();
    MessageBoxSpy boxes;

    QVERIFY(listModels(child<QPushButton>(QStringLiteral("btn%1Models").arg(role))));
    // Nothing is left to show after the listing.
    QVERIFY(!settleAndSeeModal());
    auto *models = child<QComboBox>(QStringLiteral("cmb%1Models").arg(role));
    if (withCa) {
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(itemsOf(models), QStringList({"secure"}));
    } else {
        // With no CA file for the row, one error box comes up and the list stays empty.
        QCOMPARE(boxes.texts.size(), 1); // the certificate is not trusted
        QCOMPARE(itemsOf(models), QStringList());
    }
}

// A full application object, because the dialog and its message and file boxes are widgets.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"
