#include "i18n/caption_catalogue.h"
#include "i18n/language.h"

#include <QFile>
#include <QSet>
#include <QtTest>

#include <utility>

// The language files shipped beside the executable.
class TestLanguageResources : public QObject {
    Q_OBJECT

private slots:
    void listsShippedLanguages();
    void definesEveryKeyAndNoOther_data();
    void definesEveryKeyAndNoOther();
    void japaneseMatchesBuiltInTexts();

private:
    const QString m_folder = QStringLiteral(QUILLMERE_LANGUAGE_DIR);
};

void TestLanguageResources::listsShippedLanguages() {
    const TLanguage language(m_folder);
    QStringList listed;
    for (const TLanguageFile &file : language.Files())
        listed.append(QStringLiteral("%1 [%2]").arg(file.Caption(), file.Id()));
    // Each language under its own name, as a reader of that language looks for it.
    QCOMPARE(listed,
             QStringList({"English [en]", "日本語 [ja]", "한국어 [ko]", "简体中文 [zh-CN]"}));
}

void TestLanguageResources::definesEveryKeyAndNoOther_data() {
    QTest::addColumn<QString>("id");
    const TLanguage language(m_folder);
    for (const TLanguageFile &file : language.Files())
        QTest::newRow(qPrintable(file.Name())) << file.Id();
}

void TestLanguageResources::definesEveryKeyAndNoOther() {
    QFETCH(QString, id);
    TLanguage language(m_folder);
    language.Load(id); // raises on a file that is not UTF-8
    QCOMPARE(language.CurrentId(), id);

    const QStringList keys = captionKeys();
    for (const QString &key : keys) {
        const QString value = language.GetValue(key);
        QVERIFY2(!value.isEmpty(), qPrintable(key));
        QVERIFY2(value == value.trimmed(), qPrintable(key));
        QCOMPARE(value.count(u"%s"), builtInCaption(key).count(u"%s"));
        // A line break in the built-in text is written "\n" in the file.
        QCOMPARE(value.count(u"\\n") > 0, builtInCaption(key).contains(u"\r\n"));
    }

    // Every other line is blank; no key is misspelt or written twice.
    QString path;
    for (const TLanguageFile &candidate : language.Files()) {
        if (candidate.Id() == id)
            path = candidate.Path();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QSet<QString> known(keys.cbegin(), keys.cend());
    QSet<QString> seen;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        const QString key = line.section(u'=', 0, 0);
        QVERIFY2(line.contains(u'=') && known.contains(key), qPrintable(line));
        QVERIFY2(!seen.contains(key), qPrintable(key));
        seen.insert(key);
    }
    QCOMPARE(seen.size(), keys.size());
}

void TestLanguageResources::japaneseMatchesBuiltInTexts() {
    // The Japanese file is the built-in texts, but with the key in katakana, as a Japanese
    // reader expects it. Nothing else may drift.
    const std::pair<QString, QString> kRewordings[] = {
        {QStringLiteral("API Key"), QStringLiteral("APIキー")},
    };
    TLanguage language(m_folder);
    language.Load(QStringLiteral("ja"));
    int reworded = 0;
    for (const QString &key : captionKeys()) {
        QString expected = builtInCaption(key);
        for (const auto &[from, to] : kRewordings)
            expected.replace(from, to);
        reworded += expected != builtInCaption(key) ? 1 : 0;
        QCOMPARE(language.GetCaption(key, QString()), expected);
    }
    QCOMPARE(reworded, 9);
}

QTEST_GUILESS_MAIN(TestLanguageResources)
#include "tst_language_resources.moc"
