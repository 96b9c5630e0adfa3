/*
 * The main window builds its toolbar, opens the settings store, restores its place, creates its
 * child windows and the translation session, and wires every command to its handler. The toolbar
 * is laid out first, and TAppSettings is only read after the settings store is open; the language
 * is loaded before the child windows are made. The first activation runs FormActivate once, which
 * gives captions and saved options to the child windows and may open settings before choosing a
 * window. Closing stops the job and saves places and options; destruction releases hooks, workers
 * and the settings connection in a fixed order. SetUIState recomputes every command's enabled
 * state from idleness, the chosen window, the last range and the available pictures.
 */
#include "ui/main_window.h"

#include "ai/prompts.h"
#include "ai/request_builder.h"
#include "base/app_error.h"
#include "base/common_helpers.h"
#include "base/window_geometry.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "i18n/startup_language.h"
#include "i18n/window_captions.h"
#include "jobs/job_pipeline.h"
#include "jobs/watch_controller.h"
#include "platform/capture_worker.h"
#include "platform/global_hotkeys.h"
#include "platform/platform.h"
#include "platform/window_watcher.h"
#include "settings/app_settings.h"
#include "ui/capture_form.h"
#include "ui/command_tips.h"
#include "ui/history_form.h"
#include "ui/instruction_dialog.h"
#include "ui/message_dialogs.h"
#include "ui/ocr_rect_dialog.h"
#include "ui/overlay_form.h"
#include "ui/select_window_form.h"
#include "ui/settings_dialog.h"
#include "ui/status_line.h"
#include "ui/styles.h"
#include "ui/symbol_icons.h"
#include "ui/toolbar_fit.h"
#include "ui_main_window.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <string_view>

namespace {

// One button's look: the object name looked up with findChild, its code point in the icon font,
// the name given to SymbolIcon, the rank handed to TToolbarFit, and the caption key of its command
// tip, or null for no tip.
struct Glyph {
    const char *object;
    char16_t glyph;
    const char *symbol;      // our own icon, used when the icon fonts are missing
    int rank;                // the narrower the window, the fewer are shown: 0 stays longest
    const char *description; // a sentence below the hint: what the command does
};

// The toolbar's and the pane buttons' symbols in the icon fonts and in our own icon set, in
// the toolbar's order. Stop is shown as long as any button is; then the commands a
// translation starts with, then settings and history; the rest is in the bar's menu.
constexpr Glyph kToolbarGlyphs[] = {
    {"actSelectWindow", 0xE7C4, "select-window", 2, "Main.Menu.SelectWindow.Description"},
    {"actSelectRange", 0xE7A8, "select-range", 4, "Main.Menu.SelectRange.Description"},
    {"actTranslateRange", 0xE72C, "translate-range", 3, "Main.Menu.TranslateRange.Description"},
    {"actRecordRange", 0xE8FF, "record-range", 14, "Main.Menu.RecordRange.Description"},
    {"actRange", 0xE8FF, "range", 9, "Main.Menu.Range.Description"},
    {"actAll", 0xE9A6, "all", 1, "Main.Menu.All.Description"},
    {"actBlock", 0xE8B3, "block", 5, "Main.Menu.Block.Description"},
    {"actOverlay", 0xE81E, "overlay", 10, nullptr},
    {"actWatch", 0xE7B3, "watch", 11, nullptr},
    {"actCapture", 0xE722, "capture", 8, "Main.Menu.Capture.Description"},
    {"tlbStop", 0xE711, "stop", 0, "Main.Menu.Stop.Description"},
    {"tlbSettings", 0xE713, "settings", 6, "Main.Menu.Settings.Description"},
    {"tlbUsage", 0xE897, "usage", 15, "Main.Menu.Usage.Description"},
    {"tlbAbout", 0xE946, "about", 16, "Main.Menu.About.Description"},
    {"actHistoryBack", 0xE72B, "back", 12, nullptr},
    {"actHistoryForward", 0xE72A, "forward", 13, nullptr},
    {"actHistory", 0xE81C, "history", 7, nullptr},
};

// Index of actWatch in kToolbarGlyphs, used by showWatchState to return from the paused look; the
// static_assert fails the build if the table is reordered without updating it.
constexpr std::size_t kWatchGlyph = 8;
static_assert(std::string_view(kToolbarGlyphs[kWatchGlyph].object) == "actWatch");
// The pane buttons sit outside the toolbar, so setUpToolbar never gives them a rank; -1 only fills
// the field.
constexpr Glyph kAdditionalInstructionGlyph{"spbAdditionalInstruction", 0xED0E, "instruction", -1,
                                            "Main.Menu.AdditionalInstruction.Description"};
constexpr Glyph kTranslateGlyph{"spbTranslate", 0xE8C1, "translate", -1,
                                "Main.Menu.Translate.Description"};

// Only the stop symbol gets the alert accent; every other symbol is drawn plain.
QIcon symbolOf(const Glyph &glyph) {
    const QString name = QLatin1String(glyph.symbol);
    return SymbolIcon(name, name == u"stop" ? TSymbolAccent::Alert : TSymbolAccent::None);
}

// Picks one of three looks: with an icon font, the glyph as text in a 23-pixel font; without one
// but with our symbols, the icon alone; otherwise words. With an action, the text goes on the
// action's icon text so that every place showing the action gets it; a bare button is set
// directly.
void showGlyph(QToolButton *button, QAction *action, const Glyph &glyph, const QString &font) {
    // The action carries our symbol wherever it is shown (the bar's menu among others).
    const QIcon icon = symbolOf(glyph);
    if (action)
        action->setIcon(icon);
    else
        button->setIcon(icon);
    if (!font.isEmpty()) {
        QFont iconFont(font);
        iconFont.setPixelSize(23);
        button->setFont(iconFont);
        const QString text(QChar(glyph.glyph));
        if (action)
            action->setIconText(text);
        else
            button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else if (SymbolsAvailable()) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        // Readable words rather than empty buttons.
        if (!action)
            button->setText(button->toolTip());
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
}

} // namespace

// setupUi must come first: FormCreate reaches the widgets it creates.
TfrmMain::TfrmMain(Platform &platform, TJobPipeline &pipeline, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>()), m_platform(platform),
      m_pipeline(pipeline) {
    ui->setupUi(this);
    FormCreate();
}

TfrmMain::~TfrmMain() {
    FormDestroy();
}

QString TfrmMain::ProgramFolder() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

void TfrmMain::FormCreate() {
    FLastRect = TRect();

    setUpToolbar();
    // Index 0 is the slot labelled "1:".
    m_cmbRange->setCurrentIndex(0);

    const QString settingsDirectory =
        TSettings::GetSettingsDirectory(QStringLiteral("Ostal"), QStringLiteral("Quillmere"));
    // Opened before anything below reads TAppSettings: the style, the geometry, the panel height,
    // the check box and the language.
    TSettings::Open(dbSettings, settingsDirectory);
    ApplyStyle(TAppSettings::Style());

    restoreGeometry();
    // Both panes take their share when the window is resized, so that neither vanishes before
    // the other; the lower one's saved height is set once the splitter has its real size.
    ui->splTranslation->setStretchFactor(0, 1);
    ui->splTranslation->setStretchFactor(1, 1);
    // Kept until the first Show event; applyTranslationPanelHeight then sets it to -1 so that it
    // is applied once.
    FPendingPanelHeight = TAppSettings::TranslationPanelHeight();
    // The session reads the check box as a recognition finishes.
    m_session = std::make_unique<TTranslationSession>(
        m_pipeline, [this](const QString &key) { return GetCaption(key); });
    connect(ui->ckbAutoTranslation, &QCheckBox::toggled, m_session.get(),
            &TTranslationSession::SetAutoTranslation);
    ui->ckbAutoTranslation->setChecked(TAppSettings::AutoTranslation());
    // setChecked emits toggled only when the state changes, so a saved value equal to the check
    // box's initial state would never reach the session without this call.
    m_session->SetAutoTranslation(ui->ckbAutoTranslation->isChecked());

    // Asking the clipboard is a round trip to its owner; it is asked once per change.
    const auto clipboardChanged = [this] {
        const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
        m_clipboardHasImage = clipboard && clipboard->hasImage();
    };
    // Run once now so that m_clipboardHasImage is right before the clipboard first reports a
    // change.
    clipboardChanged();
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this, clipboardChanged] {
        clipboardChanged();
        SetUIState();
    });

    // A language that fails to load is reported, and startup goes on with FLanguage as it stood.
    try {
        FLanguage = TLanguage(languageFolder());
        loadStartupLanguage(FLanguage, TAppSettings::Language(), GetUserLocaleName());
    } catch (const EAppError &e) {
        ShowErrorMessage(e.message(), this);
    }
    // Before the other windows exist, so that none is laid out in the locale's fonts first.
    ApplyInterfaceFont(FLanguage.CurrentId());

    // The status line, the session wiring and the history need the child windows, so they come
    // after them.
    createWindows();
    m_status =
        new TStatusLine(ui->pnlTranslation, [this](const QString &key) { return GetCaption(key); });
    connectSession();
    SetUpHistory(settingsDirectory);
    // The settings dialog's request to clear the history is handled by ClearHistory, as the
    // history window's own requests are.
    connect(m_settingsDialog, &TfrmSettingsDialog::historyClearRequested, this,
            &TfrmMain::ClearHistory);
    RegisterHotKeys();

    connect(ui->actSelectWindow, &QAction::triggered, this, &TfrmMain::actSelectWindowExecute);
    connect(ui->actSelectRange, &QAction::triggered, this, &TfrmMain::actSelectRangeExecute);
    connect(ui->actTranslateRange, &QAction::triggered, this, &TfrmMain::actTranslateRangeExecute);
    connect(ui->actRecordRange, &QAction::triggered, this, &TfrmMain::actRecordRangeExecute);
    connect(ui->actRange, &QAction::triggered, this, &TfrmMain::actRangeExecute);
    connect(ui->actAll, &QAction::triggered, this, &TfrmMain::actAllExecute);
    connect(ui->actBlock, &QAction::triggered, this, &TfrmMain::actBlockExecute);
    connect(ui->actOverlay, &QAction::triggered, this, &TfrmMain::actOverlayExecute);
    connect(ui->actWatch, &QAction::triggered, this, &TfrmMain::actWatchExecute);
    connect(ui->actCapture, &QAction::triggered, this, &TfrmMain::actCaptureExecute);
    connect(ui->actDeleteRange, &QAction::triggered, this, &TfrmMain::actDeleteRangeExecute);
    connect(ui->actRenameRange, &QAction::triggered, this, &TfrmMain::actRenameRangeExecute);
    connect(ui->tlbStop, &QAction::triggered, this, &TfrmMain::tlbStopClick);
    connect(ui->tlbSettings, &QAction::triggered, this, &TfrmMain::tlbSettingsClick);
    connect(ui->tlbUsage, &QAction::triggered, this, &TfrmMain::tlbUsageClick);
    connect(ui->tlbAbout, &QAction::triggered, this, &TfrmMain::tlbAboutClick);
    connect(ui->spbTranslate, &QToolButton::clicked, this, &TfrmMain::spbTranslateClick);
    connect(ui->spbAdditionalInstruction, &QToolButton::clicked, this,
            &TfrmMain::spbAdditionalInstructionClick);

    // Set last: the first activation queues FormActivate only while this is true.
    FIsFirst = true;
}

// createWindows builds the chooser, the capture view and the dialogs, hands the chooser this
// window and the capture view as its own windows, and sends a chosen window straight to the
// session.
void TfrmMain::createWindows() {
    // Each window gets what it needs here; none of them knows this one.
    m_chooser = new TfrmSelectWindow(m_platform, this);
    m_captureView = new TfrmCapture(FLanguage, this);
    m_settingsDialog = new TfrmSettingsDialog(FLanguage, this);
    m_instructionDialog = new TfrmInstruction(this);
    m_rangeDialog = new TfrmOcrRect(FLanguage, this);
    m_chooser->SetOwnWindows({this, m_captureView});
    connect(m_chooser, &TfrmSelectWindow::windowChosen, m_session.get(),
            &TTranslationSession::SetChosenWindow);

    // The worker captures through the platform's window capture; each result arrives at
    // PrintWindowToBitmap.
    m_captureWorker = std::make_unique<CaptureWorker>(m_platform.windowCapture());
    connect(m_captureWorker.get(), &CaptureWorker::captured, this, &TfrmMain::PrintWindowToBitmap);
    connect(m_captureView, &TfrmCapture::captureRequested, this, [this] { CaptureWindow(); });
    // The last range is stored before SetUIState, which enables the range commands from it.
    connect(m_captureView, &TfrmCapture::selectionChanged, this, [this](const TRect &rect) {
        SetLastRect(rect);
        SetUIState();
    });
    connect(m_captureView, &TfrmCapture::pictureChanged, this, [this](const QImage &picture) {
        UpdateCapture(picture);
        SetUIState();
    });
    connect(m_captureView, &TfrmCapture::translateRequested, this, &TfrmMain::captureViewTranslate);
}

void TfrmMain::setUpToolbar() {
    m_cmbRange = new QComboBox(this);
    m_cmbRange->setObjectName(QStringLiteral("cmbRange"));
    m_cmbRange->setFixedWidth(251);
    m_cmbRange->setMaxVisibleItems(9);
    // Nine slots labelled "1:" to "9:", all visible at once, since the drop-down shows at most
    // nine items.
    for (int slot = 1; slot <= 9; ++slot)
        m_cmbRange->addItem(QStringLiteral("%1:").arg(slot));
    // The combo box sits in the bar just before the Range command, and a separator sets Stop apart
    // from what precedes it.
    ui->tlbMain->insertWidget(ui->actRange, m_cmbRange);
    ui->tlbMain->insertSeparator(ui->tlbStop);

    ppmRange = new QMenu(this);
    ppmRange->setObjectName(QStringLiteral("ppmRange"));
    ppmRange->addAction(ui->actRenameRange);
    ppmRange->addAction(ui->actDeleteRange);
    m_cmbRange->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position is in the combo box's coordinates; the menu opens at the same point on screen.
    connect(m_cmbRange, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { ppmRange->popup(m_cmbRange->mapToGlobal(pos)); });

    // Keys of the window itself, beside the global hotkeys: Esc stops a job, and block
    // translation answers the combination its hint shows while this window has the focus.
    ui->tlbStop->setShortcut(QKeySequence(Qt::Key_Escape));
    ui->actBlock->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+B")));
    ui->actHistoryBack->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    ui->actHistoryForward->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));

    // The buttons are the bar's; the actions stay the window's, keys and all.
    m_toolbarFit = new TToolbarFit(ui->tlbMain, this, [](QAction *action) {
        return action->toolTip().isEmpty() ? action->text() : action->toolTip();
    });
    m_commandTips = new TCommandTips([this](const QString &key) { return GetCaption(key); }, this);
    const QString toolbarFont = GetIconFontName();
    // The icon font is used only when installed; otherwise m_toolbarFont stays empty and showGlyph
    // falls back to our symbols or to words.
    if (QFontDatabase::families().contains(toolbarFont))
        m_toolbarFont = toolbarFont;
    for (const Glyph &glyph : kToolbarGlyphs) {
        auto *action = findChild<QAction *>(QLatin1String(glyph.object));
        // An action without a button in the bar still gets its rank, but no glyph and no tip.
        m_toolbarFit->SetRank(action, glyph.rank);
        QToolButton *button = m_toolbarFit->Button(action);
        if (!button)
            continue;
        showGlyph(button, action, glyph, m_toolbarFont);
        if (glyph.description)
            m_commandTips->Add(button, QLatin1String(glyph.description));
    }
    // The list of recorded ranges goes and comes with the command that translates them.
    m_toolbarFit->SetRank(m_cmbRange, kToolbarGlyphs[4].rank);
    const QString paneFont = QStringLiteral("Segoe Fluent Icons");
    // The pane buttons check their own font family; an empty name sends showGlyph to its
    // fallbacks, as for the toolbar.
    const QString shownPaneFont =
        QFontDatabase::families().contains(paneFont) ? paneFont : QString();
    showGlyph(ui->spbAdditionalInstruction, nullptr, kAdditionalInstructionGlyph, shownPaneFont);
    showGlyph(ui->spbTranslate, nullptr, kTranslateGlyph, shownPaneFont);
    ui->spbAdditionalInstruction->setIconSize(QSize(24, 24));
    ui->spbTranslate->setIconSize(QSize(24, 24));
    m_commandTips->Add(ui->spbAdditionalInstruction,
                       QLatin1String(kAdditionalInstructionGlyph.description));
    m_commandTips->Add(ui->spbTranslate, QLatin1String(kTranslateGlyph.description));
}

// A paused watch shows its own glyph and hint; otherwise the table's actWatch entry and the normal
// hint come back.
void TfrmMain::showWatchState(bool paused) {
    static constexpr Glyph kPaused{"actWatch", 0xE769, "watch-paused", 11, nullptr};
    const Glyph &glyph = paused ? kPaused : kToolbarGlyphs[kWatchGlyph];
    if (QToolButton *button = m_toolbarFit->Button(ui->actWatch))
        showGlyph(button, ui->actWatch, glyph, m_toolbarFont);
    ui->actWatch->setToolTip(GetCaption(paused ? QStringLiteral("Main.Message.WatchPausedHint")
                                               : QStringLiteral("Main.Menu.Watch.Hint")));
}

// The saved rectangle is passed through ClampToDesktop against the virtual desktop of the primary
// screen, or a 1024 by 768 area when there is no screen.
void TfrmMain::restoreGeometry() {
    const QRect desktop = QGuiApplication::primaryScreen()
                              ? QGuiApplication::primaryScreen()->virtualGeometry()
                              : QRect(0, 0, 1024, 768);
    const QRect saved(TAppSettings::FormMainLeft(), TAppSettings::FormMainTop(),
                      TAppSettings::FormMainWidth(), TAppSettings::FormMainHeight());
    const QRect placed = ClampToDesktop(saved, desktop);
    move(placed.topLeft());
    resize(placed.size());
}

// For example, a splitter 600 pixels high with a 6-pixel handle gives room 594; a saved height of
// 200 gives sizes {394, 200}, and a saved 700 is bounded to {0, 594}.
void TfrmMain::applyTranslationPanelHeight() {
    // The splitter's own height, not the window's: sizes that do not add up to it would be
    // scaled, and the pane would come back smaller at every start.
    const int room = ui->splTranslation->height() - ui->splTranslation->handleWidth();
    const int panel = qBound(0, FPendingPanelHeight, room);
    ui->splTranslation->setSizes({room - panel, panel});
    FPendingPanelHeight = -1;
}

bool TfrmMain::event(QEvent *event) {
    // Applied before the base class shows the window, once the splitter has its real height.
    if (event->type() == QEvent::Show && FPendingPanelHeight >= 0)
        applyTranslationPanelHeight();
    const bool result = QMainWindow::event(event);
    // Each activation before FormActivate has run can queue another call; the guard at
    // FormActivate's top drops the extras.
    if (event->type() == QEvent::WindowActivate && FIsFirst) {
        // Queued, so that the window has been drawn before the dialogs it may open.
        QTimer::singleShot(0, this, &TfrmMain::FormActivate);
    }
    return result;
}

// FormActivate gives the captions and saved options to the child windows, opens settings when no
// recognition model is set or when translation uses its own model and none is set, and then starts
// choosing a window.
void TfrmMain::FormActivate() {
    if (!FIsFirst)
        return;
    SetUIState();
    UpdateRangeList();
    SetCaptions();
    // Cleared before settings or the window chooser may open, so the activations they cause do not
    // run this again.
    FIsFirst = false;
    m_captureView->ckbAutoClose()->setChecked(TAppSettings::AutoClose());
    m_captureView->cmbDelay()->setCurrentIndex(TAppSettings::CaptureDelay());
    m_settingsDialog->SetLanguageList(FLanguage);
    m_settingsDialog->SetStyle(TAppSettings::Style());
    if (TAppSettings::OcrModel().isEmpty() ||
        (!TAppSettings::TranslateSameAsOcr() && TAppSettings::TranslateModel().isEmpty()))
        tlbSettingsClick();
    ui->actSelectWindow->trigger();
}

// FormClose saves while every widget still exists; the base class then handles the close event.
void TfrmMain::closeEvent(QCloseEvent *event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

void TfrmMain::FormClose() {
    // The job is stopped and waited for before anything is saved.
    StopApi();
    WaitForJob();
    // Sizes are saved only from the normal state, so a maximised window keeps the last ones.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        TAppSettings::SetFormMainLeft(pos().x());
        TAppSettings::SetFormMainTop(pos().y());
        TAppSettings::SetFormMainWidth(width());
        TAppSettings::SetFormMainHeight(height());
        // The panel's height is read back at the next start as FPendingPanelHeight.
        TAppSettings::SetTranslationPanelHeight(ui->pnlTranslation->height());
    }
    // The capture view keeps its last normal place by the same rule.
    if (!(m_captureView->windowState() &
          (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        TAppSettings::SetFormCaptureLeft(m_captureView->pos().x());
        TAppSettings::SetFormCaptureTop(m_captureView->pos().y());
        TAppSettings::SetFormCaptureWidth(m_captureView->width());
        TAppSettings::SetFormCaptureHeight(m_captureView->height());
    }
    TAppSettings::SetAutoTranslation(ui->ckbAutoTranslation->isChecked());
    TAppSettings::SetAutoClose(m_captureView->ckbAutoClose()->isChecked());
    TAppSettings::SetCaptureDelay(m_captureView->cmbDelay()->currentIndex());
    TAppSettings::SetLanguage(FLanguage.CurrentId());
}

// FormDestroy tears down in order: hotkeys, watching and the overlay first, then the capture
// worker before the platform it uses, then the drop-down hook before its widgets.
void TfrmMain::FormDestroy() {
    UnregisterHotKeys();
    StopWatching();
    m_overlay.reset();
    // Captures still out are dropped; the worker goes before the platform it reads with.
    m_captureWorker.reset();
    m_captureThen.clear();
    // The drop-down hook goes before the widgets it watches, which die after this body.
    delete FNewDropdownProc;
    FNewDropdownProc = nullptr;
    FDropdownHWnd = nullptr;
    // Called here as well as in FormClose, so that a window destroyed without a close event still
    // stops its job.
    StopApi();
    WaitForJob();
    // The settings lose their connection before the database is closed; a failure to close is
    // shown, not thrown from the destructor.
    TSettings::SetConnection(nullptr);
    try {
        dbSettings.close();
    } catch (const EAppError &e) {
        ShowErrorMessage(e.message(), this);
    }
}

// Both overloads look the key up in the current language; this one also passes the text to use
// when the key is missing.
QString TfrmMain::GetCaption(const QString &key, const QString &defaultText) const {
    return FLanguage.GetCaption(key, defaultText);
}

QString TfrmMain::GetCaption(const QString &key) const {
    return FLanguage.GetCaption(key);
}

// SetCaptions renames this window and each child; the history window is renamed only once it
// exists.
void TfrmMain::SetCaptions() {
    ApplyWindowCaptions(this, u"Main", FLanguage);
    m_captureView->SetCaptions(FLanguage);
    m_instructionDialog->SetCaptions(FLanguage);
    m_chooser->SetCaptions(FLanguage);
    m_settingsDialog->SetCaptions(FLanguage);
    m_rangeDialog->SetCaptions(FLanguage);
    m_status->Refresh();
    if (m_historyView)
        m_historyView->SetCaptions(FLanguage);
    // The toggle's hint says when watching is held back.
    if (IsWatchPaused())
        showWatchState(true);
}

// For example, idle with a chosen window but no range: Select Range, Range, All and Block are on,
// while Translate Range and Record Range stay off until a range exists.
void TfrmMain::SetUIState() {
    const bool idle = IsIdle();
    const bool target = m_chooser->WindowHandle() != 0;
    const bool range = !FLastRect.isEmpty();
    const bool clipboardBitmap = m_clipboardHasImage;
    const bool image = m_captureView->HasPicture();

    // Stop is the one command enabled only while a job runs.
    ui->tlbStop->setEnabled(!idle);
    ui->actSelectWindow->setEnabled(idle);
    for (QAction *action : {ui->actSelectRange, ui->actRange, ui->actAll, ui->actBlock})
        action->setEnabled(target && idle);
    m_cmbRange->setEnabled(target && idle);
    ui->actTranslateRange->setEnabled(target && idle && range);
    ui->actRecordRange->setEnabled(target && idle && range);
    ui->actCapture->setEnabled(true);
    ui->spbAdditionalInstruction->setEnabled(idle);
    ui->spbTranslate->setEnabled(idle);
    m_captureView->btnCapture()->setEnabled(target && idle);
    m_captureView->btnPaste()->setEnabled(idle && clipboardBitmap);
    m_captureView->btnTranslate()->setEnabled(idle && range);
    m_captureView->btnAll()->setEnabled(idle && image);
    m_captureView->btnBlock()->setEnabled(idle && image);
    // The overlay stays enabled while it is on, and watching while it runs, so either can be
    // turned off even when busy or with no window chosen.
    ui->actOverlay->setEnabled(m_overlayOn || (target && idle));
    ui->actOverlay->setChecked(m_overlayOn);
    ui->actWatch->setEnabled(IsWatching() || target);
    ui->actWatch->setChecked(IsWatching());
    ui->actHistoryBack->setEnabled(idle);
    // Forward works only away from cursor 0; back only needs idleness.
    ui->actHistoryForward->setEnabled(idle && m_session->HistoryCursor() != 0);
    m_status->SetWindowTitle(m_chooser->WindowTitle());
}

void TfrmMain::tlbStopClick() {
    StopApi();
}

// Only the session receives the picture; SetUIState then follows from the caller.
void TfrmMain::UpdateCapture(const QImage &image) {
    // A pasted picture belongs to no window on the desktop, and took no capture.
    m_session->SetCapture(image);
}
