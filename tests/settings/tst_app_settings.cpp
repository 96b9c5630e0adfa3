/*
 * Checks the settings layer against a store that each test opens through its own TestProfile.
 * Defaults read without writing any row, and each setter stores its value under an exact key in a
 * fixed text form. Bounded integers are clamped on read but stored as given, API keys are stored
 * in protected form, and capture range slots 1 to 9 hold JSON while other indexes throw.
 * Data-driven tests pass setters and getters as std::function columns, so one test body covers
 * many keys. Rows written with TSettings::WriteValue act as hand edits, and rawValue and rowCount
 * inspect the store directly.
 */
#include "base/app_error.h"
#include "settings/app_settings.h"
#include "test_profile.h"

#include <QtTest>

// Each slot ending in _data feeds the slot of the same name without the suffix, which QtTest runs
// once per data row.
class TestAppSettings : public QObject {
    Q_OBJECT

private slots:
    void freshDatabaseReadsDefaults();
    void valuesRoundTripUnderTheirKeys_data();
    void valuesRoundTripUnderTheirKeys();
    void boundedIntegersReadWithinTheirRange_data();
    void boundedIntegersReadWithinTheirRange();
    void apiKeysAreStoredProtected();
    void sameAsOcrLeavesOwnValues();
    void rangeSlots();
    void rangeIndexOutOfRange_data();
    void rangeIndexOutOfRange();
};

// Every getter is read on an empty store, so each expected value here is the getter's own fallback
// and not a stored row.
void TestAppSettings::freshDatabaseReadsDefaults() {
    TestProfile profile;
    profile.openStore();
    for (const QString &text : {TAppSettings::OcrEndpoint(), TAppSettings::OcrModel(),
                                TAppSettings::OcrApiKey(), TAppSettings::TranslateEndpoint(),
                                TAppSettings::TranslateModel(), TAppSettings::TranslateApiKey(),
                                TAppSettings::BlockEndpoint(), TAppSettings::BlockModel(),
                                TAppSettings::BlockApiKey(), TAppSettings::TranslateInstruction(),
                                TAppSettings::AdditionalInstruction(), TAppSettings::Language()})
        QCOMPARE(text, QString());
    // No CA file of its own: the system's certificates.
    for (const QString &text :
         {TAppSettings::OcrCaFile(), TAppSettings::TranslateCaFile(), TAppSettings::BlockCaFile()})
        QCOMPARE(text, QString());
    QCOMPARE(TAppSettings::Style(), QStringLiteral("Windows11 Modern Light"));
    QCOMPARE(TAppSettings::TranslateSameAsOcr(), false);
    QCOMPARE(TAppSettings::BlockSameAsOcr(), false);
    QCOMPARE(TAppSettings::AutoClose(), false);
    QCOMPARE(TAppSettings::AutoTranslation(), true);
    QCOMPARE(TAppSettings::ImageSize(), 1000);
    QCOMPARE(TAppSettings::ImagePositionType(), 0);
    QCOMPARE(TAppSettings::FormMainLeft(), 0);
    QCOMPARE(TAppSettings::FormMainTop(), 0);
    QCOMPARE(TAppSettings::FormMainWidth(), 1024);
    QCOMPARE(TAppSettings::FormMainHeight(), 768);
    QCOMPARE(TAppSettings::TranslationPanelHeight(), 350);
    QCOMPARE(TAppSettings::FormCaptureLeft(), 0);
    QCOMPARE(TAppSettings::FormCaptureTop(), 0);
    QCOMPARE(TAppSettings::FormCaptureWidth(), 1024);
    QCOMPARE(TAppSettings::FormCaptureHeight(), 768);
    QCOMPARE(TAppSettings::CaptureDelay(), 0);
    // These defaults also serve as the fallback for unreadable rows: WatchSettleTime 400 and
    // WatchChangeThreshold 20 are what the clamping rows below expect for non-numeric text.
    QCOMPARE(TAppSettings::WatchSettleTime(), 400);
    QCOMPARE(TAppSettings::WatchChangeThreshold(), 20);
    QCOMPARE(TAppSettings::WatchRequestsPerMinute(), 20);
    QCOMPARE(TAppSettings::StreamIncludeUsage(), false);
    QCOMPARE(TAppSettings::ImageMaxSide(), 0);
    QCOMPARE(TAppSettings::MaxAnswerLength(), 200000);
    QCOMPARE(TAppSettings::HistoryEnabled(), true);
    QCOMPARE(TAppSettings::HistoryLimit(), 10000);
    // Slots 1 to 9 are the valid range indexes, and each empty slot must compare equal to a
    // default-constructed TCaptureRect.
    for (int slot = 1; slot <= 9; ++slot)
        QCOMPARE(TAppSettings::GetOcrRect(slot), TCaptureRect());
    QCOMPARE(profile.rowCount(), 0); // reading never writes
}

// Each row writes through a setter and checks the stored row under the exact key.
void TestAppSettings::valuesRoundTripUnderTheirKeys_data() {
    // stored is the exact text the row must hold after the write, compared against the raw store
    // and not through a getter.
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::function<void()>>("write");
    QTest::addColumn<std::function<bool()>>("readBack");
    QTest::addColumn<QString>("stored");
    const QString url = QStringLiteral("http://localhost:1234/v1");
    // The inner closures capture by copy, so each keeps its own setter, getter and value after the
    // helper returns; the row name is the key itself.
    auto text = [&](const char *key, void (*set)(const QString &), QString (*get)(),
                    const QString &value) {
        QTest::newRow(key) << QString::fromLatin1(key) << std::function<void()>([=] { set(value); })
                           << std::function<bool()>([=] { return get() == value; }) << value;
    };
    auto integer = [&](const char *key, void (*set)(int), int (*get)(), int value) {
        QTest::newRow(key) << QString::fromLatin1(key) << std::function<void()>([=] { set(value); })
                           << std::function<bool()>([=] { return get() == value; })
                           << QString::number(value);
    };
    // Booleans are expected stored as -1 for true and 0 for false, e.g. AutoTranslation set to
    // false must leave the text "0".
    auto flag = [&](const char *key, void (*set)(bool), bool (*get)(), bool value) {
        QTest::newRow(key) << QString::fromLatin1(key) << std::function<void()>([=] { set(value); })
                           << std::function<bool()>([=] { return get() == value; })
                           << (value ? QStringLiteral("-1") : QStringLiteral("0"));
    };
    text("OcrEndpoint", TAppSettings::SetOcrEndpoint, TAppSettings::OcrEndpoint, url);
    text("OcrModel", TAppSettings::SetOcrModel, TAppSettings::OcrModel,
         QStringLiteral("qwen2.5-vl"));
    flag("TranslateSameAsOcr", TAppSettings::SetTranslateSameAsOcr,
         TAppSettings::TranslateSameAsOcr, true);
    text("TranslateEndpoint", TAppSettings::SetTranslateEndpoint, TAppSettings::TranslateEndpoint,
         url);
    text("TranslateModel", TAppSettings::SetTranslateModel, TAppSettings::TranslateModel,
         QStringLiteral("t"));
    flag("BlockSameAsOcr", TAppSettings::SetBlockSameAsOcr, TAppSettings::BlockSameAsOcr, true);
    text("BlockEndpoint", TAppSettings::SetBlockEndpoint, TAppSettings::BlockEndpoint, url);
    text("BlockModel", TAppSettings::SetBlockModel, TAppSettings::BlockModel, QStringLiteral("b"));
    // The path holds non-ASCII characters and a space, so the check covers text surviving the
    // store unchanged.
    const QString caFile = QStringLiteral("/etc/ssl/certs/私の CA.pem");
    text("OcrCaFile", TAppSettings::SetOcrCaFile, TAppSettings::OcrCaFile, caFile);
    text("TranslateCaFile", TAppSettings::SetTranslateCaFile, TAppSettings::TranslateCaFile,
         caFile);
    text("BlockCaFile", TAppSettings::SetBlockCaFile, TAppSettings::BlockCaFile, caFile);
    text("TranslateInstruction", TAppSettings::SetTranslateInstruction,
         TAppSettings::TranslateInstruction, QStringLiteral("Translate into English."));
    // The leading space and trailing CR LF must come back as given, so nothing on the way may trim
    // the text.
    text("AdditionalInstruction", TAppSettings::SetAdditionalInstruction,
         TAppSettings::AdditionalInstruction, QStringLiteral(" polite\r\n"));
    integer("ImageSize", TAppSettings::SetImageSize, TAppSettings::ImageSize, 1024);
    integer("ImagePositionType", TAppSettings::SetImagePositionType,
            TAppSettings::ImagePositionType, 1);
    text("Language", TAppSettings::SetLanguage, TAppSettings::Language, QStringLiteral("en"));
    text("Style", TAppSettings::SetStyle, TAppSettings::Style,
         QStringLiteral("Windows11 Modern Dark"));
    // A negative coordinate must round-trip and be stored as the text "-1920".
    integer("FormMainLeft", TAppSettings::SetFormMainLeft, TAppSettings::FormMainLeft, -1920);
    integer("FormMainTop", TAppSettings::SetFormMainTop, TAppSettings::FormMainTop, 40);
    integer("FormMainWidth", TAppSettings::SetFormMainWidth, TAppSettings::FormMainWidth, 800);
    integer("FormMainHeight", TAppSettings::SetFormMainHeight, TAppSettings::FormMainHeight, 600);
    integer("TranslationPanelHeight", TAppSettings::SetTranslationPanelHeight,
            TAppSettings::TranslationPanelHeight, 200);
    integer("FormCaptureLeft", TAppSettings::SetFormCaptureLeft, TAppSettings::FormCaptureLeft, 5);
    integer("FormCaptureTop", TAppSettings::SetFormCaptureTop, TAppSettings::FormCaptureTop, 6);
    integer("FormCaptureWidth", TAppSettings::SetFormCaptureWidth, TAppSettings::FormCaptureWidth,
            700);
    integer("FormCaptureHeight", TAppSettings::SetFormCaptureHeight,
            TAppSettings::FormCaptureHeight, 500);
    integer("CaptureDelay", TAppSettings::SetCaptureDelay, TAppSettings::CaptureDelay, 3);
    flag("AutoClose", TAppSettings::SetAutoClose, TAppSettings::AutoClose, true);
    flag("AutoTranslation", TAppSettings::SetAutoTranslation, TAppSettings::AutoTranslation, false);
    integer("WatchSettleTime", TAppSettings::SetWatchSettleTime, TAppSettings::WatchSettleTime,
            1250);
    // Threshold 0 and rate 600 are ends of their ranges according to the clamping rows below, so
    // they read back unclamped.
    integer("WatchChangeThreshold", TAppSettings::SetWatchChangeThreshold,
            TAppSettings::WatchChangeThreshold, 0);
    integer("WatchRequestsPerMinute", TAppSettings::SetWatchRequestsPerMinute,
            TAppSettings::WatchRequestsPerMinute, 600);
    flag("StreamIncludeUsage", TAppSettings::SetStreamIncludeUsage,
         TAppSettings::StreamIncludeUsage, true);
    integer("ImageMaxSide", TAppSettings::SetImageMaxSide, TAppSettings::ImageMaxSide, 1920);
    // 0 is the lower end of the MaxAnswerLength range, since "-5" reads as 0 below.
    integer("MaxAnswerLength", TAppSettings::SetMaxAnswerLength, TAppSettings::MaxAnswerLength, 0);
    flag("HistoryEnabled", TAppSettings::SetHistoryEnabled, TAppSettings::HistoryEnabled, false);
    integer("HistoryLimit", TAppSettings::SetHistoryLimit, TAppSettings::HistoryLimit, 250);
}

void TestAppSettings::valuesRoundTripUnderTheirKeys() {
    QFETCH(QString, key);
    QFETCH(std::function<void()>, write);
    QFETCH(std::function<bool()>, readBack);
    QFETCH(QString, stored);
    TestProfile profile;
    profile.openStore();
    write();
    QVERIFY(readBack());
    QCOMPARE(profile.rawValue(key), std::optional<QString>(stored));
    // A row count of 1 shows the setter wrote only its own key and touched no other row.
    QCOMPARE(profile.rowCount(), 1);
}

// A row edited by hand reads as the nearest end of its setting's range; text that is no
// 32-bit decimal reads as the default. The setter stores what it is given.
void TestAppSettings::boundedIntegersReadWithinTheirRange_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::function<int()>>("read");
    QTest::addColumn<std::function<void(int)>>("write");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    // Setting pairs a key with its getter and setter as plain function pointers, which convert
    // into the std::function columns in row.
    struct Setting {
        const char *key;
        int (*read)();
        void (*write)(int);
    };
    const Setting delay{"CaptureDelay", TAppSettings::CaptureDelay, TAppSettings::SetCaptureDelay};
    const Setting settle{"WatchSettleTime", TAppSettings::WatchSettleTime,
                         TAppSettings::SetWatchSettleTime};
    const Setting threshold{"WatchChangeThreshold", TAppSettings::WatchChangeThreshold,
                            TAppSettings::SetWatchChangeThreshold};
    const Setting rate{"WatchRequestsPerMinute", TAppSettings::WatchRequestsPerMinute,
                       TAppSettings::SetWatchRequestsPerMinute};
    const Setting side{"ImageMaxSide", TAppSettings::ImageMaxSide, TAppSettings::SetImageMaxSide};
    // Row names join the key and the stored text, e.g. "WatchSettleTime 49", so a failing case
    // names itself.
    auto row = [](const Setting &setting, const char *stored, int expected) {
        QTest::addRow("%s %s", setting.key, stored)
            << QString::fromLatin1(setting.key) << std::function<int()>(setting.read)
            << std::function<void(int)>(setting.write) << QString::fromLatin1(stored) << expected;
    };
    // CaptureDelay reads within 0 to 9: "12" gives 9, "-3" gives 0, and "soon" falls back to the
    // default 0.
    row(delay, "12", 9);
    row(delay, "-3", 0);
    row(delay, "soon", 0);
    row(delay, "9", 9);
    // WatchSettleTime reads within 50 to 10000 with default 400: "49" gives 50, "10001" gives
    // 10000, and "400ms" is not a plain decimal, so it gives 400.
    row(settle, "0", 50);
    row(settle, "49", 50);
    row(settle, "50", 50);
    row(settle, "10000", 10000);
    row(settle, "10001", 10000);
    row(settle, "-400", 50);
    row(settle, "2147483647", 10000);
    row(settle, "99999999999", 400); // past 32 bits: not a number of this kind
    row(settle, "400ms", 400);
    // ImageMaxSide is clamped to 0 through 16384.
    row(side, "-1", 0);
    row(side, "16385", 16384);
    const Setting answer{"MaxAnswerLength", TAppSettings::MaxAnswerLength,
                         TAppSettings::SetMaxAnswerLength};
    // MaxAnswerLength is clamped to 0 through 100000000, and HistoryLimit to 1 through 1000000.
    row(answer, "-5", 0);
    row(answer, "100000001", 100000000);
    const Setting history{"HistoryLimit", TAppSettings::HistoryLimit,
                          TAppSettings::SetHistoryLimit};
    row(history, "0", 1);
    row(history, "2000000", 1000000);
    row(threshold, "-1", 0);
    row(threshold, "0", 0);
    row(threshold, "10000", 10000);
    row(threshold, "10001", 10000);
    // "0.5" and " 7" must be rejected whole, so a fraction or a leading space reads as the default
    // 20 rather than as 0 or 7.
    row(threshold, "0.5", 20);
    row(threshold, " 7", 20);
    // The rate range is 1 to 600. The smallest 32-bit value "-2147483648" still parses and clamps
    // to 1, while "many" gives the default 20.
    row(rate, "0", 1);
    row(rate, "1", 1);
    row(rate, "600", 600);
    row(rate, "601", 600);
    row(rate, "-2147483648", 1);
    row(rate, "many", 20);
}

void TestAppSettings::boundedIntegersReadWithinTheirRange() {
    QFETCH(QString, key);
    QFETCH(std::function<int()>, read);
    QFETCH(std::function<void(int)>, write);
    QFETCH(QString, stored);
    QFETCH(int, expected);
    TestProfile profile;
    profile.openStore();
    // WriteValue bypasses the typed setter, so the row holds the raw text exactly as a hand edit
    // would leave it.
    TSettings::WriteValue(key, stored);
    QCOMPARE(read(), expected);
    QCOMPARE(profile.rawValue(key), std::optional<QString>(stored)); // reading repairs nothing
    // -12345 lies below the lower end of every range tested here, yet the setter must store it
    // unchanged, so clamping happens only on read.
    write(-12345);
    QCOMPARE(profile.rawValue(key), std::optional<QString>(QStringLiteral("-12345")));
}

void TestAppSettings::apiKeysAreStoredProtected() {
    TestProfile profile;
    profile.openStore();
    const QString key = QStringLiteral("sk-live-abcdef0123456789");
    TAppSettings::SetOcrApiKey(key);
    TAppSettings::SetTranslateApiKey(QStringLiteral("翻訳キー"));
    TAppSettings::SetBlockApiKey(key);
    QCOMPARE(TAppSettings::OcrApiKey(), key);
    QCOMPARE(TAppSettings::TranslateApiKey(), QStringLiteral("翻訳キー"));
    QCOMPARE(TAppSettings::BlockApiKey(), key);
    // value_or turns a missing row into empty text, which the next check rejects.
    const QString stored = profile.rawValue(QStringLiteral("OcrApiKey")).value_or(QString());
    QVERIFY(!stored.isEmpty());
    // The stored text must not contain a piece of the plain key.
    QVERIFY(!stored.contains(QStringLiteral("abcdef")));
    // The same key set for OCR and for Block must give different stored texts, so equal inputs do
    // not produce equal rows.
    QVERIFY(stored != profile.rawValue(QStringLiteral("BlockApiKey")));

    // Clearing stores the protected empty text, which reads as no key.
    TAppSettings::SetOcrApiKey(QString());
    QVERIFY(!profile.rawValue(QStringLiteral("OcrApiKey")).value_or(QString()).isEmpty());
    QCOMPARE(TAppSettings::OcrApiKey(), QString());

    // A row edited by hand reads as no key, without an error.
    TSettings::WriteValue(QStringLiteral("TranslateApiKey"), QStringLiteral("plain text"));
    QCOMPARE(TAppSettings::TranslateApiKey(), QString());
}

// Switching TranslateSameAsOcr on and back off must leave the translation endpoint, model and key
// that were stored before it.
void TestAppSettings::sameAsOcrLeavesOwnValues() {
    TestProfile profile;
    profile.openStore();
    TAppSettings::SetTranslateEndpoint(QStringLiteral("https://example.invalid/v1"));
    TAppSettings::SetTranslateModel(QStringLiteral("own"));
    TAppSettings::SetTranslateApiKey(QStringLiteral("own key"));
    TAppSettings::SetTranslateSameAsOcr(true);
    TAppSettings::SetTranslateSameAsOcr(false);
    QCOMPARE(TAppSettings::TranslateEndpoint(), QStringLiteral("https://example.invalid/v1"));
    QCOMPARE(TAppSettings::TranslateModel(), QStringLiteral("own"));
    QCOMPARE(TAppSettings::TranslateApiKey(), QStringLiteral("own key"));
}

void TestAppSettings::rangeSlots() {
    TestProfile profile;
    profile.openStore();
    // The four numbers appear in the stored JSON as Left 10, Top 20, Right 310 and Bottom 220, so
    // their order is left, top, right, bottom.
    TCaptureRect range{QStringLiteral("abc"), {10, 20, 310, 220}};
    TAppSettings::SetOcrRect(4, range);
    // The row must match this compact JSON exactly, with Name before Rect and no spaces.
    QCOMPARE(profile.rawValue(QStringLiteral("OcrRange4")),
             std::optional<QString>(QStringLiteral(
                 R"({"Name":"abc","Rect":{"Left":10,"Top":20,"Right":310,"Bottom":220}})")));
    QCOMPARE(TAppSettings::GetOcrRect(4), range);
    // A slot never written reads as the empty default.
    QCOMPARE(TAppSettings::GetOcrRect(5), TCaptureRect());

    // Emptying a slot stores the initial value.
    TAppSettings::SetOcrRect(4, TCaptureRect());
    QCOMPARE(profile.rawValue(QStringLiteral("OcrRange4")),
             std::optional<QString>(
                 QStringLiteral(R"({"Name":"","Rect":{"Left":0,"Top":0,"Right":0,"Bottom":0}})")));

    // Text that is not valid JSON in a slot reads as the empty rect, and the call does not throw.
    TSettings::WriteValue(QStringLiteral("OcrRange9"), QStringLiteral("{broken"));
    QCOMPARE(TAppSettings::GetOcrRect(9), TCaptureRect());

    // A name holding a lone surrogate, as a stored escape can give, survives save and load.
    TSettings::WriteValue(
        QStringLiteral("OcrRange8"),
        QStringLiteral(R"({"Name":"a\ude00","Rect":{"Left":1,"Top":2,"Right":3,"Bottom":4}})"));
    const TCaptureRect lone = TAppSettings::GetOcrRect(8);
    // The escape decodes to the single UTF-16 unit 0xDE00 after "a". Saving it to slot 7 and
    // reading it back must keep that unit.
    QCOMPARE(lone.Name, QStringLiteral("a") + QChar(0xDE00));
    TAppSettings::SetOcrRect(7, lone);
    QCOMPARE(TAppSettings::GetOcrRect(7), lone);
}

void TestAppSettings::rangeIndexOutOfRange_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("0") << 0;
    QTest::newRow("10") << 10;
    QTest::newRow("-1") << -1;
}

// Indexes 0, 10 and -1 lie just outside the valid range 1 to 9 on both sides. The getter and the
// setter must each throw EArgumentOutOfRange with the index in the message, e.g. "Index out of
// range. [10]".
void TestAppSettings::rangeIndexOutOfRange() {
    QFETCH(int, index);
    TestProfile profile; // no store open: the check comes before any database access
    const QString expected = QStringLiteral("Index out of range. [%1]").arg(index);
    try {
        TAppSettings::GetOcrRect(index);
        // Reached only when the call returned normally instead of throwing.
        QFAIL("no error");
    } catch (const EArgumentOutOfRange &e) {
        QCOMPARE(e.message(), expected);
    }
    try {
        TAppSettings::SetOcrRect(index, TCaptureRect());
        QFAIL("no error");
    } catch (const EArgumentOutOfRange &e) {
        QCOMPARE(e.message(), expected);
    }
}

// Runs every private slot under a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
