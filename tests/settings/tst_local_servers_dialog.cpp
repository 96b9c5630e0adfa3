// The settings dialog offering the model servers of this computer: fake servers on the usual
// ports of local model servers (this test holds those ports; it skips when something else does),
// what the endpoint lists show, and searches that the dialog leaves before they end.
#include "ai/local_server_finder.h"
#include "fake_openai_server.h"
#include "i18n/language.h"
#include "settings/app_settings.h"
#include "test_profile.h"
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

using Response = FakeOpenAiServer::Response;

namespace {

const QString kLocalPreset = QStringLiteral("http://localhost:1234/v1");
const QString kCloudPreset =
    QStringLiteral("https://generativelanguage.googleapis.com/v1beta/openai");
const QByteArray kModelList = R"({"object":"list","data":[{"id":"vision","object":"model"}]})";

Response modelList() {
    return Response::json(200, kModelList);
}

Response notFound() {
    return Response::json(404, R"({"error":"Unexpected endpoint or method."})");
}

QStringList itemsOf(const QComboBox *box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The items marked as found on this computer.
QStringList foundOf(const QComboBox *box) {
    QStringList found;
    for (int i = 0; i < box->count(); ++i) {
        if (TfrmSettingsDialog::IsFoundServer(box, i))
            found << box->itemText(i);
    }
    return found;
}

// Lets every call queued so far run.
void settle() {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
}

} // namespace

class TestLocalServersDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listsOfferExactlyTheServersThatListModels();
    void eachShowingLooksAgain();
    void nothingListeningAddsNothing();
    void searchLeftByTheDialogChangesNothing_data();
    void searchLeftByTheDialogChangesNothing();
    void interfaceRunsWhileAPortIsSilent();

private:
    // Holds every usual port with a server answering 404 (no model server); false when one of
    // them is in use by something else.
    bool holdUsualPorts();
    FakeOpenAiServer &at(quint16 port) { return *m_servers.at(port); }
    QList<QComboBox *> endpoints() const {
        return {m_dialog->cmbOcrEndpoint(), m_dialog->cmbTranslateEndpoint(),
                m_dialog->cmbBlockEndpoint()};
    }

    std::unique_ptr<TestProfile> m_profile;
    std::map<quint16, std::unique_ptr<FakeOpenAiServer>> m_servers;
    TLanguage m_language;
    std::unique_ptr<TfrmSettingsDialog> m_dialog;
    QString m_takenPort;
};

void TestLocalServersDialog::init() {
    m_profile = std::make_unique<TestProfile>();
    m_profile->openStore();
    m_dialog = std::make_unique<TfrmSettingsDialog>(m_language);
}

void TestLocalServersDialog::cleanup() {
    m_dialog.reset();
    m_servers.clear();
    m_profile.reset();
}

bool TestLocalServersDialog::holdUsualPorts() {
    for (const quint16 port : TLocalServerFinder::UsualPorts()) {
        try {
            FakeOpenAiServer::Options options;
            options.port = port;
            m_servers[port] = std::make_unique<FakeOpenAiServer>(options);
        } catch (const FakeOpenAiServer::PortTaken &) {
            m_takenPort = QString::number(port);
            return false;
        }
        m_servers[port]->setStandingAnswer(notFound());
    }
    return true;
}

// Two model servers among a silent port and three that answer something else: each list offers
// exactly those two after its presets, marked, and nothing the user typed or chose changes.
void TestLocalServersDialog::listsOfferExactlyTheServersThatListModels() {
    if (!holdUsualPorts())
        QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(m_takenPort)));
    at(1234).setStandingAnswer(Response::silence());
    at(11434).setStandingAnswer(modelList());
    at(8080).setStandingAnswer(Response::json(200, R"({"object":"list","data":[]})"));
    at(1337).setStandingAnswer(
        Response::text(200, "<!DOCTYPE html><html><body>Sign in</body></html>"));
    at(5000).setStandingAnswer(Response::json(200, R"({"models":[{"name":"llava"}]})"));

    m_dialog->ckbTranslate()->setChecked(false);
    m_dialog->cmbOcrEndpoint()->setEditText(QStringLiteral("http://my-server:9000/v1"));
    m_dialog->cmbTranslateEndpoint()->setCurrentIndex(1);
    m_dialog->cmbBlockEndpoint()->setEditText(QString());
    QSignalSpy listed(m_dialog.get(), &TfrmSettingsDialog::localServersListed);
    std::vector<std::unique_ptr<QSignalSpy>> edits;
    for (QComboBox *endpoint : endpoints())
        edits.push_back(std::make_unique<QSignalSpy>(endpoint, &QComboBox::editTextChanged));

    m_dialog->show();
    QVERIFY(listed.wait(10000));

    const QString ollama = QStringLiteral("http://127.0.0.1:11434/v1");
    const QString llamaCpp = QStringLiteral("http://127.0.0.1:8080/v1");
    QCOMPARE(listed.at(0).at(0).toStringList(), QStringList({ollama, llamaCpp}));
    for (QComboBox *endpoint : endpoints()) {
        QCOMPARE(itemsOf(endpoint), QStringList({kLocalPreset, kCloudPreset, ollama, llamaCpp}));
        QCOMPARE(foundOf(endpoint), QStringList({ollama, llamaCpp}));
        QCOMPARE(endpoint->itemData(2, Qt::ToolTipRole).toString(),
                 QStringLiteral("このコンピューターで動いているOpenAI互換のサーバーです"));
        QCOMPARE(endpoint->itemData(0, Qt::ToolTipRole).toString(), QString());
    }
    QCOMPARE(m_dialog->cmbOcrEndpoint()->currentText(), QStringLiteral("http://my-server:9000/v1"));
    QCOMPARE(m_dialog->cmbTranslateEndpoint()->currentText(), kCloudPreset);
    QCOMPARE(m_dialog->cmbBlockEndpoint()->currentText(), QString());
    for (const auto &spy : edits)
        QCOMPARE(spy->count(), 0);
    // The silent port was dropped rather than waited out.
    QVERIFY(at(1234).waitForAbandoned(1));
    for (const quint16 port : TLocalServerFinder::UsualPorts()) {
        for (const FakeOpenAiServer::Request &request : at(port).requests())
            QVERIFY(!request.hasHeader("Authorization"));
    }

    // Chosen from the list, a found server is its plain URL.
    m_dialog->cmbOcrEndpoint()->setCurrentIndex(3);
    QCOMPARE(m_dialog->cmbOcrEndpoint()->currentText(), llamaCpp);
}

// Servers come and go: a server found on the preset's port marks the preset instead of
// repeating it, and one that has gone is no longer offered, while the box keeps what was chosen.
void TestLocalServersDialog::eachShowingLooksAgain() {
    if (!holdUsualPorts())
        QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(m_takenPort)));
    at(1234).setStandingAnswer(modelList());
    at(8000).setStandingAnswer(modelList());
    QSignalSpy listed(m_dialog.get(), &TfrmSettingsDialog::localServersListed);
    const QString lmStudio = QStringLiteral("http://127.0.0.1:1234/v1");
    const QString vllm = QStringLiteral("http://127.0.0.1:8000/v1");
    const QString jan = QStringLiteral("http://127.0.0.1:1337/v1");
    QComboBox *ocr = m_dialog->cmbOcrEndpoint();

    m_dialog->show();
    QVERIFY(listed.wait(10000));
    QCOMPARE(listed.takeFirst().at(0).toStringList(), QStringList({lmStudio, vllm}));
    QCOMPARE(itemsOf(ocr), QStringList({kLocalPreset, kCloudPreset, vllm}));
    QCOMPARE(foundOf(ocr), QStringList({kLocalPreset, vllm}));
    ocr->setCurrentIndex(2);
    m_dialog->reject();

    at(1234).setStandingAnswer(notFound());
    at(8000).setStandingAnswer(notFound());
    at(1337).setStandingAnswer(modelList());
    m_dialog->show();
    QVERIFY(listed.wait(10000));
    QCOMPARE(listed.takeFirst().at(0).toStringList(), QStringList({jan}));
    for (QComboBox *endpoint : endpoints()) {
        QCOMPARE(itemsOf(endpoint), QStringList({kLocalPreset, kCloudPreset, jan}));
        QCOMPARE(foundOf(endpoint), QStringList({jan}));
    }
    QCOMPARE(ocr->currentText(), vllm);
}

void TestLocalServersDialog::nothingListeningAddsNothing() {
    // Free now, and left free: nothing answers on any of them.
    if (!holdUsualPorts())
        QSKIP(qPrintable(QStringLiteral("port %1 is in use on this machine").arg(m_takenPort)));
    m_servers.clear();
    QSignalSpy listed(m_dialog.get(), &TfrmSettingsDialog::localServersListed);

    m_dialog->show();
    QVERIFY(listed.wait(10000));
    QCOMPARE(listed.at(0).at(0).toStringList(), QStringList());
    for (QComboBox *endpoint : endpoints()) {
        QCOMPARE(itemsOf(endpoint), QStringList({kLocalPreset, kCloudPreset}));
        QCOMPARE(foundOf(endpoint), QStringList());
    }
}

void TestLocalServersDialog::searchLeftByTheDialogChangesNothing_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("answer already waiting") << true;
    QTest::newRow("server still answering") << false;
}

// The dialog is hidden before the search's answer is used: nothing changes, and the next
// showing's own search fills the lists.
void TestLocalServersDialog::searchLeftByTheDialogChangesNothing() {
    QFETCH(bool, answered);
    FakeOpenAiServer server;
    // Later than the search waits: it ends by the stop, or by giving the port up.
    server.enqueue(answered ? modelList() : modelList().delayed(60000));
    m_dialog->SetLocalServerPorts({server.port()});
    QSignalSpy listed(m_dialog.get(), &TfrmSettingsDialog::localServersListed);

    m_dialog->show();
    // No events meanwhile: the worker's answer, if any, waits in the queue.
    QVERIFY(server.waitForRequests(1));
    if (answered)
        QThread::msleep(200);
    m_dialog->reject();
    if (!answered)
        QVERIFY(server.waitForAbandoned(1));
    settle();
    QTest::qWait(50);
    QCOMPARE(listed.count(), 0);
    for (QComboBox *endpoint : endpoints())
        QCOMPARE(itemsOf(endpoint), QStringList({kLocalPreset, kCloudPreset}));

    server.enqueue(modelList());
    m_dialog->show();
    QVERIFY(listed.wait(10000));
    for (QComboBox *endpoint : endpoints())
        QCOMPARE(foundOf(endpoint), QStringList({server.baseUrl()}));
}

// A silent port holds up neither the interface nor the closing of the dialog.
void TestLocalServersDialog::interfaceRunsWhileAPortIsSilent() {
    FakeOpenAiServer silent;
    silent.setStandingAnswer(Response::silence());
    m_dialog->SetLocalServerPorts({silent.port()});
    QSignalSpy listed(m_dialog.get(), &TfrmSettingsDialog::localServersListed);
    int firedWhileWaiting = 0;
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, [&] {
        if (!silent.requests().isEmpty() && silent.abandonedResponses() == 0)
            ++firedWhileWaiting;
    });
    ticker.start();

    m_dialog->show();
    QVERIFY(m_dialog->isVisible());
    QVERIFY(silent.waitForRequestsRunningEvents(1));
    QTRY_VERIFY_WITH_TIMEOUT(firedWhileWaiting > 0 || silent.abandonedResponses() > 0, 10000);
    // Mostly still searching here; on a very busy machine the port may already be given up.
    const int listedBefore = int(listed.count());
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(silent.waitForAbandoned(1));
    settle();
    QTest::qWait(50);
    QCOMPARE(int(listed.count()), listedBefore);
}

QTEST_MAIN(TestLocalServersDialog)
#include "tst_local_servers_dialog.moc"
