/*
 * Checks TPrompts, which reads the prompt texts from a "prompts" folder under the directory it is
 * given. Each accessor reads its own file; a text once read is kept by that object, and only a new
 * object sees an edited file. A missing file raises an EFileError naming it, and an empty one
 * gives an empty text and is read again on the next call. The last slot checks the prompts shipped
 * with the build: the block prompts name the fields, and the structure file is a JSON schema for
 * them.
 */
#include "ai/prompts.h"
#include "base/app_error.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Replaces the whole file, so that a second write is the edit textIsKeptUntilRestart needs.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestPrompts : public QObject {
    Q_OBJECT

private slots:
    void eachPropertyReadsItsFile();
    void textIsKeptUntilRestart();
    void missingOrEmptyFileIsReadAgain();
    void shippedPromptsDescribeTheBlockFormat();
};

void TestPrompts::eachPropertyReadsItsFile() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("prompts"));
    writeFile(dir.filePath(QStringLiteral("prompts/ocr.txt")), "read the text");
    writeFile(dir.filePath(QStringLiteral("prompts/block.txt")), "find blocks");
    writeFile(dir.filePath(QStringLiteral("prompts/structure.json")), "{\"type\":\"array\"}");
    // Shift-JIS without a byte-order mark: "翻訳"
    writeFile(dir.filePath(QStringLiteral("prompts/translate-block.txt")),
              QByteArray::fromHex("967c96f3"));
    // Given with a trailing slash here and without one in textIsKeptUntilRestart; both reach the
    // same folder.
    TPrompts prompts(dir.path() + QLatin1Char('/'));
    QCOMPARE(prompts.Ocr(), QStringLiteral("read the text"));
    QCOMPARE(prompts.Block(), QStringLiteral("find blocks"));
    QCOMPARE(prompts.Structure(), QStringLiteral("{\"type\":\"array\"}"));
    // A file with no byte-order mark that is not UTF-8 still comes out as the right text.
    QCOMPARE(prompts.TranslateBlock(), QStringLiteral("翻訳"));
}

void TestPrompts::textIsKeptUntilRestart() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("prompts"));
    const QString ocr = dir.filePath(QStringLiteral("prompts/ocr.txt"));
    writeFile(ocr, "first");
    TPrompts prompts(dir.path());
    QCOMPARE(prompts.Ocr(), QStringLiteral("first"));
    // The object keeps what it read first; the edited file is seen only by a new TPrompts.
    writeFile(ocr, "edited");
    QCOMPARE(prompts.Ocr(), QStringLiteral("first"));
    QCOMPARE(TPrompts(dir.path()).Ocr(), QStringLiteral("edited"));
}

void TestPrompts::missingOrEmptyFileIsReadAgain() {
    QTemporaryDir dir;
    TPrompts prompts(dir.path() + QLatin1Char('/'));
    // Not even the folder exists yet.
    try {
        prompts.Ocr();
        QFAIL("no error for a missing file");
    } catch (const EFileError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("ocr.txt")), qPrintable(e.message()));
    }
    QDir(dir.path()).mkpath(QStringLiteral("prompts"));
    const QString ocr = dir.filePath(QStringLiteral("prompts/ocr.txt"));
    // An empty file is no error, and its empty text is not kept: the next call reads the file
    // again.
    writeFile(ocr, "");
    QCOMPARE(prompts.Ocr(), QString());
    writeFile(ocr, "now there");
    QCOMPARE(prompts.Ocr(), QStringLiteral("now there"));
}

void TestPrompts::shippedPromptsDescribeTheBlockFormat() {
    // The directory is taken from the environment, where the build's own prompts lie.
    TPrompts prompts(qEnvironmentVariable("QUILLMERE_BIN_DIR"));
    QVERIFY(!prompts.Ocr().trimmed().isEmpty());
    for (const QString &text : {prompts.Block(), prompts.TranslateBlock()}) {
        QVERIFY(text.contains(QStringLiteral("\"bbox\"")));
        QVERIFY(text.contains(QStringLiteral("\"label\"")));
    }
    // Checked for the block prompt only, not for the translating one.
    QVERIFY(prompts.Block().contains(QStringLiteral("1000")));

    QJsonParseError error{};
    // Structure is JSON text: it must parse, with a schema whose items carry bbox and label.
    const QJsonDocument schema = QJsonDocument::fromJson(prompts.Structure().toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(schema.isObject());
    const QJsonObject root = schema.object();
    QCOMPARE(root.value(QStringLiteral("type")).toString(), QStringLiteral("array"));
    const QJsonObject item = root.value(QStringLiteral("items")).toObject();
    const QJsonObject properties = item.value(QStringLiteral("properties")).toObject();
    const QJsonObject bbox = properties.value(QStringLiteral("bbox")).toObject();
    QCOMPARE(bbox.value(QStringLiteral("type")).toString(), QStringLiteral("array"));
    QCOMPARE(
        bbox.value(QStringLiteral("items")).toObject().value(QStringLiteral("type")).toString(),
        QStringLiteral("integer"));
    // bbox is exactly four integers.
    QCOMPARE(bbox.value(QStringLiteral("minItems")).toInt(), 4);
    QCOMPARE(bbox.value(QStringLiteral("maxItems")).toInt(), 4);
    QCOMPARE(properties.value(QStringLiteral("label"))
                 .toObject()
                 .value(QStringLiteral("type"))
                 .toString(),
             QStringLiteral("string"));
    // Both fields are required in every item.
    const QJsonArray required = item.value(QStringLiteral("required")).toArray();
    QVERIFY(required.contains(QStringLiteral("bbox")) &&
            required.contains(QStringLiteral("label")));
}

QTEST_GUILESS_MAIN(TestPrompts)
#include "tst_prompts.moc"
