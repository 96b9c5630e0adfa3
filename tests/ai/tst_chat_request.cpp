// What goes on the wire for each kind of request: URL, headers and the exact body bytes.
#include "ai/api_error.h"
#include "ai/ascii_json_writer.h"
#include "ai/chat_client.h"
#include "ai/prompts.h"
#include "ai/request_builder.h"
#include "fake_openai_server.h"
#include "settings/app_settings.h"
#include "test_profile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Request = FakeOpenAiServer::Request;
using Response = FakeOpenAiServer::Response;

// Registers TOcrType with Qt's meta-type system, which QTest::addColumn and QFETCH need to store
// and read it in data rows.
Q_DECLARE_METATYPE(TOcrType)

namespace {

// Passed as the image argument; the expected bodies carry the same characters right after
// "data:image/png;base64,", so the builder is shown to insert the Base64 text unchanged.
constexpr auto kImage = "iVBORw0KGgoAAAANSUhEUg==";
// Supplied as the default instruction of every translation; rows with an empty instruction expect
// exactly this text as the system message.
constexpr auto kDefaultInstruction = "Translate into Japanese and display only the results.";

// The prompt folder of a program installation, with the four files given.
class PromptFolder {
public:
    // Builds a throwaway installation layout: a "prompts" subfolder inside a temporary directory
    // holding the four files, and a TPrompts pointed at the directory root. TPrompts is created
    // only after all four files are on disk, so anything it reads from the folder already exists.
    PromptFolder(const QByteArray &ocr, const QByteArray &block, const QByteArray &structure,
                 const QByteArray &translateBlock) {
        // Without this subfolder each open in write() fails and qFatal ends the whole test run.
        QDir(m_dir.path()).mkpath(QStringLiteral("prompts"));
        write("ocr.txt", ocr);
        write("block.txt", block);
        write("structure.json", structure);
        write("translate-block.txt", translateBlock);
        m_prompts = std::make_unique<TPrompts>(m_dir.path());
    }
    // The reference stays valid only while this PromptFolder lives; tests keep the folder in a
    // local that outlives the request they build.
    TPrompts &prompts() { return *m_prompts; }

private:
    // Any failure to open or a short write aborts the run with qFatal, so no test runs against a
    // partly written prompt set.
    void write(const char *name, const QByteArray &bytes) {
        QFile file(m_dir.filePath(QStringLiteral("prompts/") + QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write prompt file %s", name);
    }

    // Declared before m_prompts: it is created first, so the constructor body can use its path,
    // and destroyed last, so the files are removed only after TPrompts is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<TPrompts> m_prompts;
};

// The returned prvalue initialises the caller's variable directly under C++17's guaranteed copy
// elision, so the temporary directory is never copied or moved. The structure file lists "type"
// before "items" and the block-translation prompt ends in a space; both show up in the expected
// bodies.
PromptFolder standardPrompts() {
    return PromptFolder("Read the text.", "Find the blocks.",
                        R"({"type": "array", "items": {"type": "object"}})",
                        "Translate the labels. ");
}

// The cast to uchar matters where char is signed: bytes of 0x80 and above would otherwise be
// negative and pass the test. An empty array counts as ASCII.
bool isAscii(const QByteArray &bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

} // namespace

// QtTest calls each private slot as a test function, once per row added by the matching _data
// slot; initTestCase runs once before all of them, so the settings it writes hold for every test
// unless a test overwrites them.
class TestChatRequest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void recognitionRequest_data();
    void recognitionRequest();
    void translationRequest_data();
    void translationRequest();
    void emptyPromptSendsRoleOnly();
    void largeImageArrivesWhole();
    void baseUrlIsUsedAsConfigured();
    void badStructureFailsBeforeSending_data();
    void badStructureFailsBeforeSending();
    void missingTokenOrBaseUrl_data();
    void missingTokenOrBaseUrl();
    void asciiWriter_data();
    void asciiWriter();

private:
    // Sends one request built by the builder and returns what the server received.
    Request send(TChatClient &client, const TChatClient::RequestBuilder &builder);
    // Checks the method and headers common to every request and that the body is pure ASCII,
    // leaving path and body bytes to the caller.
    void checkHeaders(const Request &request, const QByteArray &authorization);

    // Opened in initTestCase before any TAppSettings setter runs.
    TestProfile m_profile;
    // One server serves all test functions, so its request list keeps growing; send() counts
    // requests before sending and waits for one more.
    FakeOpenAiServer m_server;
};

// Points the three endpoints at distinct paths on the same server, so the received path shows
// which settings a request used. The block key is empty; the data row that uses the block settings
// expects "Bearer xxx" as its Authorization header.
void TestChatRequest::initTestCase() {
    m_profile.openStore();
    TAppSettings::SetOcrEndpoint(m_server.baseUrl() + QStringLiteral("/ocr"));
    TAppSettings::SetOcrApiKey(QStringLiteral("sk-ocr"));
    TAppSettings::SetOcrModel(QStringLiteral("vision-ocr"));
    TAppSettings::SetBlockEndpoint(m_server.baseUrl() + QStringLiteral("/block"));
    TAppSettings::SetBlockApiKey(QString());
    TAppSettings::SetBlockModel(QStringLiteral("vision-block"));
    TAppSettings::SetTranslateEndpoint(m_server.baseUrl() + QStringLiteral("/translate"));
    TAppSettings::SetTranslateApiKey(QStringLiteral("sk-translate"));
    TAppSettings::SetTranslateModel(QStringLiteral("chat-translate"));
}

// Returns a default-constructed Request when the stream did not end in Done or the server saw no
// new request in time; its empty path and body then fail the caller's comparisons.
Request TestChatRequest::send(TChatClient &client, const TChatClient::RequestBuilder &builder) {
    const int before = int(m_server.requests().size());
    // Queues a short streamed answer so chatStream can reach Done; the callback ignores its
    // contents because only what was sent is under test.
    m_server.enqueue(Response::sse({QStringLiteral("ok")}));
    const auto end = client.chatStream(builder, [](const auto &, bool, bool &) {});
    if (end != TChatClient::StreamEnd::Done || !m_server.waitForRequests(before + 1))
        return {};
    // constLast is the request this call produced, since waitForRequests returned once the count
    // reached before + 1.
    return m_server.requests().constLast();
}

// Content-Length must equal the received body size, so the body went out whole with a declared
// length. No Expect header means the client does not ask for a 100 Continue answer before sending
// the body.
void TestChatRequest::checkHeaders(const Request &request, const QByteArray &authorization) {
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("Authorization"), authorization);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Accept-Charset"), QByteArray("utf-8"));
    QVERIFY(!request.hasHeader("Expect"));
    QCOMPARE(request.header("Content-Length").toLongLong(), request.body.size());
    QVERIFY(isAscii(request.body));
}

void TestChatRequest::recognitionRequest_data() {
    QTest::addColumn<TOcrType>("kind");
    QTest::addColumn<bool>("blockSameAsOcr");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("body");

    // In the expected bodies response_format comes ahead of messages, while keys inside each
    // nested object appear in sorted order, including the schema read from structure.json ("items"
    // before "type").
    const QByteArray format =
        R"("response_format":{"json_schema":{"name":"bounding_box","schema":{"items":{"type":"object"},"type":"array"}},"type":"json_schema"},)";
    // The user message has one image_url part and no text part.
    const QByteArray user =
        R"({"content":[{"image_url":{"url":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUg=="},"type":"image_url"}],"role":"user"})";

    // Plain recognition uses ocr.txt as the system text and sends no response_format.
    QTest::newRow("text recognition")
        << TOcrType::All << false << QByteArray("/v1/ocr/chat/completions")
        << QByteArray("Bearer sk-ocr")
        << QByteArray(R"({"messages":[{"content":"Read the text.","role":"system"},)" + user +
                      R"(],"model":"vision-ocr","stream":true})");
    // With blockSameAsOcr set, block detection takes the OCR path, key and model but still uses
    // block.txt and the schema.
    QTest::newRow("block detection on the recognition settings")
        << TOcrType::Block << true << QByteArray("/v1/ocr/chat/completions")
        << QByteArray("Bearer sk-ocr")
        << QByteArray("{" + format +
                      R"("messages":[{"content":"Find the blocks.","role":"system"},)" + user +
                      R"(],"model":"vision-ocr","stream":true})");
    // On its own settings block detection uses the /block path and vision-block; the empty block
    // key becomes "Bearer xxx".
    QTest::newRow("block detection on its own settings, no key")
        << TOcrType::Block << false << QByteArray("/v1/block/chat/completions")
        << QByteArray("Bearer xxx")
        << QByteArray("{" + format +
                      R"("messages":[{"content":"Find the blocks.","role":"system"},)" + user +
                      R"(],"model":"vision-block","stream":true})");
}

void TestChatRequest::recognitionRequest() {
    QFETCH(TOcrType, kind);
    QFETCH(bool, blockSameAsOcr);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, body);

    // Must be set before RecognitionEndpoint below, whose result depends on it.
    TAppSettings::SetBlockSameAsOcr(blockSameAsOcr);
    PromptFolder folder = standardPrompts();
    TChatClient client;
    // The model is passed to the builder separately from ApplyEndpoint; the expected bodies show
    // endpoint.model ending up in "model".
    const TEndpoint endpoint = RecognitionEndpoint(kind);
    ApplyEndpoint(client, endpoint);
    // The builder captures folder and endpoint by reference; chatStream calls it before anything
    // is sent, while both locals are still alive.
    const Request request = send(client, [&](QJsonObject &params) {
        BuildRecognitionRequest(params, kind, folder.prompts(), endpoint.model,
                                QLatin1String(kImage));
    });

    QCOMPARE(request.path, path);
    checkHeaders(request, authorization);
    QCOMPARE(request.body, body);
}

void TestChatRequest::translationRequest_data() {
    QTest::addColumn<TOcrType>("kind");
    QTest::addColumn<bool>("translateSameAsOcr");
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("additional");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("body");

    // Every translation row but one expects the translation settings, whatever the kind.
    const QByteArray translatePath("/v1/translate/chat/completions");
    const QByteArray translateKey("Bearer sk-translate");

    // Empty instruction: the default instruction stands alone as the system text.
    QTest::newRow("default instruction")
        << TOcrType::All << false << QString() << QString() << QStringLiteral("Hello")
        << translatePath << translateKey
        << QByteArray(
               R"({"messages":[{"content":"Translate into Japanese and display only the results.","role":"system"},)"
               R"({"content":[{"text":"Hello","type":"text"}],"role":"user"}],"model":"chat-translate","stream":true})");
    // The additional instruction is appended straight after the default one, with no separator.
    QTest::newRow("default and additional instruction")
        << TOcrType::All << false << QString() << QStringLiteral("Keep names.")
        << QStringLiteral("Hello") << translatePath << translateKey
        << QByteArray(
               R"({"messages":[{"content":"Translate into Japanese and display only the results.Keep names.","role":"system"},)"
               R"({"content":[{"text":"Hello","type":"text"}],"role":"user"}],"model":"chat-translate","stream":true})");
    // A given instruction replaces the default; "Into French." plus "Keep names." gives "Into
    // French.Keep names.".
    QTest::newRow("instruction and additional joined without space")
        << TOcrType::All << false << QStringLiteral("Into French.") << QStringLiteral("Keep names.")
        << QStringLiteral("Hello") << translatePath << translateKey
        << QByteArray(
               R"({"messages":[{"content":"Into French.Keep names.","role":"system"},)"
               R"({"content":[{"text":"Hello","type":"text"}],"role":"user"}],"model":"chat-translate","stream":true})");
    QTest::newRow("non-ASCII and control characters escaped")
        << TOcrType::All << true << QStringLiteral("Into English.") << QString()
        << QString::fromUtf8("日本語\n\U0001F600\t\"q\"\\\x7f")
        << QByteArray("/v1/ocr/chat/completions") << QByteArray("Bearer sk-ocr")
        << QByteArray(R"({"messages":[{"content":"Into English.","role":"system"},)"
                      R"({"content":[{"text":"\u65e5\u672c\u8a9e\u000a\ud83d\ude00\u0009\"q\"\\)"
                      "\x7f"
                      R"(","type":"text"}],"role":"user"}],"model":"vision-ocr","stream":true})");
    QTest::newRow("blocks use the translation settings and the schema")
        << TOcrType::Block << false << QStringLiteral("Into French.")
        << QStringLiteral("Keep names.")
        << QString::fromUtf8(R"([{"bbox":[1,2,3,4],"label":"こんにちは"}])") << translatePath
        << translateKey
        << QByteArray(
               R"({"response_format":{"json_schema":{"name":"bounding_box","schema":{"items":{"type":"object"},"type":"array"}},"type":"json_schema"},)"
               R"("messages":[{"content":"Translate the labels. Into French.Keep names.","role":"system"},)"
               R"({"content":[{"text":"[{\"bbox\":[1,2,3,4],\"label\":\"\u3053\u3093\u306b\u3061\u306f\"}]","type":"text"}],"role":"user"}],)"
               R"("model":"chat-translate","stream":true})");
}

void TestChatRequest::translationRequest() {
    QFETCH(TOcrType, kind);
    QFETCH(bool, translateSameAsOcr);
    QFETCH(QString, instruction);
    QFETCH(QString, additional);
    QFETCH(QString, source);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, body);

    // Set before TranslationEndpoint, whose result depends on it.
    TAppSettings::SetTranslateSameAsOcr(translateSameAsOcr);
    // Block detection's own settings must not leak into a block translation.
    TAppSettings::SetBlockSameAsOcr(false);
    PromptFolder folder = standardPrompts();
    TChatClient client;
    // TranslationEndpoint takes no kind, so the recognition kind has no say in where a translation
    // is sent.
    const TEndpoint endpoint = TranslationEndpoint();
    ApplyEndpoint(client, endpoint);
    // Aggregate order matters: instruction, default instruction, additional text, then the source.
    const TTranslationTexts texts{instruction, QLatin1String(kDefaultInstruction), additional,
                                  source};
    const Request request = send(client, [&](QJsonObject &params) {
        BuildTranslationRequest(params, kind, folder.prompts(), endpoint.model, texts);
    });

    QCOMPARE(request.path, path);
    checkHeaders(request, authorization);
    QCOMPARE(request.body, body);
}

// Empty prompt files yield a system message holding only its role, with no content key; an empty
// model becomes "model":"" and an empty image leaves just the data-URL prefix. The client is
// configured directly here instead of through settings.
void TestChatRequest::emptyPromptSendsRoleOnly() {
    PromptFolder folder("", "", "{}", "");
    TChatClient client;
    client.setBaseUrl(m_server.baseUrl());
    client.setToken(QStringLiteral("k"));
    const Request request = send(client, [&](QJsonObject &params) {
        BuildRecognitionRequest(params, TOcrType::All, folder.prompts(), QString(), QString());
    });
    QCOMPARE(request.body,
             QByteArray(R"({"messages":[{"role":"system"},{"content":[{"image_url":{"url":)"
                        R"("data:image/png;base64,"},"type":"image_url"}],"role":"user"}],)"
                        R"("model":"","stream":true})"));
}

void TestChatRequest::largeImageArrivesWhole() {
    // About the Base64 size of a full-screen screenshot.
    QByteArray png(3 * 1024 * 1024, '\0');
    // The byte pattern varies along the buffer, so a dropped, repeated or reordered block changes
    // the Base64 text; i * 131 stays far inside the range of qsizetype for 3 MiB.
    for (qsizetype i = 0; i < png.size(); ++i)
        png[i] = char(i * 131 % 251);
    // 3,145,728 bytes give 4 * 3,145,728 / 3 = 4,194,304 Base64 characters with no padding.
    const QString base64 = QString::fromLatin1(png.toBase64());
    PromptFolder folder = standardPrompts();
    TChatClient client;
    client.setBaseUrl(m_server.baseUrl());
    client.setToken(QStringLiteral("k"));
    const Request request = send(client, [&](QJsonObject &params) {
        BuildRecognitionRequest(params, TOcrType::All, folder.prompts(), QStringLiteral("m"),
                                base64);
    });
    // The body is parsed rather than compared byte for byte; messages[1] is the user message and
    // its first content part holds the image URL.
    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    const QString url = body[QLatin1String("messages")][1][QLatin1String("content")][0]
                            [QLatin1String("image_url")][QLatin1String("url")]
                                .toString();
    // 22 is the length of "data:image/png;base64,", so a mismatch here reports sizes before the
    // full comparison below.
    QCOMPARE(url.size(), base64.size() + 22);
    QVERIFY(url == QStringLiteral("data:image/png;base64,") + base64);
}

// A trailing slash on the base URL is kept: "/chat/completions" is appended as is, giving the
// double slash.
void TestChatRequest::baseUrlIsUsedAsConfigured() {
    PromptFolder folder = standardPrompts();
    TChatClient client;
    client.setBaseUrl(m_server.baseUrl() + QLatin1Char('/'));
    client.setToken(QStringLiteral("k"));
    const Request request = send(client, [&](QJsonObject &params) {
        BuildRecognitionRequest(params, TOcrType::All, folder.prompts(), QString(), QString());
    });
    QCOMPARE(request.path, QByteArray("/v1//chat/completions"));
}

// Rows: arrays, non-empty and empty, parse but are not objects; a truncated object and an empty
// file do not parse at all.
void TestChatRequest::badStructureFailsBeforeSending_data() {
    QTest::addColumn<TOcrType>("kind");
    QTest::addColumn<bool>("translation");
    QTest::addColumn<QByteArray>("structure");

    QTest::newRow("array, block detection") << TOcrType::Block << false << QByteArray("[1, 2]");
    QTest::newRow("array, block translation") << TOcrType::Block << true << QByteArray("[]");
    QTest::newRow("not JSON") << TOcrType::Block << false << QByteArray("{\"type\": ");
    QTest::newRow("empty file") << TOcrType::Block << true << QByteArray();
}

// A bad structure.json must raise EAppError while the builder runs, before any request reaches the
// server. If nothing is thrown, message stays empty and the checks below fail.
void TestChatRequest::badStructureFailsBeforeSending() {
    QFETCH(TOcrType, kind);
    QFETCH(bool, translation);
    QFETCH(QByteArray, structure);

    PromptFolder folder("Read.", "Find.", structure, "Translate.");
    TChatClient client;
    client.setBaseUrl(m_server.baseUrl());
    client.setToken(QStringLiteral("k"));
    const qsizetype before = m_server.requests().size();
    QString message;
    try {
        client.chatStream(
            [&](QJsonObject &params) {
                if (translation)
                    BuildTranslationRequest(params, kind, folder.prompts(), QString(), {});
                else
                    BuildRecognitionRequest(params, kind, folder.prompts(), QString(), QString());
            },
            [](const auto &, bool, bool &) {});
    } catch (const EAppError &error) {
        message = error.message();
    }
    // The structure is parsed again only to learn which case the row is and, for unparseable text,
    // the parser's exact message that the client must pass on.
    QJsonParseError parseError;
    QJsonDocument::fromJson(structure, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        QCOMPARE(message, parseError.errorString()); // the parser's own words
    else
        QVERIFY(message.contains(QLatin1String("not an object")));
    // Equal counts show nothing was sent.
    QCOMPARE(m_server.requests().size(), before);
}

// The "neither" row expects the token message, so the token is checked before the base URL.
void TestChatRequest::missingTokenOrBaseUrl_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("withBaseUrl");
    QTest::addColumn<QString>("message");

    QTest::newRow("no token") << QString() << true << QStringLiteral("Token is empty!");
    QTest::newRow("no base URL") << QStringLiteral("k") << false
                                 << QStringLiteral("Base url is empty!");
    QTest::newRow("neither") << QString() << false << QStringLiteral("Token is empty!");
}

// Both checks happen before the builder runs and before any connection: built stays false and the
// server count does not move.
void TestChatRequest::missingTokenOrBaseUrl() {
    QFETCH(QString, token);
    QFETCH(bool, withBaseUrl);
    QFETCH(QString, message);

    TChatClient client;
    client.setToken(token);
    if (withBaseUrl)
        client.setBaseUrl(m_server.baseUrl());
    const qsizetype before = m_server.requests().size();
    bool built = false;
    try {
        client.chatStream([&](QJsonObject &) { built = true; }, [](const auto &, bool, bool &) {});
        QFAIL("no error raised");
    } catch (const EApiError &error) {
        QCOMPARE(error.message(), message);
    }
    QVERIFY(!built);
    QCOMPARE(m_server.requests().size(), before);
}

void TestChatRequest::asciiWriter_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("quote and backslash")
        << QJsonValue(QStringLiteral("a\"b\\c/d")) << QByteArray(R"("a\"b\\c/d")");
    QTest::newRow("control characters") << QJsonValue(QString::fromLatin1("\x01\r\n\x1f "))
                                        << QByteArray(R"("\u0001\u000d\u000a\u001f ")");
    QTest::newRow("first non-ASCII")
        << QJsonValue(QString(QChar(0x80))) << QByteArray(R"("\u0080")");
    QTest::newRow("beyond U+FFFF")
        << QJsonValue(QString::fromUtf8("\U0001D11E")) << QByteArray(R"("\ud834\udd1e")");
    QTest::newRow("numbers") << QJsonValue(QJsonArray{0, -3, 1.5, 1e300, 4294967296.0})
                             << QByteArray("[0,-3,1.5,1.0000000000000001e+300,4294967296]");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; the expected output keeps every
    // digit, as it does for -(2^63 - 1).
    QTest::newRow("integers read from a file stay exact")
        << QJsonValue(QJsonDocument::fromJson(
                          R"({"maximum":9007199254740993,"minimum":-9223372036854775807})")
                          .object())
        << QByteArray(R"({"maximum":9007199254740993,"minimum":-9223372036854775807})");
    // Keys come out sorted, "a" before "b", whatever the insertion order, and a default QJsonValue
    // is written as null.
    QTest::newRow("literals and nesting")
        << QJsonValue(QJsonObject{{QStringLiteral("b"), QJsonArray{true, false, QJsonValue()}},
                                  {QStringLiteral("a"), QJsonObject()}})
        << QByteArray(R"({"a":{},"b":[true,false,null]})");
}

void TestChatRequest::asciiWriter() {
    QFETCH(QJsonValue, value);
    QFETCH(QByteArray, json);

    // out starts empty so the comparison sees only what WriteAsciiJson wrote.
    QByteArray out;
    WriteAsciiJson(out, value);
    QCOMPARE(out, json);
    // Whatever the escapes, a JSON reader gets the same value back.
    const QJsonDocument back = QJsonDocument::fromJson("[" + out + "]");
    // The output is wrapped in an array because a QJsonDocument holds only an array or object at
    // its top, so scalar rows could not be read back otherwise.
    QCOMPARE(back.array().first(), value);
}

// Creates a QCoreApplication and runs every test slot of TestChatRequest; the .moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestChatRequest)
#include "tst_chat_request.moc"
