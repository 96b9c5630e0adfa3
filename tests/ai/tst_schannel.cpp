// HTTPS through Windows' own TLS (Schannel) under the CA-file setting, against a model server
// on the build machine whose certificate a test authority signed.
#include "ai/ai_api.h"
#include "ai/api_error.h"
#include "ai/chat_chunk.h"
#include "ai/chat_client.h"

#include <QFile>
#include <QtTest>

namespace {

// Files the fixture leaves in HTTPS_SERVER_DIR, a path fixed at build time.
QString serverFile(const char *name) {
    return QStringLiteral(HTTPS_SERVER_DIR "/") + QLatin1String(name);
}

QString baseUrl(const QString &host) {
    // The port comes from a file the fixture writes; an empty URL means no such file, which
    // initTestCase reports as a missing server.
    QFile port(serverFile("port"));
    if (!port.open(QIODevice::ReadOnly))
        return {};
    return QStringLiteral("https://%1:%2/v1").arg(host, QString::fromLatin1(port.readAll()));
}

} // namespace

class TestSchannel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!baseUrl(QStringLiteral("localhost")).isEmpty(),
                 "no HTTPS model server: the test fixture starts it");
    }

    void theEndpointsAuthorityIsTrusted_data() {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("the authority that signed the server") << serverFile("ca.pem") << true;
        QTest::newRow("another authority") << serverFile("other-ca.pem") << false;
    }
    // One CA file is checked through both the model list and a streamed chat. A trusted authority
    // gives results and no error; another gives empty results and an EApiError message.
    void theEndpointsAuthorityIsTrusted() {
        QFETCH(QString, caFile);
        QFETCH(bool, trusted);

        TAIAPI api;
        api.setBaseUrl(baseUrl(QStringLiteral("localhost")));
        api.setCaFile(caFile);
        QString error;
        QStringList models;
        try {
            models = api.GetModels();
        } catch (const EApiError &e) {
            error = e.message();
        }
        QCOMPARE(models, trusted ? QStringList{QStringLiteral("secure-model")} : QStringList());
        QCOMPARE(error.isEmpty(), trusted);

        TChatClient client;
        client.setBaseUrl(baseUrl(QStringLiteral("localhost")));
        client.setToken(QStringLiteral("key"));
        client.setCaFile(caFile);
        QString text;
        // The error text is reused, so the first call's message must not count for the stream.
        error.clear();
        try {
            const auto end = client.chatStream(
                [](QJsonObject &params) {
                    params.insert(QStringLiteral("model"), QStringLiteral("secure-model"));
                    params.insert(QStringLiteral("stream"), true);
                },
                [&](const std::optional<QJsonObject> &chunk, bool, bool &) {
                    if (chunk)
                        text += ChunkContent(*chunk);
                });
            QCOMPARE(end, TChatClient::StreamEnd::Done);
        } catch (const EApiError &e) {
            error = e.message();
        }
        QCOMPARE(text, trusted ? QStringLiteral("secure answer") : QString());
        // On failure the message is printed, to show why the handshake did or did not pass.
        QVERIFY2(error.isEmpty() == trusted, qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestSchannel)
#include "tst_schannel.moc"
