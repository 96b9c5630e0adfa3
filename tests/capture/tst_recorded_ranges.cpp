// The recorded ranges through the main window on a real settings file: the slot lines,
// recording through the dialog, translating, renaming, deleting, and the right click inside
// the open drop-down list.
#include "capture/capture_rect.h"
#include "fake_openai_server.h"
#include "main_window_idle.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "program_windows.h"
#include "settings/app_settings.h"
#include "test_profile.h"
#include "ui/capture_form.h"
#include "ui/main_window.h"
#include "ui/ocr_rect_dialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(TRect)

using Response = FakeOpenAiServer::Response;

namespace {

// The raw text a slot holds once it is deleted: an empty name and a zero rectangle, which is what
// deleteAsksAndStoresTheInitialValue expects after Yes.
const QString kEmptyStored =
    QStringLiteral(R"({"Name":"","Rect":{"Left":0,"Top":0,"Right":0,"Bottom":0}})");

// Builds an image in which each pixel's colour depends on its position, so a crop's offset can be
// read back from the pixels: red is x*3 mod 256 and green is y*5 mod 256, so (40,30) has red 120
// and green 150. Blue is always 200, so no pattern pixel is ever black.
QImage pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 3 % 256, y * 5 % 256, 200));
    return image;
}

// Answers the modal windows a command opens, in order, from a timer: the command itself
// blocks in the window's event loop until then. Anything that opens a further window is done
// queued, so the timer is free to answer that one too. Message boxes nobody expected (a
// failed capture, say) are noted and closed; after the time-out everything open is closed.
class ModalScript : public QObject {
public:
    // className is matched with QObject::inherits against the open modal widget, and act then runs
    // on that widget.
    struct Step {
        const char *className;
        std::function<void(QWidget *)> act;
    };

    // Polling starts at once, every 10 ms, so the script must be built before the command whose
    // modal window blocks. The 20 s deadline also counts from here.
    explicit ModalScript(QList<Step> steps) : m_steps(std::move(steps)) {
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start(10);
    }

    // True once every step has been used; a step whose window never opened keeps this false.
    bool done() const { return m_steps.isEmpty(); }
    // Texts of the message boxes that matched no step, in the order they appeared.
    QStringList unexpected;

private:
    void poll() {
        // Only the top modal widget is looked at; a window under it waits until it is on top
        // again.
        QWidget *modal = QApplication::activeModalWidget();
        // A different modal widget, or none, clears the handled mark, so each window is acted on
        // once. The QPointer becomes null when its window is destroyed.
        if (modal != m_seen.data()) {
            m_seen = modal;
            m_handled = false;
        }
        // Nothing is open, or this window was already answered: wait for the next tick.
        if (!modal || m_handled)
            return;
        // After the deadline every modal window is closed, queued, and m_handled stays false, so
        // the close is sent again on each tick until the window goes away.
        if (m_deadline.hasExpired()) {
            QMetaObject::invokeMethod(modal, &QWidget::close, Qt::QueuedConnection);
            return;
        }
        // Set before the step runs, so the timer, which keeps firing, never answers the same
        // window twice.
        m_handled = true;
        // Only the first remaining step is tried. A window of another class does not use that step
        // up, so the steps must come in the order the windows open.
        if (!m_steps.isEmpty() && modal->inherits(m_steps.first().className)) {
            m_steps.takeFirst().act(modal);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            unexpected << box->text();
            QMetaObject::invokeMethod(box, &QDialog::accept, Qt::QueuedConnection);
        }
    }

    QList<Step> m_steps;
    QTimer m_timer;
    QDeadlineTimer m_deadline{20000};
    QPointer<QWidget> m_seen;
    bool m_handled = false;
};

// The click is queued so it runs after the current timer slot returns. A click that opens a
// further modal window then blocks outside poll, and the timer can still answer that window.
void clickLater(QAbstractButton *button) {
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

// Answers a message box with one of its buttons and keeps its text.
ModalScript::Step answerMessage(QString *text, QMessageBox::StandardButton answer) {
    // The text pointer is written when the box opens, so it must outlive the script.
    return {"QMessageBox", [text, answer](QWidget *w) {
                auto *box = static_cast<QMessageBox *>(w);
                *text = box->text();
                clickLater(box->button(answer));
            }};
}

// A main window on a fresh profile, shown, with the capture view and the range dialog.
struct Fixture {
    // The members are built in the order they are declared: the profile first, then the fake
    // server, then the platform. They are destroyed in reverse, so program goes before the
    // platform it was built on.
    TestProfile profile;
    FakeOpenAiServer server;
    std::unique_ptr<Platform> platform = createPlatform();
    std::unique_ptr<ProgramWindows> program;
    // Points into program, which owns the window.
    TfrmMain *window = nullptr;

    // ranges pairs a 1-based slot with its contents. The language is written before ProgramWindows
    // is built, so the main window starts with that language.
    explicit Fixture(const QList<std::pair<int, TCaptureRect>> &ranges = {},
                     const QString &language = QStringLiteral("ja")) {
        // The store is opened only to write the language and is closed again before the program
        // starts.
        profile.openStore();
        TAppSettings::SetLanguage(language);
        profile.closeStore();
        program = std::make_unique<ProgramWindows>(*platform);
        window = program->window.get();
        // Every role is sent to the fake server, so its request list shows everything the program
        // asked for.
        UseServerForAllRoles(server.baseUrl());
        // The ranges are written after the window is built. The list is filled only at the first
        // activation, so they still show.
        for (const auto &[slot, range] : ranges)
            TAppSettings::SetOcrRect(slot, range);
        window->findChild<QCheckBox *>(QStringLiteral("ckbAutoTranslation"))->setChecked(false);
        // A 64 x 48 pattern serves as the current capture that range commands crop.
        window->UpdateCapture(pattern(64, 48));
        window->show();
    }
    // The first activation fills the list from the settings, then opens the window chooser,
    // which is closed without a choice.
    bool waitActivated() const {
        // The one step closes the window chooser without a choice. It is queued so poll is not
        // blocked inside close.
        ModalScript chooser({{"TfrmSelectWindow", [](QWidget *dialog) {
                                  QMetaObject::invokeMethod(dialog, &QWidget::close,
                                                            Qt::QueuedConnection);
                              }}});
        // Settled means three things: the chooser was seen, no modal window is left open, and the
        // list was filled, since the first line then starts with "1: ".
        const auto settled = [&] {
            return chooser.done() && !QApplication::activeModalWidget() &&
                   cmbRange()->itemText(0).startsWith(QStringLiteral("1: "));
        };
        QDeadlineTimer deadline(20000);
        // qWait keeps events and the script's timer running while this waits, up to 20 s.
        while (!settled() && !deadline.hasExpired())
            QTest::qWait(10);
        // The test is made again so the result reflects the state at the end, whether or not the
        // deadline ran out.
        return settled();
    }
    QComboBox *cmbRange() const { return window->cmbRange(); }
    QStringList lines() const {
        QStringList result;
        // The texts of all the drop-down's lines, in order, so that row i is slot i+1.
        for (int i = 0; i < cmbRange()->count(); ++i)
            result << cmbRange()->itemText(i);
        return result;
    }
    QAction *action(const char *name) const {
        // Looks the action up by its object name; the result is null if there is no such action.
        return window->findChild<QAction *>(QLatin1String(name));
    }
    // Offscreen there is no target window to choose; the command is enabled as it is then.
    void run(const char *name) const {
        QAction *command = action(name);
        // QAction::trigger does nothing on a disabled action, so the action is enabled first.
        command->setEnabled(true);
        command->trigger();
    }
    QString stored(int slot) const {
        // The raw text under the key OcrRange<slot>, where slot is 1-based; a missing key gives an
        // empty string.
        return profile.rawValue(QStringLiteral("OcrRange%1").arg(slot)).value_or(QString());
    }
    QPlainTextEdit *memOcr() const {
        return window->findChild<QPlainTextEdit *>(QStringLiteral("memOcr"));
    }
    bool waitIdle() const { return WaitUntilIdle(*window); }
};

} // namespace

class TestRecordedRanges : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void emptySlotsShowTheirNumberAndTranslateNothing();
    void recordThroughTheDialog_data();
    void recordThroughTheDialog();
    void highlightedSlotIsTheChosenOne_data();
    void highlightedSlotIsTheChosenOne();
    void okWithoutALineKeepsTheDialogOpen_data();
    void okWithoutALineKeepsTheDialogOpen();
    void translatingASlotCropsAtTheStoredSize();
    void renameEmptySlotThenDeleteDoesNothing();
    void deleteAsksAndStoresTheInitialValue_data();
    void deleteAsksAndStoresTheInitialValue();
    void rightClickInTheOpenListActsOnThatLine();
};

void TestRecordedRanges::initTestCase() {
    QuietPlatformWarnings();
}

// An empty slot 1 translates nothing: the last rectangle, the view's outline and the OCR text all
// stay as they were set, and no request is sent.
void TestRecordedRanges::emptySlotsShowTheirNumberAndTranslateNothing() {
    Fixture f;
    QVERIFY(f.waitActivated());
    QCOMPARE(f.lines(),
             (QStringList{"1: ", "2: ", "3: ", "4: ", "5: ", "6: ", "7: ", "8: ", "9: "}));
    QCOMPARE(f.cmbRange()->currentIndex(), 0);

    // A non-empty selection is set up front, so any change the command made would show.
    const TRect selection{1, 2, 30, 40};
    f.window->SetLastRect(selection);
    f.window->CaptureView()->SetRect(selection);
    f.memOcr()->setPlainText(QStringLiteral("untouched"));
    // With no steps, the script only catches unexpected message boxes; none may appear.
    ModalScript script({});
    f.run("actRange");
    QCOMPARE(f.window->LastRect(), selection);
    QCOMPARE(f.window->CaptureView()->Rect(), selection);
    QCOMPARE(f.memOcr()->toPlainText(), QStringLiteral("untouched"));
    QVERIFY(f.window->IsIdle());
    QVERIFY(script.unexpected.isEmpty());
    QVERIFY(f.server.requests().isEmpty());
}

// row is the 0-based line in the dialog and slot row+1 is where it is recorded; previous is that
// slot's old contents. storedText is the exact JSON, so a name with a double quote must come out
// as \".
void TestRecordedRanges::recordThroughTheDialog_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TCaptureRect>("previous");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("storedText");

    // With an empty name the line reads "2:  (10,20)-(310,220)". Both spaces are there because the
    // name between them is empty.
    QTest::newRow("empty name") << 1 << QString() << TCaptureRect()
                                << QStringLiteral("2:  (10,20)-(310,220)")
                                << QStringLiteral(R"({"Name":"","Rect":{"Left":10,"Top":20,)"
                                                  R"("Right":310,"Bottom":220}})");
    QTest::newRow("double quote")
        << 6 << QStringLiteral(R"(say "hi")") << TCaptureRect()
        << QStringLiteral(R"(7: say "hi" (10,20)-(310,220))")
        << QStringLiteral(R"({"Name":"say \"hi\"","Rect":{"Left":10,"Top":20,"Right":310,)"
                          R"("Bottom":220}})");
    QTest::newRow("occupied slot replaced")
        << 2 << QStringLiteral("新しい") << TCaptureRect{QStringLiteral("old"), {1, 2, 3, 4}}
        << QStringLiteral("3: 新しい (10,20)-(310,220)")
        << QStringLiteral(R"({"Name":"新しい","Rect":{"Left":10,"Top":20,"Right":310,)"
                          R"("Bottom":220}})");
    // The spaces around the name are neither trimmed nor folded, in the line or in the store.
    QTest::newRow("name kept as typed")
        << 8 << QStringLiteral(" a b ") << TCaptureRect()
        << QStringLiteral("9:  a b  (10,20)-(310,220)")
        << QStringLiteral(R"({"Name":" a b ","Rect":{"Left":10,"Top":20,"Right":310,)"
                          R"("Bottom":220}})");
}

void TestRecordedRanges::recordThroughTheDialog() {
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(TCaptureRect, previous);
    QFETCH(QString, line);
    QFETCH(QString, storedText);

    // previous goes to slot row+1. Since row is at least 1 in every data row, slot 1 is always
    // free.
    Fixture f({{row + 1, previous}});
    QVERIFY(f.waitActivated());
    f.window->SetLastRect({10, 20, 310, 220});
    // Text left in the name box beforehand; nameAtStart checks that opening the dialog clears it.
    f.window->RangeDialog()->edtName()->setText(QStringLiteral("left from before"));

    QString position;
    QString nameAtStart;
    QStringList listed;
    int selectedAtStart = 0;
    // When the dialog opens, its state is read first, then the line is clicked, the name typed and
    // OK pressed.
    ModalScript script({{"TfrmOcrRect", [&](QWidget *) {
                             position = f.window->RangeDialog()->lblPosition()->text();
                             nameAtStart = f.window->RangeDialog()->edtName()->text();
                             selectedAtStart = f.window->RangeDialog()->SelectedIndex();
                             QListWidget *list = f.window->RangeDialog()->lsbOcrRect();
                             for (int i = 0; i < list->count(); ++i)
                                 listed << list->item(i)->text();
                             // Clicks the centre of the chosen line inside the viewport, where the
                             // list takes mouse input.
                             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                               list->visualItemRect(list->item(row)).center());
                             f.window->RangeDialog()->edtName()->setText(name);
                             clickLater(f.window->RangeDialog()->findChild<QPushButton *>("btnOk"));
                         }}});
    f.run("actRecordRange");
    QVERIFY(script.done());
    QVERIFY(script.unexpected.isEmpty());

    QCOMPARE(position, QStringLiteral("(10,20)-(310,220)"));
    QCOMPARE(nameAtStart, QString());
    // Slot 1 is free in every data row, so it is highlighted at the start.
    QCOMPARE(selectedAtStart, 0); // the first free slot
    QCOMPARE(listed.size(), 9);
    // The dialog shows the slot's old contents in the format RangeSlotLine builds.
    QCOMPARE(listed.at(row), RangeSlotLine(row + 1, previous));

    QCOMPARE(f.stored(row + 1), storedText);
    QCOMPARE(TAppSettings::GetOcrRect(row + 1), (TCaptureRect{name, {10, 20, 310, 220}}));
    QCOMPARE(f.lines().at(row), line);
    QCOMPARE(f.cmbRange()->currentIndex(), 0); // the list keeps its selection
}

void TestRecordedRanges::highlightedSlotIsTheChosenOne_data() {
    using Ranges = QList<std::pair<int, TCaptureRect>>;
    QTest::addColumn<Ranges>("ranges");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("row"); // highlighted at the start, and where OK records

    const TCaptureRect taken{QStringLiteral("taken"), {1, 2, 3, 4}};
    Ranges all;
    for (int slot = 1; slot <= 9; ++slot)
        all.append({slot, taken});
    QTest::newRow("all free") << Ranges{} << QStringLiteral("ja") << 0;
    QTest::newRow("first two taken") << Ranges{{1, taken}, {2, taken}} << QStringLiteral("en") << 2;
    QTest::newRow("a named slot without a range is free")
        << Ranges{{1, taken}, {2, {QStringLiteral("memo"), {}}}} << QStringLiteral("ja") << 1;
    QTest::newRow("none free: slot 1") << all << QStringLiteral("ja") << 0;
}

// The line the dialog shows highlighted is the chosen one: OK alone records there, and all
// nine lines are in sight.
void TestRecordedRanges::highlightedSlotIsTheChosenOne() {
    using Ranges = QList<std::pair<int, TCaptureRect>>;
    QFETCH(Ranges, ranges);
    QFETCH(QString, language);
    QFETCH(int, row);
    Fixture f(ranges, language);
    QVERIFY(f.waitActivated());
    f.window->SetLastRect({10, 20, 310, 220});

    // -2 is neither a row nor the -1 of no selection, so a step that never ran fails the
    // comparisons.
    int current = -2;
    int selected = -2;
    QStringList hidden;
    // Starts true, so the check fails unless the step ran.
    bool overlaps = true;
    ModalScript script(
        {{"TfrmOcrRect", [&](QWidget *) {
              TfrmOcrRect *dialog = f.window->RangeDialog();
              QListWidget *list = dialog->lsbOcrRect();
              current = list->currentRow();
              selected = dialog->SelectedIndex();
              for (int i = 0; i < list->count(); ++i) {
                  // A line whose rectangle is not wholly inside the viewport could only be seen by
                  // scrolling.
                  if (!list->viewport()->rect().contains(list->visualItemRect(list->item(i))))
                      hidden << list->item(i)->text();
              }
              // The list must end more than 8 px above the name box and the position label: if
              // below.top() is 200, the list's bottom may be at most 191.
              const QRect below =
                  dialog->edtName()->geometry().united(dialog->lblPosition()->geometry());
              // The position label's top-left, taken through global coordinates into the dialog's,
              // must also lie inside the dialog.
              overlaps = list->geometry().bottom() >= below.top() - 8 ||
                         !dialog->rect().contains(
                             dialog->mapFromGlobal(dialog->lblPosition()->mapToGlobal(QPoint())));
              // OK is pressed without touching the list, so the recording lands on the highlighted
              // line.
              clickLater(dialog->findChild<QPushButton *>("btnOk"));
          }}});
    f.run("actRecordRange");
    QVERIFY(script.done());
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(current, row);
    QCOMPARE(selected, row);
    QCOMPARE(hidden, QStringList());
    QVERIFY(!overlaps);
    // Nothing was typed, so the slot is stored with an empty name.
    QCOMPARE(TAppSettings::GetOcrRect(row + 1), (TCaptureRect{QString(), {10, 20, 310, 220}}));
    QCOMPARE(f.lines().at(row), QStringLiteral("%1:  (10,20)-(310,220)").arg(row + 1));
}

// The title, the Cancel text and the message of each language, checked against what the dialog
// shows.
void TestRecordedRanges::okWithoutALineKeepsTheDialogOpen_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("expectedMessage");
    QTest::newRow("ja") << QStringLiteral("ja") << QStringLiteral("翻訳範囲")
                        << QStringLiteral("キャンセル")
                        << QStringLiteral("保存する場所を選んでください。");
    QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Translation Range")
                        << QStringLiteral("Cancel")
                        << QStringLiteral("Choose where to save the range.");
}

void TestRecordedRanges::okWithoutALineKeepsTheDialogOpen() {
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, cancel);
    QFETCH(QString, expectedMessage);
    Fixture f({}, language);
    QVERIFY(f.waitActivated());
    // Gives the dialog a position to show.
    f.window->SetLastRect({1, 2, 3, 4});
    // The first activation gave the dialog its texts.
    QCOMPARE(f.window->RangeDialog()->windowTitle(), title);
    QCOMPARE(f.window->RangeDialog()->findChild<QPushButton *>("btnCancel")->text(), cancel);

    // Three windows in order: the dialog, the message about a missing line, then the dialog again,
    // still open.
    QString message;
    bool openAfterMessage = false;
    ModalScript script(
        {{"TfrmOcrRect",
          [&](QWidget *) {
              // The slot chosen at the start is let go, as Ctrl and a click do.
              QListWidget *list = f.window->RangeDialog()->lsbOcrRect();
              QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                                list->visualItemRect(list->currentItem()).center());
              // A typed name alone does not choose a slot.
              QTest::keyClicks(f.window->RangeDialog()->edtName(), QStringLiteral("name"));
              clickLater(f.window->RangeDialog()->findChild<QPushButton *>("btnOk"));
          }},
         answerMessage(&message, QMessageBox::Ok),
         {"TfrmOcrRect", [&](QWidget *) {
              openAfterMessage = f.window->RangeDialog()->isVisible();
              clickLater(f.window->RangeDialog()->findChild<QPushButton *>("btnCancel"));
          }}});
    f.run("actRecordRange");
    QVERIFY(script.done());
    QCOMPARE(message, expectedMessage);
    QVERIFY(openAfterMessage);
    // No key is written for any of the nine slots.
    for (int slot = 1; slot <= 9; ++slot)
        QVERIFY(!f.profile.rawValue(QStringLiteral("OcrRange%1").arg(slot)).has_value());
    QCOMPARE(f.lines().at(0), QStringLiteral("1: "));
}

void TestRecordedRanges::translatingASlotCropsAtTheStoredSize() {
    // Reaches beyond the 64 x 48 capture: the rectangle is used as stored.
    const TRect range{40, 30, 100, 60};
    Fixture f({{2, {QStringLiteral("edge"), range}}});
    QVERIFY(f.waitActivated());
    f.cmbRange()->setCurrentIndex(1);
    // A single streamed answer; memOcr shows it followed by a newline.
    f.server.enqueue(Response::sse({QStringLiteral("text")}));

    ModalScript script({}); // a capture that fails says so; the previous capture is cropped
    f.run("actRange");
    // The stored rectangle becomes the last rectangle unchanged, although it reaches past the
    // capture.
    QCOMPARE(f.window->LastRect(), range);
    QVERIFY(f.window->CaptureView()
                ->Rect()
                .isEmpty()); // the failed capture took the view's outline away
    QVERIFY(f.waitIdle());
    QCOMPARE(f.memOcr()->toPlainText(), QStringLiteral("text\n"));

    QCOMPARE(f.server.requests().size(), 1);
    const QImage sent = f.server.requests().at(0).userImage();
    // The image sent is 60 x 30, the stored size. Only 24 x 18 of it comes from the capture (64-40
    // by 48-30).
    QCOMPARE(sent.size(), QSize(60, 30));
    const QImage capture = pattern(64, 48);
    QCOMPARE(sent.pixel(0, 0), capture.pixel(40, 30));
    // Pixel (23,17) is taken from (40+23, 30+17), the capture's last pixel.
    QCOMPARE(sent.pixel(23, 17), capture.pixel(63, 47));
    // Just past the capture's right edge (column 24) and bottom edge (row 18) the pixels are
    // black. Pattern pixels have blue 200, so a zero here cannot come from the capture.
    QCOMPARE(qRed(sent.pixel(24, 0)) | qGreen(sent.pixel(24, 0)) | qBlue(sent.pixel(24, 0)), 0);
    QCOMPARE(qRed(sent.pixel(0, 18)) | qGreen(sent.pixel(0, 18)) | qBlue(sent.pixel(0, 18)), 0);
}

void TestRecordedRanges::renameEmptySlotThenDeleteDoesNothing() {
    Fixture f({{2, {QStringLiteral("keep"), {5, 6, 7, 8}}}});
    QVERIFY(f.waitActivated());

    // An occupied slot's box is pre-filled with its name; Cancel changes nothing.
    f.cmbRange()->setCurrentIndex(1);
    const QString before = f.stored(2);
    QString prefilled;
    {
        // Each script sits in its own block, so its timer stops before the next command runs.
        ModalScript cancel({{"QInputDialog", [&](QWidget *w) {
                                 auto *input = static_cast<QInputDialog *>(w);
                                 prefilled = input->textValue();
                                 QMetaObject::invokeMethod(input, &QDialog::reject,
                                                           Qt::QueuedConnection);
                             }}});
        f.run("actRenameRange");
        QVERIFY(cancel.done());
    }
    QCOMPARE(prefilled, QStringLiteral("keep"));
    QCOMPARE(f.stored(2), before);

    f.cmbRange()->setCurrentIndex(5);
    QString title;
    QString prompt;
    {
        ModalScript rename({{"QInputDialog", [&](QWidget *w) {
                                 auto *input = static_cast<QInputDialog *>(w);
                                 title = input->windowTitle();
                                 prompt = input->labelText();
                                 prefilled = input->textValue();
                                 input->setTextValue(QStringLiteral("memo"));
                                 QMetaObject::invokeMethod(input, &QDialog::accept,
                                                           Qt::QueuedConnection);
                             }}});
        f.run("actRenameRange");
        QVERIFY(rename.done());
    }
    // These are Japanese because the fixture's language defaults to ja.
    QCOMPARE(title, QStringLiteral("翻訳範囲の名前"));
    QCOMPARE(prompt, QStringLiteral("新しい名前"));
    QCOMPARE(prefilled, QString());
    QCOMPARE(f.lines().at(5), QStringLiteral("6: memo"));
    // Renaming an empty slot stores the name with a zero rectangle.
    const QString renamed =
        QStringLiteral(R"({"Name":"memo","Rect":{"Left":0,"Top":0,"Right":0,"Bottom":0}})");
    QCOMPARE(f.stored(6), renamed);

    // Still empty: deleting asks nothing and keeps the name.
    ModalScript none({});
    f.run("actDeleteRange");
    QCOMPARE(none.unexpected, QStringList());
    QCOMPARE(f.stored(6), renamed);
    QCOMPARE(f.lines().at(5), QStringLiteral("6: memo"));
}

void TestRecordedRanges::deleteAsksAndStoresTheInitialValue_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expectedQuestion");
    // The yes and no rows ask the same Japanese question; only the answer differs.
    QTest::newRow("yes") << true << QStringLiteral("ja") << QStringLiteral("four を削除します。");
    QTest::newRow("no") << false << QStringLiteral("ja") << QStringLiteral("four を削除します。");
    QTest::newRow("yes, in English")
        << true << QStringLiteral("en") << QStringLiteral("Delete four?");
}

void TestRecordedRanges::deleteAsksAndStoresTheInitialValue() {
    QFETCH(bool, yes);
    QFETCH(QString, language);
    QFETCH(QString, expectedQuestion);
    Fixture f({{4, {QStringLiteral("four"), {1, 2, 3, 4}}}}, language);
    QVERIFY(f.waitActivated());
    f.cmbRange()->setCurrentIndex(3);
    const QString before = f.stored(4);

    QString question;
    bool enterSaysNo = false;
    ModalScript script({{"QMessageBox", [&](QWidget *w) {
                             auto *box = static_cast<QMessageBox *>(w);
                             // The default button is what Enter presses.
                             enterSaysNo = box->defaultButton() == box->button(QMessageBox::No);
                             question = box->text();
                             clickLater(box->button(yes ? QMessageBox::Yes : QMessageBox::No));
                         }}});
    f.run("actDeleteRange");
    QVERIFY(script.done());
    QCOMPARE(question, expectedQuestion);
    // A deletion is never what Enter alone does.
    QVERIFY(enterSaysNo);
    // Yes stores the empty value; No leaves the slot's raw text exactly as before.
    QCOMPARE(f.stored(4), yes ? kEmptyStored : before);
    QCOMPARE(f.lines().at(3), yes ? QStringLiteral("4: ") : QStringLiteral("4: four (1,2)-(3,4)"));
    // The drop-down stays on the line that was deleted.
    QCOMPARE(f.cmbRange()->currentIndex(), 3);
}

void TestRecordedRanges::rightClickInTheOpenListActsOnThatLine() {
    Fixture f({{5, {QStringLiteral("five"), {10, 10, 50, 50}}}});
    QVERIFY(f.waitActivated());
    QCOMPARE(f.cmbRange()->currentIndex(), 0);
    // Enabled by hand, as run() does for commands.
    f.cmbRange()->setEnabled(true);
    auto *ppmRange = f.window->findChild<QMenu *>(QStringLiteral("ppmRange"));
    QVERIFY(ppmRange);

    f.cmbRange()->showPopup();
    QAbstractItemView *list = f.cmbRange()->view();
    QTRY_VERIFY(list->isVisible());
    const QPoint fifth = list->visualRect(list->model()->index(4, 0)).center();
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, fifth);
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, fifth);

    // A right click on a line closes the list, makes that line current and opens the range menu.
    QTRY_VERIFY(ppmRange->isVisible());
    QVERIFY(!list->isVisible());
    QCOMPARE(f.cmbRange()->currentIndex(), 4);

    QString question;
    // No is answered, so slot 5 must keep its contents.
    ModalScript script({answerMessage(&question, QMessageBox::No)});
    QAction *deleteRange = f.action("actDeleteRange");
    // Clicks the delete command where the menu draws it.
    QTest::mouseClick(ppmRange, Qt::LeftButton, {}, ppmRange->actionGeometry(deleteRange).center());
    QTRY_VERIFY(script.done());
    QCOMPARE(question, QStringLiteral("five を削除します。"));
    QVERIFY(f.stored(5).contains(QStringLiteral("five")));

    // A left click in the open list still chooses a line as usual.
    f.cmbRange()->showPopup();
    QTRY_VERIFY(list->isVisible());
    const QPoint second = list->visualRect(list->model()->index(1, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(f.cmbRange()->currentIndex(), 1);
    // A left click does not open the range menu.
    QVERIFY(!ppmRange->isVisible());
}

// Creates the application object and runs every private slot in declaration order.
QTEST_MAIN(TestRecordedRanges)
#include "tst_recorded_ranges.moc"
