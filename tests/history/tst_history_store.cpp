#include "base/app_error.h"
#include "history/history_store.h"
#include "history_fixture.h"
#include "settings/settings_store.h"
#include "settings/sqlite_connection.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Five entries in the order they are added: ids 1 to 5, the newest last.
const QStringList kTitles = {QStringLiteral("メモ帳"), QStringLiteral("Firefox"),
                             QStringLiteral("ゲーム"), QStringLiteral("微信"),
                             QStringLiteral("카카오톡")};
const QStringList kRecognized = {
    QStringLiteral("今日は晴れです。散歩に行きました。"),
    QStringLiteral("東京の天気予報によると明日は雨です。"),
    QStringLiteral("勇者は魔王の城に向かった。"),
    QStringLiteral("我们明天去北京吃烤鸭。"),
    QStringLiteral("안녕하세요, 만나서 반갑습니다."),
};
const QStringList kTranslations = {
    QStringLiteral("It is sunny today. I went for a walk."),
    QStringLiteral("According to the Tokyo weather forecast it will rain tomorrow."),
    QStringLiteral("The hero headed for the Demon King's castle."),
    QStringLiteral("Tomorrow we go to Beijing to eat roast duck."),
    QStringLiteral("Hello, nice to meet you. C++ \"quoted\" (AND) NEAR* a\\b"),
};

using Ids = QList<qint64>;

// The rows as another program counts them, beside the count the store keeps.
int rowsIn(const QString &path) {
    SqliteConnection peer;
    peer.open(path);
    return peer.queryValue(QStringLiteral("SELECT count(*) FROM entries"))
        .value_or(QString())
        .toInt();
}

Ids idsOf(const QList<THistorySummary> &rows) {
    Ids ids;
    for (const THistorySummary &row : rows)
        ids.append(row.id);
    return ids;
}

QByteArray pngOf(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyFieldSurvivesAReopen();
    void newestFirstWithPagingAndNeighbours();
    void search_data();
    void search();
    void searchSyntaxIsLiteral_data();
    void searchSyntaxIsLiteral();
    void listShowsFirstLines();
    void searchShowsTheLinesThatHoldTheWords_data();
    void searchShowsTheLinesThatHoldTheWords();
    void matchesAreFoundAndMerged_data();
    void matchesAreFoundAndMerged();
    void limitDropsTheOldest();
    void deleteTakesEntryIndexAndThumbnail();
    void clearLeavesNoTextInTheFile();
    void deletedTextLeavesNoTrace_data();
    void deletedTextLeavesNoTrace();
    void thumbnailFits_data();
    void thumbnailFits();
    void onlyTheHostIsKept_data();
    void onlyTheHostIsKept();
    void foreignOrNewerFilesAreRefusedUntouched_data();
    void foreignOrNewerFilesAreRefusedUntouched();

private:
    void addFive();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<THistoryStore> m_store;
};

void TestHistoryStore::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The folder does not exist yet: opening creates it.
    m_path = THistoryStore::PathIn(m_dir->filePath(QStringLiteral("config/Ostal/Quillmere")));
    m_store = std::make_unique<THistoryStore>();
    m_store->Open(m_path);
}

void TestHistoryStore::cleanup() {
    m_store.reset();
    m_dir.reset();
}

void TestHistoryStore::addFive() {
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_store->Add(SampleEntry(kTitles[i], kRecognized[i], kTranslations[i],
                                          1700000000000 + i * 1000)),
                 qint64(i + 1));
}

void TestHistoryStore::everyFieldSurvivesAReopen() {
    THistoryEntry entry = SampleEntry(QStringLiteral("Visual Novel — 第3章"),
                                      QStringLiteral("「こんにちは」\n二行目\t😀"),
                                      QStringLiteral("\"Hello\"\nsecond line"), 1718000123456);
    entry.kind = QStringLiteral("block");
    entry.thumbnailPng = pngOf(NoiseImage(40, 30));
    entry.figures.thinkingMs = 1500;
    entry.figures.promptTokens.reset(); // the server sent no counts
    entry.figures.completionTokens.reset();
    entry.figures.tokensPerSecond.reset();
    const qint64 first = m_store->Add(entry);
    THistoryEntry bare;
    bare.whenMs = 1;
    const qint64 second = m_store->Add(bare);
    QCOMPARE(second, first + 1);

    m_store->Close();
    m_store->Open(m_path);
    QCOMPARE(m_store->Count(), 2);
    entry.id = first;
    QCOMPARE(m_store->Entry(first), std::optional<THistoryEntry>(entry));
    bare.id = second;
    QCOMPARE(m_store->Entry(second), std::optional<THistoryEntry>(bare));
    QCOMPARE(m_store->Entry(second + 1), std::nullopt);

    // The file is set up as described: versioned schema, WAL.
    SqliteConnection peer;
    peer.open(m_path);
    QCOMPARE(peer.queryValue(QStringLiteral("PRAGMA user_version")), QStringLiteral("1"));
    QCOMPARE(peer.queryValue(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
}

void TestHistoryStore::newestFirstWithPagingAndNeighbours() {
    addFive();
    QCOMPARE(idsOf(m_store->List(3)), (Ids{5, 4, 3}));
    QCOMPARE(idsOf(m_store->List(3, 3)), (Ids{2, 1}));
    QCOMPARE(idsOf(m_store->List(10, 1)), Ids{});

    QCOMPARE(m_store->Previous(3), std::optional<qint64>(2));
    QCOMPARE(m_store->Next(3), std::optional<qint64>(4));
    QCOMPARE(m_store->Previous(1), std::nullopt);
    QCOMPARE(m_store->Next(5), std::nullopt);
    // Across a gap, and from an id that is gone.
    QCOMPARE(m_store->Delete({3, 4}), 2);
    QCOMPARE(m_store->Next(2), std::optional<qint64>(5));
    QCOMPARE(m_store->Previous(4), std::optional<qint64>(2));
    QCOMPARE(m_store->Previous(THistoryStore::kNoId), std::optional<qint64>(5));
}

void TestHistoryStore::search_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<Ids>("found"); // newest first

    QTest::newRow("Japanese word, third entry only") << QStringLiteral("魔王の城") << Ids{3};
    QTest::newRow("two-character Japanese word") << QStringLiteral("勇者") << Ids{3};
    QTest::newRow("two-character Japanese, other entry") << QStringLiteral("天気") << Ids{2};
    QTest::newRow("one kanji") << QStringLiteral("雨") << Ids{2};
    QTest::newRow("one kanji in two entries") << QStringLiteral("明") << Ids{4, 2};
    QTest::newRow("kana pair at the end of a text") << QStringLiteral("った") << Ids{3};
    QTest::newRow("Chinese") << QStringLiteral("北京吃烤鸭") << Ids{4};
    QTest::newRow("two-character Chinese") << QStringLiteral("烤鸭") << Ids{4};
    QTest::newRow("Korean") << QStringLiteral("반갑습니다") << Ids{5};
    QTest::newRow("two-character Korean") << QStringLiteral("만나") << Ids{5};
    QTest::newRow("window title") << QStringLiteral("カカオ") << Ids{};
    QTest::newRow("Korean window title") << QStringLiteral("카카오") << Ids{5};
    QTest::newRow("Latin, other case") << QStringLiteral("TOKYO") << Ids{2};
    QTest::newRow("Latin inside a word") << QStringLiteral("recas") << Ids{2};
    QTest::newRow("Latin in two entries") << QStringLiteral("tomorrow") << Ids{4, 2};
    QTest::newRow("every word must be there") << QStringLiteral("castle  hero") << Ids{3};
    QTest::newRow("words in different fields") << QStringLiteral("firefox 天気") << Ids{2};
    QTest::newRow("long and short words") << QStringLiteral("the 勇者") << Ids{3};
    QTest::newRow("short Latin, case") << QStringLiteral("Hi") << Ids{};
    QTest::newRow("one word missing") << QStringLiteral("castle tokyo") << Ids{};
    QTest::newRow("nowhere") << QStringLiteral("absent") << Ids{};
    QTest::newRow("only white space lists all") << QStringLiteral(" \t") << Ids{5, 4, 3, 2, 1};
}

void TestHistoryStore::search() {
    QFETCH(QString, query);
    QFETCH(Ids, found);
    addFive();
    QCOMPARE(idsOf(m_store->Search(query, 10)), found);
    // Paging below the newest hit gives the rest.
    if (found.size() > 1)
        QCOMPARE(idsOf(m_store->Search(query, 10, found.first())), found.mid(1));
    // The limit keeps the newest.
    if (!found.isEmpty())
        QCOMPARE(idsOf(m_store->Search(query, 1)), Ids{found.first()});
}

void TestHistoryStore::searchSyntaxIsLiteral_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<Ids>("found");

    QTest::newRow("double quotes") << QStringLiteral("\"quoted\"") << Ids{5};
    QTest::newRow("a double quote") << QStringLiteral("\"") << Ids{5};
    QTest::newRow("two double quotes") << QStringLiteral("\"\"") << Ids{};
    QTest::newRow("unbalanced quote") << QStringLiteral("\"quoted") << Ids{5};
    QTest::newRow("apostrophe") << QStringLiteral("'") << Ids{3};
    QTest::newRow("King's") << QStringLiteral("King's") << Ids{3};
    QTest::newRow("parentheses and AND") << QStringLiteral("(AND)") << Ids{5};
    QTest::newRow("AND as a word") << QStringLiteral("AND") << Ids{5};
    QTest::newRow("OR between words") << QStringLiteral("castle OR tokyo") << Ids{};
    QTest::newRow("NOT") << QStringLiteral("castle NOT hero") << Ids{};
    QTest::newRow("NEAR group") << QStringLiteral("NEAR(castle hero)") << Ids{};
    QTest::newRow("NEAR star") << QStringLiteral("NEAR*") << Ids{5};
    QTest::newRow("star is no prefix") << QStringLiteral("sun*") << Ids{};
    QTest::newRow("a star") << QStringLiteral("*") << Ids{5};
    QTest::newRow("plus signs") << QStringLiteral("C++") << Ids{5};
    QTest::newRow("caret") << QStringLiteral("^sunny") << Ids{};
    QTest::newRow("minus") << QStringLiteral("-sunny") << Ids{};
    QTest::newRow("column filter") << QStringLiteral("translation:sunny") << Ids{};
    QTest::newRow("column filter in braces") << QStringLiteral("{translation}:sunny") << Ids{};
    QTest::newRow("backslash") << QStringLiteral("a\\b") << Ids{5};
    QTest::newRow("SQL quote") << QStringLiteral("'; DROP TABLE entries; --") << Ids{};
    QTest::newRow("percent, as LIKE would read it") << QStringLiteral("%") << Ids{};
    QTest::newRow("underscore") << QStringLiteral("_") << Ids{};
}

void TestHistoryStore::searchSyntaxIsLiteral() {
    QFETCH(QString, query);
    QFETCH(Ids, found);
    addFive();
    QCOMPARE(idsOf(m_store->Search(query, 10)), found);
    QCOMPARE(m_store->Count(), 5);
}

void TestHistoryStore::listShowsFirstLines() {
    THistoryEntry entry = SampleEntry(QStringLiteral("t"), QStringLiteral("\n  \n  最初の行  \n次"),
                                      QString(500, QLatin1Char('x')) + QStringLiteral("\nmore"));
    entry.thumbnailPng = pngOf(NoiseImage(8, 8));
    const qint64 id = m_store->Add(entry);
    const QList<THistorySummary> rows = m_store->List(1);
    QCOMPARE(rows.size(), 1);
    const THistorySummary &row = rows.first();
    QCOMPARE(row.id, id);
    QCOMPARE(row.whenMs, entry.whenMs);
    QCOMPARE(row.windowTitle, entry.windowTitle);
    QCOMPARE(row.kind, entry.kind);
    QCOMPARE(row.model, entry.model);
    QCOMPARE(row.host, entry.host);
    QCOMPARE(row.thumbnailPng, entry.thumbnailPng);
    QCOMPARE(row.recognizedFirstLine, QStringLiteral("最初の行"));
    QCOMPARE(row.translationFirstLine, QString(kHistoryFirstLineMaxChars, QLatin1Char('x')));
}

void TestHistoryStore::searchShowsTheLinesThatHoldTheWords_data() {
    QTest::addColumn<QString>("recognized");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("recognizedLine");
    QTest::addColumn<QString>("translationLine");

    const QString ellipsis(QChar(0x2026));
    QTest::newRow("third line, case ignored")
        << QStringLiteral("一行目\n二行目\n  魔王の城へ  ")
        << QStringLiteral("one\ntwo\nThe CASTLE") << QStringLiteral("castle 魔王")
        << QStringLiteral("魔王の城へ") << QStringLiteral("The CASTLE");
    QTest::newRow("words only in the title: first lines")
        << QStringLiteral("\n最初\n次") << QStringLiteral("first\nnext") << QStringLiteral("Window")
        << QStringLiteral("最初") << QStringLiteral("first");
    QTest::newRow("the line with the most words wins")
        << QStringLiteral("rain\nsun\nrain and sun") << QStringLiteral("x")
        << QStringLiteral("sun rain") << QStringLiteral("rain and sun") << QStringLiteral("x");
    QTest::newRow("one field matches, the other keeps its first line")
        << QStringLiteral("a\nb") << QStringLiteral("one\ndragon here") << QStringLiteral("dragon")
        << QStringLiteral("a") << QStringLiteral("dragon here");
    // Beyond what a list reads of a text, deep in a long line: brought into sight.
    QTest::newRow("far into a long line")
        << QString(1500, QLatin1Char('x')) + QStringLiteral(" needle ") + QString(300, u'y')
        << QStringLiteral("t") << QStringLiteral("needle")
        << ellipsis + QString(19, QLatin1Char('x')) + QStringLiteral(" needle ") +
               QString(kHistoryFirstLineMaxChars - 1 - 27, u'y')
        << QStringLiteral("t");
}

void TestHistoryStore::searchShowsTheLinesThatHoldTheWords() {
    QFETCH(QString, recognized);
    QFETCH(QString, translation);
    QFETCH(QString, query);
    QFETCH(QString, recognizedLine);
    QFETCH(QString, translationLine);
    const qint64 id = m_store->Add(SampleEntry(QStringLiteral("Window"), recognized, translation));
    const QList<THistorySummary> rows = m_store->Search(query, 10);
    QCOMPARE(idsOf(rows), Ids{id});
    QCOMPARE(rows.first().recognizedFirstLine, recognizedLine);
    QCOMPARE(rows.first().translationFirstLine, translationLine);
    // Listing, not searching, keeps the first lines.
    QCOMPARE(m_store->List(1).first().recognizedFirstLine, FirstLine(recognized));
}

void TestHistoryStore::matchesAreFoundAndMerged_data() {
    // matches: "start+length" of each place, in order.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("matches");

    QTest::newRow("each place, case ignored")
        << QStringLiteral("Rain, rain, go away") << QStringLiteral("RAIN") << "0+4 6+4";
    QTest::newRow("overlapping words merge")
        << QStringLiteral("abcdef") << QStringLiteral("bcd cde") << "1+4";
    QTest::newRow("touching words merge")
        << QStringLiteral("魔王の城") << QStringLiteral("城 魔王の") << "0+4";
    QTest::newRow("in the order of the line")
        << QStringLiteral("hero and castle") << QStringLiteral("castle hero") << "0+4 9+6";
    QTest::newRow("characters of the search syntax")
        << QStringLiteral("C++ \"quoted\"") << QStringLiteral("\"quoted\" c++") << "0+3 4+8";
    QTest::newRow("nothing") << QStringLiteral("abc") << QStringLiteral("x") << "";
    QTest::newRow("no words") << QStringLiteral("abc") << QStringLiteral(" ") << "";
}

void TestHistoryStore::matchesAreFoundAndMerged() {
    QFETCH(QString, line);
    QFETCH(QString, query);
    QFETCH(QString, matches);
    QStringList found;
    for (const THistoryMatch &match : HistoryMatches(line, HistorySearchWords(query)))
        found << QStringLiteral("%1+%2").arg(match.start).arg(match.length);
    QCOMPARE(found.join(QLatin1Char(' ')), matches);
}

void TestHistoryStore::limitDropsTheOldest() {
    QVERIFY_THROWS_EXCEPTION(EArgumentOutOfRange, m_store->SetLimit(0));
    QCOMPARE(m_store->SetLimit(3), 0);
    int removed = -1;
    for (int i = 0; i < 5; ++i) {
        m_store->Add(SampleEntry(kTitles[i], kRecognized[i], kTranslations[i]), &removed);
        QCOMPARE(removed, i < 3 ? 0 : 1);
    }
    QCOMPARE(m_store->Count(), 3);
    QCOMPARE(rowsIn(m_path), 3);
    QCOMPARE(idsOf(m_store->List(10)), (Ids{5, 4, 3}));
    // The indexes follow: what went is not found.
    QCOMPARE(idsOf(m_store->Search(QStringLiteral("Tokyo"), 10)), Ids{});
    QCOMPARE(idsOf(m_store->Search(QStringLiteral("天気"), 10)), Ids{});

    QCOMPARE(m_store->SetLimit(1), 2);
    QCOMPARE(idsOf(m_store->List(10)), Ids{5});

    // Many at once: in order, the limit applied at the end.
    QCOMPARE(m_store->SetLimit(4), 0);
    QList<THistoryEntry> many;
    for (int i = 0; i < 5; ++i)
        many.append(SampleEntry(kTitles[i], kRecognized[i], kTranslations[i]));
    QCOMPARE(m_store->AddAll(many), qint64(10));
    QCOMPARE(idsOf(m_store->List(10)), (Ids{10, 9, 8, 7}));
    QCOMPARE(rowsIn(m_path), 4);
    QCOMPARE(idsOf(m_store->Search(QStringLiteral("天気"), 10)), Ids{7});
}

void TestHistoryStore::deleteTakesEntryIndexAndThumbnail() {
    addFive();
    THistoryEntry pictured = SampleEntry(QStringLiteral("p"), QStringLiteral("絵"), QString());
    pictured.thumbnailPng = pngOf(NoiseImage(16, 16));
    const qint64 id = m_store->Add(pictured);
    QCOMPARE(m_store->Delete({2, id, 99}), 2);
    QCOMPARE(m_store->Count(), 4);
    QCOMPARE(rowsIn(m_path), 4);
    QCOMPARE(m_store->Entry(2), std::nullopt);
    QCOMPARE(idsOf(m_store->Search(QStringLiteral("Tokyo"), 10)), Ids{});
    QCOMPARE(idsOf(m_store->Search(QStringLiteral("絵"), 10)), Ids{});
    QCOMPARE(idsOf(m_store->Search(QStringLiteral("tomorrow"), 10)), Ids{4});
    SqliteConnection peer;
    peer.open(m_path);
    QCOMPARE(peer.queryValue(QStringLiteral("SELECT count(*) FROM thumbnails")),
             QStringLiteral("0"));
    // The indexes agree with the table.
    peer.execute(QStringLiteral("INSERT INTO entries_text(entries_text, rank) VALUES "
                                "('integrity-check', 1)"));
}

void TestHistoryStore::clearLeavesNoTextInTheFile() {
    const QString marker = QStringLiteral("Zq7-marker-ヒストリ-9Xv");
    addFive();
    THistoryEntry entry =
        SampleEntry(marker, marker + QStringLiteral(" 原文"), QStringLiteral("tr ") + marker);
    entry.thumbnailPng = pngOf(NoiseImage(32, 32));
    const qint64 last = m_store->Add(entry);
    // The interface thread's connection stays open, as it would in the program.
    THistoryStore reader;
    reader.Open(m_path);
    QCOMPARE(reader.Count(), 6);
    QVERIFY(FileHolds(m_path, marker)); // else the check below would prove nothing

    m_store->Clear();
    QVERIFY(!FileHolds(m_path, marker));
    QVERIFY(!FileHolds(m_path, kRecognized[2]));
    QVERIFY(!FileHolds(m_path, QStringLiteral("Demon King")));
    QCOMPARE(reader.Count(), 0);
    QCOMPARE(idsOf(reader.Search(QStringLiteral("marker"), 10)), Ids{});
    QCOMPARE(idsOf(reader.Search(QStringLiteral("勇者"), 10)), Ids{});

    // Still usable, and a cleared id never comes back.
    const qint64 next =
        m_store->Add(SampleEntry(QStringLiteral("new"), QStringLiteral("新しい"), {}));
    QVERIFY(next > last);
    QCOMPARE(idsOf(reader.Search(QStringLiteral("新しい"), 10)), Ids{next});
    m_store->Close();
    m_store->Open(m_path);
    QCOMPARE(m_store->Count(), 1);
    QCOMPARE(rowsIn(m_path), 1);
}

// Which characters of the text are still somewhere in the file or its log. Rare characters,
// none of them in any other entry: the indexes keep a text's words cut into trigrams, pairs and
// single characters, prefix-compressed, so a deleted text shows as its characters rather than
// as the whole string.
QStringList tracesOf(const QString &path, const QString &text) {
    const QByteArray bytes = FileBytes(path);
    QStringList found;
    for (const QChar c : text) {
        if (bytes.contains(QString(c).toUtf8()))
            found.append(QString(c));
    }
    return found;
}

void TestHistoryStore::deletedTextLeavesNoTrace_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("markers"); // entries holding marker text, added first (the oldest)
    QTest::newRow("delete one") << QStringLiteral("delete") << 1;
    QTest::newRow("delete several") << QStringLiteral("delete") << 3;
    QTest::newRow("limit lowered") << QStringLiteral("limit") << 2;
    QTest::newRow("clear") << QStringLiteral("clear") << 2;
}

void TestHistoryStore::deletedTextLeavesNoTrace() {
    QFETCH(QString, how);
    QFETCH(int, markers);
    const QStringList texts = {QStringLiteral("鑿鸞驪"), QStringLiteral("鬱麤爨"),
                               QStringLiteral("齉龘靐")};
    QList<qint64> ids;
    for (int i = 0; i < markers; ++i)
        ids.append(
            m_store->Add(SampleEntry(QStringLiteral("title ") + texts[i],
                                     QStringLiteral("前 ") + texts[i] + QStringLiteral(" 後"),
                                     QStringLiteral("tr ") + texts[i])));
    // Many later adds, one transaction each: the markers' index segments are merged into larger
    // ones, as in a history in use.
    for (int i = 0; i < 40; ++i)
        m_store->Add(SampleEntry(kTitles[i % 5], kRecognized[i % 5], kTranslations[i % 5]));
    const QString marked = texts.mid(0, markers).join(QString());
    QCOMPARE(tracesOf(m_path, marked).size(), marked.size()); // else nothing is shown below
    // The interface thread's connection stays open, as it would in the program.
    THistoryStore reader;
    reader.Open(m_path);
    QCOMPARE(reader.Count(), markers + 40);

    if (how == QStringLiteral("delete")) {
        QCOMPARE(m_store->Delete(ids), markers);
    } else if (how == QStringLiteral("limit")) {
        QCOMPARE(m_store->SetLimit(40), markers);
    } else {
        m_store->Clear();
    }
    QCOMPARE(tracesOf(m_path, marked).join(QString()), QString());
    if (how != QStringLiteral("clear")) {
        // What stays is found as before.
        QCOMPARE(reader.Count(), 40);
        QCOMPARE(reader.Search(QStringLiteral("Tokyo"), 100).size(), 8);
        QCOMPARE(reader.Search(QStringLiteral("天気"), 100).size(), 8);
        QCOMPARE(reader.Search(texts[0], 100).size(), 0);
        SqliteConnection peer;
        peer.open(m_path);
        peer.execute(QStringLiteral("INSERT INTO entries_text(entries_text, rank) VALUES "
                                    "('integrity-check', 1)"));
    }
}

void TestHistoryStore::thumbnailFits_data() {
    QTest::addColumn<QImage>("image");
    QTest::newRow("noise 3840x2160") << NoiseImage(3840, 2160);
    QTest::newRow("noise 1000x1000") << NoiseImage(1000, 1000);
    QTest::newRow("thin noise 5000x3") << NoiseImage(5000, 3);
    QImage flat(64, 32, QImage::Format_ARGB32);
    flat.fill(Qt::darkCyan);
    QTest::newRow("small flat 64x32") << flat;
}

void TestHistoryStore::thumbnailFits() {
    QFETCH(QImage, image);
    const QByteArray png = HistoryThumbnail(image);
    QVERIFY(!png.isEmpty());
    QVERIFY2(png.size() <= kHistoryThumbnailMaxBytes, QByteArray::number(png.size()));
    const QImage thumbnail = QImage::fromData(png, "PNG");
    QVERIFY(!thumbnail.isNull());
    const int longest = std::max(image.width(), image.height());
    QVERIFY(std::max(thumbnail.width(), thumbnail.height()) <= kHistoryThumbnailMaxSide);
    if (longest <= kHistoryThumbnailMaxSide && png.size() < kHistoryThumbnailMaxBytes / 2)
        QCOMPARE(thumbnail.size(), image.size()); // small enough as it is
    // The shape stays, to a pixel.
    const double scale = double(std::max(thumbnail.width(), thumbnail.height())) / longest;
    QVERIFY(std::abs(thumbnail.width() - image.width() * scale) <= 1.0);
    QVERIFY(std::abs(thumbnail.height() - image.height() * scale) <= 1.0);
    QCOMPARE(HistoryThumbnail(QImage()), QByteArray());
}

void TestHistoryStore::onlyTheHostIsKept_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::newRow("key as user info and query")
        << QStringLiteral(
               "https://user:sk-SECRET-1@API.Example.com:8443/v1/chat?key=sk-SECRET-2#sk-SECRET-3")
        << QStringLiteral("api.example.com");
    QTest::newRow("key in the query")
        << QStringLiteral(
               "https://generativelanguage.googleapis.com/v1beta/openai/?key=AIza-SECRET-4")
        << QStringLiteral("generativelanguage.googleapis.com");
    QTest::newRow("local server with a port")
        << QStringLiteral("http://localhost:11434/v1") << QStringLiteral("localhost");
    QTest::newRow("IPv6") << QStringLiteral("http://[::1]:8080/v1") << QStringLiteral("::1");
    QTest::newRow("no scheme") << QStringLiteral("api.openai.com/v1/SECRET-5")
                               << QStringLiteral("api.openai.com");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("no URL") << QStringLiteral("not a url SECRET-6") << QString();
}

void TestHistoryStore::onlyTheHostIsKept() {
    QFETCH(QString, url);
    QFETCH(QString, host);
    QCOMPARE(EndpointHost(url), host);

    THistoryNewEntry given;
    given.whenMs = 5;
    given.endpointUrl = url;
    given.recognizedText = QStringLiteral("text");
    const qint64 id = m_store->Add(MakeHistoryEntry(given));
    QCOMPARE(m_store->Entry(id)->host, host);
    QVERIFY(!FileHolds(m_path, QStringLiteral("SECRET")));
}

void TestHistoryStore::foreignOrNewerFilesAreRefusedUntouched_data() {
    QTest::addColumn<bool>("foreign");
    QTest::newRow("newer schema") << false;
    QTest::newRow("another program's file") << true;
}

void TestHistoryStore::foreignOrNewerFilesAreRefusedUntouched() {
    QFETCH(bool, foreign);
    addFive();
    m_store->Close();
    if (foreign) {
        QVERIFY(QFile::remove(m_path));
        SqliteConnection peer;
        peer.open(m_path);
        peer.execute(QStringLiteral("CREATE TABLE notes (line TEXT)"));
        peer.execute(QStringLiteral("INSERT INTO notes VALUES ('kept')"));
    } else {
        SqliteConnection peer;
        peer.open(m_path);
        peer.execute(QStringLiteral("PRAGMA user_version = 2"));
    }
    const QByteArray before = FileBytes(m_path);
    try {
        m_store->Open(m_path);
        QFAIL("opened");
    } catch (const EHistoryError &e) {
        QCOMPARE(e.kind(), THistoryFailure::Damaged);
        QVERIFY2(e.message().contains(QStringLiteral("history.db")), qPrintable(e.message()));
    }
    QVERIFY(!m_store->IsOpen());
    QCOMPARE(FileBytes(m_path), before);
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_history_store.moc"
