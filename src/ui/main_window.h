#pragma once

#include "ai/ocr_type.h"
#include "capture/rect.h"
#include "i18n/language.h"
#include "session/translation_session.h"
#include "settings/sqlite_connection.h"
#include "ui/capture_form.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>

class CaptureWorker;
class GlobalHotkeys;
class Platform;
class QComboBox;
class QMenu;
class QPlainTextEdit;
class TCommandTips;
class TfrmHistory;
class TfrmInstruction;
class TfrmOcrRect;
class TfrmOverlay;
class TfrmSelectWindow;
class TfrmSettingsDialog;
class TJobPipeline;
class TJobStatus;
struct TJobFigures;
class TStatusLine;
class TToolbarFit;
namespace Ui {
class TfrmMain;
}

// The main window: owns the language, the settings connection, the translation session and the
// program's other windows, which it creates and wires; turns commands and hotkeys into calls
// of the session, asks the capture worker for pictures, writes what the session reports into
// its two panes and decides which commands are available.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // platform and pipeline outlive the window.
    TfrmMain(Platform &platform, TJobPipeline &pipeline, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The folder of the executable, ending in a separator.
    static QString ProgramFolder();
    // The global hotkeys, as the failure line names them ("Ctrl+Shift+S", ...).
    static QStringList GlobalHotKeyTexts();

    QString GetCaption(const QString &key, const QString &defaultText) const;
    QString GetCaption(const QString &key) const; // with the key's built-in default
    void SetCaptions();
    void SetUIState();

    void TranslateAll();
    void TranslateBlock();
    void TranslateRect();
    // Captures the chosen window on the capture worker; when the picture is in (or the capture
    // failed, which the capture view reports), shows it and runs then. Returns at once.
    void CaptureWindow(std::function<void(bool captured)> then = {}, bool quiet = false);
    void UpdateCapture(const QImage &image);
    // True while a capture asked for has not come back.
    bool IsCapturing() const { return !m_captureThen.empty(); }

    TRect LastRect() const { return FLastRect; }
    void SetLastRect(const TRect &rect) { FLastRect = rect; }
    const QImage &Capture() const { return m_session->Capture(); }
    TTranslationSession &Session() const { return *m_session; }
    TLanguage &Language() { return FLanguage; }

    // True while no job runs, not even one that was asked to stop.
    bool IsIdle() const;
    // Blocks until the last job's worker has ended; for the end of the program.
    void WaitForJob();

    // The windows this one owns.
    TfrmCapture *CaptureView() const { return m_captureView; }
    TfrmSelectWindow *WindowChooser() const { return m_chooser; }
    TfrmSettingsDialog *SettingsDialog() const { return m_settingsDialog; }
    TfrmInstruction *InstructionDialog() const { return m_instructionDialog; }
    // The history window; made by the first use of the command.
    TfrmHistory *HistoryView() const { return m_historyView; }
    TfrmOcrRect *RangeDialog() const { return m_rangeDialog; }
    // The translated blocks over the target window; nullptr until the overlay has boxes to show.
    TfrmOverlay *Overlay() const { return m_overlay.get(); }
    // True from the overlay command on until it is pressed again or the target closes.
    bool IsOverlayOn() const { return m_overlayOn; }
    // True from the watch command on until it is pressed again, the target closes or another
    // window is chosen.
    bool IsWatching() const;
    bool IsWatchPaused() const;

    // Ui controls other windows and tests reach by name.
    QComboBox *cmbRange() const { return m_cmbRange; }
    TToolbarFit *toolbarFit() const { return m_toolbarFit; }
    TCommandTips *commandTips() const { return m_commandTips; }

public slots:
    void tlbStopClick();
    void spbTranslateClick();
    void spbAdditionalInstructionClick();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormActivate();
    void FormClose();
    void FormDestroy();
    void createWindows();
    void setUpToolbar();
    void restoreGeometry();
    void applyTranslationPanelHeight();

    // Jobs: the session runs them; the panes show what it reports (main_window_jobs.cpp).
    void connectSession();
    void DoOcr(TOcrType kind);
    void DoTranslate(TOcrType kind);
    void AddOcrMessage(const QString &text, bool flush);
    void AddTranslateMessage(const QString &text, bool flush);
    void ClearOcrMessage();
    void ClearTranslateMessage();
    void StopApi();
    void BeginApi(const TJobOrigin &origin);
    void EndApi(const TJobOrigin &origin, TJobEnd end);
    void showBlocks(const TJobOrigin &origin, const QImage &capture,
                    const QList<TBoundingBox> &blocks);
    void jobFigures(const TJobFigures &figures, qint64 captureMs);
    QPlainTextEdit *pane(TPane pane) const;

    // History: back and forward, and the history window (main_window_history.cpp).
    void SetUpHistory(const QString &directory);
    void ApplyHistoryLimit();
    void ClearHistory();
    void actHistoryBackExecute();
    void actHistoryForwardExecute();
    void actHistoryExecute();
    void historyChanged();
    void historyRetranslate(const QString &recognizedText);

    // Capture commands and global hotkeys (main_window_capture.cpp).
    void PrintWindowToBitmap(quint64 request, const QImage &image);
    // Raises and activates one of the program's windows: the one that shows what the user
    // waits for.
    void bringToFront(QWidget *window);
    void captureViewTranslate(TfrmCapture::TTranslation what, bool activate);
    void RegisterHotKeys();
    void UnregisterHotKeys();
    void WMHotKey(int id);

    // Recorded ranges (main_window_ranges.cpp).
    void UpdateRangeList();
    void cmbRangeDropDown();
    void CreateRangeDropdownProc();
    void HookRangeDropdown();
    bool RangeDropdownWndProc(QEvent *event);

    void actSelectWindowExecute();
    void actSelectRangeExecute();
    void actTranslateRangeExecute();
    void actRecordRangeExecute();
    void actRangeExecute();
    void actAllExecute();
    void actBlockExecute();
    void actCaptureExecute();
    void actOverlayExecute();

    // The overlay (main_window_overlay.cpp).
    void HideOverlay();
    void ShowOverlay(WId target, const QList<TBoundingBox> &blocks);
    // After a job that could have filled the overlay ended without a result.
    void overlayJobEnded(const TJobOrigin &origin);

    // Watching (main_window_watch.cpp).
    void actWatchExecute();
    void StopWatching();
    void watchCapture();
    void watchPaused(bool paused);
    // The toggle's symbol and hint: a pause sign while the budget holds watching back.
    void showWatchState(bool paused);
    void actDeleteRangeExecute();
    void actRenameRangeExecute();
    void tlbSettingsClick();
    // The settings command; arrange chooses the dialog's page before it shows.
    void OpenSettings(const std::function<void(TfrmSettingsDialog &)> &arrange);
    // The job's failure in the status bar was clicked: the settings where it is put right.
    void jobStatusClick();
    void tlbUsageClick();
    void tlbAboutClick();

    std::unique_ptr<Ui::TfrmMain> ui;
    Platform &m_platform;
    TJobPipeline &m_pipeline;
    TfrmSelectWindow *m_chooser = nullptr;
    TfrmCapture *m_captureView = nullptr;
    TfrmSettingsDialog *m_settingsDialog = nullptr;
    TfrmInstruction *m_instructionDialog = nullptr;
    TfrmOcrRect *m_rangeDialog = nullptr;
    QComboBox *m_cmbRange = nullptr;
    QString m_toolbarFont; // the icon font of the toolbar, empty when it is not installed
    TToolbarFit *m_toolbarFit = nullptr;
    TCommandTips *m_commandTips = nullptr;
    QMenu *ppmRange = nullptr;
    std::unique_ptr<GlobalHotkeys> m_hotkeys;
    std::unique_ptr<CaptureWorker> m_captureWorker;
    std::unique_ptr<TTranslationSession> m_session;
    struct TPendingCapture {
        WId window = 0;
        std::function<void(bool captured)> then;
        bool quiet = false; // a failure is not shown: watching asked for it
        QElapsedTimer since;
    };
    std::map<quint64, TPendingCapture> m_captureThen; // by capture request
    std::unique_ptr<TfrmOverlay> m_overlay;
    bool m_overlayOn = false;
    QWidget *FDropdownHWnd = nullptr;    // the drop-down list's viewport once hooked
    QObject *FNewDropdownProc = nullptr; // event filter bound to this window (a child of it)

    SqliteConnection dbSettings;
    bool FIsFirst = true;
    bool m_clipboardHasImage = false;
    int FPendingPanelHeight = -1; // the saved lower pane height, until the window first shows
    TLanguage FLanguage;
    TRect FLastRect;
    QString FOcrMessageBuffer;
    int FOcrMessageBufferCount = 0;
    QString FTranslateMessageBuffer;
    int FTranslateMessageBufferCount = 0;
    TStatusLine *m_status = nullptr;
    TJobStatus *m_jobStatus = nullptr;    // the state of the session's job, for the status line
    TfrmHistory *m_historyView = nullptr; // made when first opened
};
