#include "history/history_store.h"
#include "history_fixture.h"
#include "i18n/language.h"
#include "i18n/window_captions.h"
#include "settings/sqlite_connection.h"
#include "ui/history_form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

using Ids = QList<qint64>;

// Five entries in the order they are added: ids 1 to 5, the newest last. The recognised texts
// run over several lines, so the list's first lines and the whole texts differ.
const QStringList kTitles = {QStringLiteral("メモ帳"), QStringLiteral("Firefox"),
                             QStringLiteral("ゲーム"), QStringLiteral("微信"),
                             QStringLiteral("카카오톡")};
const QStringList kRecognized = {
    QStringLiteral("今日は晴れです。\n散歩に行きました。"),
    QStringLiteral("\n  東京の天気予報\n明日は雨です。"),
    QStringLiteral("勇者は魔王の城に向かった。\n仲間は三人。"),
    QStringLiteral("我们明天去北京吃烤鸭。"),
    QStringLiteral("안녕하세요, 만나서 반갑습니다."),
};
const QStringList kTranslations = {
    QStringLiteral("It is sunny today.\nI went for a walk."),
    QStringLiteral("The Tokyo weather forecast\nIt will rain tomorrow."),
    QStringLiteral("The hero headed for the Demon King's castle.\nHe has three companions."),
    QStringLiteral("Tomorrow we go to Beijing to eat roast duck."),
    QStringLiteral("Hello, nice to meet you. C++ \"quoted\" (AND) NEAR* a\\b"),
};
constexpr qint64 kFirstWhenMs = 1700000000000;

// A window's picture: a plain colour with a frame, of the shape given.
QImage windowPicture(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 4));
    painter.drawRect(image.rect().adjusted(2, 2, -2, -2));
    painter.fillRect(QRect(12, 12, width / 2, 10), Qt::white);
    return image;
}

Ids listedIds(const QListWidget *list) {
    Ids ids;
    for (int row = 0; row < list->count(); ++row)
        ids.append(list->item(row)->data(Qt::UserRole).toLongLong());
    return ids;
}

// The lines shown greyed and marked as waiting to be deleted; none of them can be chosen.
Ids pendingIds(const QListWidget *list) {
    Ids ids;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        const bool greyed = item->flags() == Qt::NoItemFlags && !item->isSelected();
        const bool marked = item->text().section(u'\n', 2).startsWith(QStringLiteral("(削除待ち)"));
        if (greyed != marked)
            return {-1}; // half marked
        if (greyed)
            ids.append(item->data(Qt::UserRole).toLongLong());
    }
    return ids;
}

// Types the text key by key, as a user (or an input method committing a character at a time)
// does; QTest::keyClicks takes Latin-1 only.
void typeText(QWidget *widget, const QString &text) {
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Scrolls the list to its end and says how many lines it holds then.
int scrolledToEnd(QListWidget *list) {
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    return list->count();
}

// Answers the next message box with the given button, noting its text.
void answerNextBox(QString &text, QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [&text, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(text, button);
            return;
        }
        text = box->text();
        box->button(button)->click();
    });
}

} // namespace

class TestHistoryForm : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsNewestFirstWithFirstLinesAndTime();
    void searchFiltersAsYouType_data();
    void searchFiltersAsYouType();
    void chosenEntryIsShownCopiedAndTranslatedAgain();
    void deleteTakesTheSelectedEntries();
    void clearAllAsksFirst();
    void clearAllDefaultsToNo();
    void foundLinesShowTheWordsInBold_data();
    void foundLinesShowTheWordsInBold();
    void noMatchNoteLeavesTheListInPlace();
    void thumbnailsAreDrawnAtTheScreensRatio();
    void opensCentredOverItsOwnerThenWhereLeft();
    void pagingLoadsTheRestNearTheEnd_data();
    void pagingLoadsTheRestNearTheEnd();
    void refreshKeepsSearchSelectionAndAddsNewEntries();
    void unusableStoreShowsANote_data();
    void unusableStoreShowsANote();
    void storeErrorIsShownNotThrown();
    void keys();
    void captionsReachEveryControl();

private:
    void addSamples();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<THistoryStore> m_store;
    std::unique_ptr<TfrmHistory> m_form;
};

void TestHistoryForm::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<THistoryStore>();
    m_store->Open(THistoryStore::PathIn(m_dir->path()));
    m_form = std::make_unique<TfrmHistory>();
}

void TestHistoryForm::cleanup() {
    m_form.reset();
    m_store.reset();
    m_dir.reset();
}

void TestHistoryForm::addSamples() {
    const QList<QImage> pictures = {
        windowPicture(320, 180, QColor(0x4a, 0x90, 0xd9)),
        windowPicture(120, 240, QColor(0xe0, 0x8a, 0x3c)),
        windowPicture(320, 240, QColor(0x5c, 0xb8, 0x5c)),
        QImage(), // no picture: the line keeps its place for one
        windowPicture(300, 100, QColor(0xa0, 0x6c, 0xd5)),
    };
    for (int i = 0; i < kTitles.size(); ++i) {
        THistoryEntry entry = SampleEntry(kTitles.at(i), kRecognized.at(i), kTranslations.at(i),
                                          kFirstWhenMs + i * qint64(3600000));
        entry.thumbnailPng = HistoryThumbnail(pictures.at(i));
        QCOMPARE(m_store->Add(entry), qint64(i + 1));
    }
}

void TestHistoryForm::listsNewestFirstWithFirstLinesAndTime() {
    addSamples();
    m_form->SetStore(m_store.get());
    QListWidget *list = m_form->lsbEntries();
    QCOMPARE(listedIds(list), Ids({5, 4, 3, 2, 1}));
    QVERIFY(!m_form->lblNote()->isVisible() && m_form->lblNote()->text().isEmpty());

    // Entry 2 begins with a blank line: its first line is the first that holds anything.
    const QStringList lines = list->item(3)->text().split(u'\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("東京の天気予報"));
    QCOMPARE(lines.at(1), QStringLiteral("The Tokyo weather forecast"));
    const QString when = QLocale().toString(
        QDateTime::fromMSecsSinceEpoch(kFirstWhenMs + 3600000).toLocalTime(), QLocale::ShortFormat);
    QVERIFY2(lines.at(2).startsWith(when) && lines.at(2).endsWith(u"Firefox"),
             qPrintable(lines.at(2)));

    // A title that breaks lines still leaves each entry three lines.
    const qint64 broken = m_store->Add(SampleEntry("first\nsecond", "one", "two"));
    m_form->Refresh();
    QCOMPARE(listedIds(list).first(), broken);
    QCOMPARE(list->item(0)->text().split(u'\n').size(), 3);
    QVERIFY(list->item(0)->text().endsWith(u"first second"));
    m_store->Delete({broken});
    m_form->Refresh();

    // Thumbnails follow the list, each centred in a box of the same size; entry 4 has none.
    QTRY_VERIFY(!m_form->ThumbnailsPending());
    const QSize box = list->iconSize();
    for (int row = 0; row < list->count(); ++row) {
        const QImage icon = list->item(row)->icon().pixmap(box).toImage();
        QCOMPARE(icon.size(), box);
        QCOMPARE(qAlpha(icon.pixel(box.width() / 2, box.height() / 2)), row == 1 ? 0 : 255);
    }
    // Entry 2's picture stands upright: the box's corners stay empty beside it.
    QCOMPARE(qAlpha(list->item(3)->icon().pixmap(box).toImage().pixel(0, 0)), 0);
    QCOMPARE(list->item(3)->icon().pixmap(box).toImage().pixelColor(box.width() / 2,
                                                                    box.height() / 2 + 20),
             QColor(0xe0, 0x8a, 0x3c));
    // Nothing is chosen yet, so nothing can be copied, translated or deleted.
    QVERIFY(m_form->memRecognized()->toPlainText().isEmpty());
    QVERIFY(!m_form->btnCopy()->isEnabled() && !m_form->btnRetranslate()->isEnabled());
    QVERIFY(!m_form->btnDelete()->isEnabled());
    QVERIFY(m_form->btnClear()->isEnabled());
}

void TestHistoryForm::searchFiltersAsYouType_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Ids>("expected");

    QTest::newRow("japanese word") << QStringLiteral("魔王の城") << Ids{3};
    QTest::newRow("two characters") << QStringLiteral("勇者") << Ids{3};
    QTest::newRow("title") << QStringLiteral("firefox") << Ids{2};
    QTest::newRow("two words, both needed") << QStringLiteral("tomorrow rain") << Ids{2};
    QTest::newRow("in two entries") << QStringLiteral("tomorrow") << Ids{4, 2};
    QTest::newRow("nothing") << QStringLiteral("存在しない言葉") << Ids{};
    // The search's own syntax is only text.
    QTest::newRow("quotes") << QStringLiteral("\"quoted\"") << Ids{5};
    QTest::newRow("operators") << QStringLiteral("(AND) NEAR*") << Ids{5};
    QTest::newRow("lone quote") << QStringLiteral("\"") << Ids{5};
    QTest::newRow("lone star") << QStringLiteral("*") << Ids{5};
    QTest::newRow("lone backslash") << QStringLiteral("\\") << Ids{5};
    QTest::newRow("open parenthesis") << QStringLiteral("(") << Ids{5};
}

void TestHistoryForm::searchFiltersAsYouType() {
    QFETCH(QString, typed);
    QFETCH(Ids, expected);
    addSamples();
    m_form->SetStore(m_store.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    typeText(m_form->edtSearch(), typed);
    QCOMPARE(m_form->edtSearch()->text(), typed);
    QTRY_COMPARE(listedIds(m_form->lsbEntries()), expected);
    // A failed search would show its error; a search that finds nothing says so.
    QCOMPARE(m_form->lblNote()->text(),
             expected.isEmpty() ? QStringLiteral("一致する履歴はありません。") : QString());

    // Emptied, the box lists everything again.
    m_form->edtSearch()->clear();
    QTRY_COMPARE(listedIds(m_form->lsbEntries()), Ids({5, 4, 3, 2, 1}));
    QVERIFY(m_form->lblNote()->text().isEmpty());
}

void TestHistoryForm::chosenEntryIsShownCopiedAndTranslatedAgain() {
    addSamples();
    m_form->SetStore(m_store.get());
    QSignalSpy retranslate(m_form.get(), &TfrmHistory::retranslateRequested);

    m_form->lsbEntries()->setCurrentRow(2); // entry 3
    QCOMPARE(m_form->memRecognized()->toPlainText(), kRecognized.at(2));
    QCOMPARE(m_form->memTranslation()->toPlainText(), kTranslations.at(2));
    QVERIFY(m_form->memRecognized()->isReadOnly() && m_form->memTranslation()->isReadOnly());

    QApplication::clipboard()->clear();
    m_form->btnCopy()->click();
    QCOMPARE(QApplication::clipboard()->text(), kRecognized.at(2) + "\n\n" + kTranslations.at(2));

    m_form->btnRetranslate()->click();
    QCOMPARE(retranslate.size(), 1);
    QCOMPARE(retranslate.first().first().toString(), kRecognized.at(2));

    // Another choice shows, copies and translates that one.
    m_form->lsbEntries()->setCurrentRow(4); // entry 1
    QCOMPARE(m_form->memTranslation()->toPlainText(), kTranslations.at(0));
    m_form->btnCopy()->click();
    QCOMPARE(QApplication::clipboard()->text(), kRecognized.at(0) + "\n\n" + kTranslations.at(0));

    // Nothing chosen: nothing shown.
    m_form->lsbEntries()->clearSelection();
    QVERIFY(m_form->memRecognized()->toPlainText().isEmpty());
    QVERIFY(!m_form->btnCopy()->isEnabled() && !m_form->btnRetranslate()->isEnabled());
}

void TestHistoryForm::deleteTakesTheSelectedEntries() {
    addSamples();
    m_form->SetStore(m_store.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QSignalSpy deleted(m_form.get(), &TfrmHistory::deleteRequested);
    QListWidget *list = m_form->lsbEntries();

    // Two lines chosen with Ctrl, the Delete key in the list.
    list->setFocus();
    list->setCurrentRow(1);                              // entry 4
    list->setCurrentRow(3, QItemSelectionModel::Select); // entry 2
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().first().value<Ids>(), Ids({4, 2}));
    // They stay, greyed and marked, until the writer has deleted them.
    QCOMPARE(listedIds(list), Ids({5, 4, 3, 2, 1}));
    QCOMPARE(pendingIds(list), Ids({4, 2}));
    // The first line below that is not going is chosen next.
    QCOMPARE(m_form->memRecognized()->toPlainText(), kRecognized.at(2));

    // Reading again before the writer has deleted them keeps them pending; afterwards they
    // are gone.
    m_form->Refresh();
    QCOMPARE(pendingIds(list), Ids({4, 2}));
    QCOMPARE(m_store->Delete({4, 2}), 2);
    m_form->Refresh();
    QCOMPARE(listedIds(list), Ids({5, 3, 1}));
    QCOMPARE(pendingIds(list), Ids{});

    // Delete in the search box deletes a character, not an entry.
    m_form->edtSearch()->setFocus();
    QTest::keyClick(m_form->edtSearch(), Qt::Key_Delete);
    QCOMPARE(deleted.size(), 1);

    // The button does what the key does.
    list->setCurrentRow(2); // entry 1
    m_form->btnDelete()->click();
    QCOMPARE(deleted.size(), 2);
    QCOMPARE(deleted.last().first().value<Ids>(), Ids({1}));
    QCOMPARE(pendingIds(list), Ids({1}));

    // Deletions an earlier run left are shown pending as well.
    m_form->MarkDeletionsPending({5}, false);
    QCOMPARE(pendingIds(list), Ids({5, 1}));
    QVERIFY(m_form->DeletionPending(5) && !m_form->DeletionPending(3));
}

void TestHistoryForm::clearAllAsksFirst() {
    addSamples();
    m_form->SetStore(m_store.get());
    QSignalSpy cleared(m_form.get(), &TfrmHistory::clearRequested);

    QString asked;
    answerNextBox(asked, QMessageBox::No);
    m_form->btnClear()->click();
    QCOMPARE(asked, QStringLiteral("履歴をすべて削除します。よろしいですか？"));
    QCOMPARE(cleared.size(), 0);
    QCOMPARE(m_form->lsbEntries()->count(), 5);

    m_form->lsbEntries()->setCurrentRow(0);
    answerNextBox(asked, QMessageBox::Yes);
    m_form->btnClear()->click();
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(pendingIds(m_form->lsbEntries()), Ids({5, 4, 3, 2, 1}));
    QVERIFY(m_form->memRecognized()->toPlainText().isEmpty());

    // Read again before the writer has cleared: the old entries stay pending, a newer one
    // shows as it is.
    const qint64 newer = m_store->Add(SampleEntry("new", "新しい", "new"));
    m_form->Refresh();
    QCOMPARE(listedIds(m_form->lsbEntries()), Ids({newer, 5, 4, 3, 2, 1}));
    QCOMPARE(pendingIds(m_form->lsbEntries()), Ids({5, 4, 3, 2, 1}));
    m_store->Clear();
    m_form->Refresh();
    QCOMPARE(m_form->lsbEntries()->count(), 0);
    QCOMPARE(m_form->lblNote()->text(), QStringLiteral("履歴はまだありません。"));
}

void TestHistoryForm::clearAllDefaultsToNo() {
    addSamples();
    m_form->SetStore(m_store.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QSignalSpy cleared(m_form.get(), &TfrmHistory::clearRequested);

    // Enter answers the question with its default button.
    bool noIsDefault = false;
    QTimer::singleShot(0, [&] {
        const auto answer = [&](const auto &self) -> void {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(0, [self] { self(self); });
                return;
            }
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Return);
        };
        answer(answer);
    });
    m_form->btnClear()->click();
    QVERIFY(noIsDefault);
    QCOMPARE(cleared.size(), 0);
    QCOMPARE(pendingIds(m_form->lsbEntries()), Ids{});
}

void TestHistoryForm::foundLinesShowTheWordsInBold_data() {
    // The recognised and translated lines shown for the one entry found.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("recognizedLine");
    QTest::addColumn<QString>("translationLine");
    QTest::newRow("second lines") << QStringLiteral("明日 RAIN") << QStringLiteral("明日は雨です。")
                                  << QStringLiteral("It will rain tomorrow.");
    QTest::newRow("translation's second line only")
        << QStringLiteral("companions") << QStringLiteral("勇者は魔王の城に向かった。")
        << QStringLiteral("He has three companions.");
}

void TestHistoryForm::foundLinesShowTheWordsInBold() {
    QFETCH(QString, typed);
    QFETCH(QString, recognizedLine);
    QFETCH(QString, translationLine);
    addSamples();
    m_form->SetStore(m_store.get());
    m_form->resize(1200, 640);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QListWidget *list = m_form->lsbEntries();

    typeText(m_form->edtSearch(), typed);
    QTRY_COMPARE(list->count(), 1);
    QListWidgetItem *item = list->item(0);
    const QStringList lines = item->text().split(u'\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), recognizedLine);
    QCOMPARE(lines.at(1), translationLine);

    // The words are drawn differently from the rest: painted without them, the row changes,
    // and only where the text is.
    const QRect row = list->visualItemRect(item);
    const auto paintedRow = [&] {
        list->viewport()->repaint();
        return list->viewport()->grab(row).toImage();
    };
    const QImage highlighted = paintedRow();
    QCOMPARE(item->data(TfrmHistory::kSearchWordsRole).toStringList(),
             typed.split(u' ', Qt::SkipEmptyParts));
    item->setData(TfrmHistory::kSearchWordsRole, QVariant());
    const QImage plain = paintedRow();
    QVERIFY(highlighted != plain);
    const QRect icon(0, 0, list->iconSize().width() + 4, row.height());
    for (int y = 0; y < row.height(); ++y)
        for (int x = icon.left(); x < icon.right(); ++x)
            QCOMPARE(highlighted.pixel(x, y), plain.pixel(x, y));

    // Emptied, the lines are the first ones again, drawn as usual.
    m_form->edtSearch()->clear();
    QTRY_COMPARE(list->count(), 5);
    for (int i = 0; i < list->count(); ++i)
        QVERIFY(list->item(i)->data(TfrmHistory::kSearchWordsRole).isNull());
}

void TestHistoryForm::noMatchNoteLeavesTheListInPlace() {
    addSamples();
    m_form->SetStore(m_store.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QListWidget *list = m_form->lsbEntries();
    const QRect before(list->mapTo(m_form.get(), QPoint()), list->size());

    typeText(m_form->edtSearch(), QStringLiteral("存在しない言葉"));
    QTRY_COMPARE(list->count(), 0);
    QTRY_VERIFY(m_form->lblNote()->isVisible());
    QCOMPARE(m_form->lblNote()->text(), QStringLiteral("一致する履歴はありません。"));
    QApplication::processEvents();
    QCOMPARE(QRect(list->mapTo(m_form.get(), QPoint()), list->size()), before);
    // The note is seen, within the list.
    const QRect note(m_form->lblNote()->mapTo(m_form.get(), QPoint()), m_form->lblNote()->size());
    QVERIFY(!note.isEmpty());
    QVERIFY(before.contains(note));
    QVERIFY(m_form->lblNote()->height() >= m_form->lblNote()->heightForWidth(note.width()));

    m_form->edtSearch()->clear();
    QTRY_COMPARE(list->count(), 5);
    QVERIFY(!m_form->lblNote()->isVisible());
    QCOMPARE(QRect(list->mapTo(m_form.get(), QPoint()), list->size()), before);
}

void TestHistoryForm::thumbnailsAreDrawnAtTheScreensRatio() {
    // Columns one pixel wide, black and white: at twice the box's size they survive only in a
    // thumbnail drawn with twice its pixels.
    QImage stripes(192, 144, QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x)
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    THistoryEntry entry =
        SampleEntry(QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("t"));
    entry.thumbnailPng = HistoryThumbnail(stripes);
    m_store->Add(entry);
    m_form->SetStore(m_store.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QTRY_VERIFY(!m_form->ThumbnailsPending());

    QListWidget *list = m_form->lsbEntries();
    const qreal ratio = list->devicePixelRatioF();
    const QPixmap pixmap = list->item(0)->icon().pixmap(list->iconSize(), ratio);
    QCOMPARE(pixmap.size(), (QSizeF(list->iconSize()) * ratio).toSize());
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    if (ratio < 2)
        return; // the stripes cannot show at one device pixel per pixel
    const QImage image = pixmap.toImage();
    const int y = image.height() / 2;
    for (int x = 10; x < 20; ++x)
        QVERIFY2(qAbs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y))) > 200,
                 qPrintable(QStringLiteral("%1: %2 %3")
                                .arg(x)
                                .arg(qGray(image.pixel(x, y)))
                                .arg(qGray(image.pixel(x + 1, y)))));
}

void TestHistoryForm::opensCentredOverItsOwnerThenWhereLeft() {
    QWidget owner;
    // Within the screen of the offscreen platform, 800 x 600.
    owner.setGeometry(100, 80, 600, 450);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    auto *form = new TfrmHistory(&owner);
    form->resize(400, 300);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QVERIFY2((form->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength() <=
                 2,
             qPrintable(QDebug::toString(form->frameGeometry()) +
                        QDebug::toString(owner.frameGeometry())));

    // Moved and sized by the user, closed and opened again: where it was left.
    form->setGeometry(40, 50, 500, 350);
    const QRect left = form->geometry();
    form->close();
    owner.move(500, 300);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCOMPARE(form->geometry(), left);
}

void TestHistoryForm::pagingLoadsTheRestNearTheEnd_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("expected");
    QTest::newRow("everything") << QString() << 450;
    QTest::newRow("every other") << QStringLiteral("偶数") << 225;
}

void TestHistoryForm::pagingLoadsTheRestNearTheEnd() {
    QFETCH(QString, search);
    QFETCH(int, expected);
    QList<THistoryEntry> entries;
    for (int i = 1; i <= 450; ++i) {
        const QString word = i % 2 == 0 ? QStringLiteral("偶数") : QStringLiteral("奇数");
        entries.append(SampleEntry(QStringLiteral("window %1").arg(i),
                                   QStringLiteral("%1 行目 %2").arg(i).arg(word),
                                   QStringLiteral("line %1").arg(i)));
    }
    m_store->AddAll(entries);
    m_form->edtSearch()->setText(search);
    m_form->SetStore(m_store.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QListWidget *list = m_form->lsbEntries();
    QCOMPARE(list->count(), std::min(expected, TfrmHistory::kPageSize));

    QTRY_COMPARE(scrolledToEnd(list), expected);
    // Every entry once, newest first, none skipped at a page's edge.
    const Ids ids = listedIds(list);
    const qint64 step = search.isEmpty() ? 1 : 2;
    for (int row = 0; row < ids.size(); ++row)
        QCOMPARE(ids.at(row), 450 - row * step);
}

void TestHistoryForm::refreshKeepsSearchSelectionAndAddsNewEntries() {
    addSamples();
    m_form->SetStore(m_store.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    typeText(m_form->edtSearch(), QStringLiteral("tomorrow"));
    QTRY_COMPARE(listedIds(m_form->lsbEntries()), Ids({4, 2}));
    m_form->lsbEntries()->setCurrentRow(1); // entry 2

    const qint64 added = m_store->Add(SampleEntry("Terminal", "明日", "See you tomorrow"));
    m_store->Add(SampleEntry("Terminal", "別の話", "Something else"));
    m_form->Refresh();
    QCOMPARE(m_form->edtSearch()->text(), QStringLiteral("tomorrow"));
    QCOMPARE(listedIds(m_form->lsbEntries()), Ids({added, 4, 2}));
    const QList<QListWidgetItem *> selected = m_form->lsbEntries()->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first()->data(Qt::UserRole).toLongLong(), qint64(2));
    QCOMPARE(m_form->lsbEntries()->currentRow(), 2);
    QCOMPARE(m_form->memTranslation()->toPlainText(), kTranslations.at(1));
}

void TestHistoryForm::unusableStoreShowsANote_data() {
    QTest::addColumn<bool>("none");
    QTest::newRow("no store") << true;
    QTest::newRow("closed store") << false;
}

void TestHistoryForm::unusableStoreShowsANote() {
    QFETCH(bool, none);
    addSamples();
    m_form->SetStore(m_store.get());
    m_form->lsbEntries()->setCurrentRow(0);
    m_store->Close();
    m_form->SetStore(none ? nullptr : m_store.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    QCOMPARE(m_form->lsbEntries()->count(), 0);
    QVERIFY(m_form->lblNote()->isVisible());
    QCOMPARE(m_form->lblNote()->text(),
             QStringLiteral("履歴ファイルを開けないため、履歴を表示できません。"));
    QVERIFY(m_form->memRecognized()->toPlainText().isEmpty());
    for (QPushButton *button :
         {m_form->btnCopy(), m_form->btnRetranslate(), m_form->btnDelete(), m_form->btnClear()})
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));

    // Searching a history that is not there is no fault either.
    typeText(m_form->edtSearch(), QStringLiteral("勇者"));
    m_form->Refresh();
    QCOMPARE(m_form->lsbEntries()->count(), 0);
}

void TestHistoryForm::storeErrorIsShownNotThrown() {
    addSamples();
    m_form->SetStore(m_store.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    // Another program breaks the file under the open store.
    {
        SqliteConnection peer;
        peer.open(THistoryStore::PathIn(m_dir->path()));
        peer.execute(QStringLiteral("DROP TABLE entries"));
    }
    m_form->Refresh();
    QCOMPARE(m_form->lsbEntries()->count(), 0);
    QVERIFY(m_form->lblNote()->isVisible());
    const QStringList note = m_form->lblNote()->text().split(u'\n');
    QCOMPARE(note.first(), QStringLiteral("履歴を読み込めませんでした。"));
    QVERIFY2(note.size() > 1 && note.at(1).contains(QStringLiteral("entries")),
             qPrintable(m_form->lblNote()->text()));

    typeText(m_form->edtSearch(), QStringLiteral("勇者"));
    QTRY_COMPARE(m_form->lblNote()->text().split(u'\n').first(),
                 QStringLiteral("履歴を読み込めませんでした。"));
}

void TestHistoryForm::keys() {
    addSamples();
    m_form->SetStore(m_store.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QSignalSpy retranslate(m_form.get(), &TfrmHistory::retranslateRequested);
    QSignalSpy deleted(m_form.get(), &TfrmHistory::deleteRequested);
    QListWidget *list = m_form->lsbEntries();

    // Ctrl+F from the list goes to the search box.
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(m_form->edtSearch()->hasFocus());

    // Enter on an entry, or in the search box, does nothing.
    list->setFocus();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(m_form->edtSearch(), Qt::Key_Return);
    QCOMPARE(retranslate.size(), 0);
    QCOMPARE(deleted.size(), 0);
    QVERIFY(m_form->isVisible());
    QCOMPARE(list->count(), 5);

    // Esc closes the window.
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!m_form->isVisible());
}

void TestHistoryForm::captionsReachEveryControl() {
    QCOMPARE(ApplyWindowCaptions(m_form.get(), u"History", TLanguage()), QStringList());

    TLanguage english(QStringLiteral(QUILLMERE_LANGUAGE_DIR));
    english.Load(QStringLiteral("en"));
    m_form->SetStore(nullptr);
    m_form->SetCaptions(english);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("History"));
    QCOMPARE(m_form->btnClear()->text(), QStringLiteral("Delete all"));
    QCOMPARE(m_form->btnRetranslate()->toolTip(),
             QStringLiteral("Translates the recognized text again in the main window"));
    // The note shown already changes language too.
    QCOMPARE(m_form->lblNote()->text(),
             QStringLiteral("The history file could not be opened, so no history can be shown."));
}

QTEST_MAIN(TestHistoryForm)
#include "tst_history_form.moc"
