#pragma once

#include "ai/ocr_type.h"
#include "capture/rect.h"
#include "i18n/language.h"
#include "jobs/watch_controller.h"
#include "settings/sqlite_connection.h"
#include "ui/capture_form.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>

class CaptureWorker;
class GlobalHotkeys;
class Platform;
class QComboBox;
class QMenu;
class TfrmHistory;
class TfrmInstruction;
class TfrmOcrRect;
class TfrmOverlay;
class TfrmSelectWindow;
class TfrmSettingsDialog;
class TJobPipeline;
class THistoryStore;
class THistoryWriter;
struct THistoryNewEntry;
struct TJobFigures;
class TStatusLine;
class WindowWatcher;
namespace Ui {
class TfrmMain;
}

// The main window and hub: owns the captured images, the language, the settings connection
// and the program's other windows, which it creates and wires; starts the pipeline's jobs,
// fills its two panes from them and decides which commands are available.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // platform and pipeline outlive the window.
    TfrmMain(Platform &platform, TJobPipeline &pipeline, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The folder of the executable, ending in a separator.
    static QString ProgramFolder();

    QString GetCaption(const QString &key, const QString &defaultText) const;
    QString GetCaption(const QString &key) const; // with the key's built-in default
    void SetCaptions();
    void SetUIState();

    // Sets "response_format" from structure.json (raises when it is no JSON object).
    void SetResponseFormat(QJsonObject &params);

    void TranslateAll();
    void TranslateBlock();
    void TranslateRect();
    // Captures the chosen window on the capture worker; when the picture is in (or the capture
    // failed, which the capture view reports), shows it and runs then. Returns at once.
    void CaptureWindow(std::function<void()> then = {}, bool quiet = false);
    void UpdateCapture(const QImage &image);
    // True while a capture asked for has not come back.
    bool IsCapturing() const { return !m_captureThen.empty(); }

    TRect LastRect() const { return FLastRect; }
    void SetLastRect(const TRect &rect) { FLastRect = rect; }
    const QImage &Capture() const { return FCapture; }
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

    // Jobs
    void DoOcr(TOcrType kind);
    void DoTranslate(TOcrType kind);
    void AddOcrMessage(const QString &text, bool flush);
    void AddTranslateMessage(const QString &text, bool flush);
    void ClearOcrMessage();
    void ClearTranslateMessage();
    void StopApi();
    void BeginApi(quint64 job, bool recognition, TOcrType kind);
    void EndApi();
    void jobPiece(quint64 job, const QString &text);
    void jobAnswerRestarted(quint64 job);
    void jobAnswerLimitReached(quint64 job);
    void jobFinished(quint64 job);
    void jobStopped(quint64 job);
    void jobFailed(quint64 job, const QString &message);
    void jobThinking(quint64 job, bool thinking);
    // History: a chain of jobs (a recognition and the translation it started, or a
    // translation alone) becomes one entry when it ends.
    void SetUpHistory(const QString &directory);
    void ApplyHistoryLimit();
    void historyChainStarts(bool recognition, TOcrType kind, const QString &model,
                            const QString &endpoint, const QString &source);
    // textKept: a job that did not finish keeps the text it brought (its answer was cut off).
    void historyJobEnded(bool finished, bool textKept = false);
    void historyEntryAdded(qint64 id);
    void historyFailed(const QString &message);
    void ClearHistory();
    // The store the interface thread reads; nothing when history.db cannot be opened.
    THistoryStore *historyReader();
    void ShowHistoryEntry(qint64 id);
    void actHistoryBackExecute();
    void actHistoryForwardExecute();
    void actHistoryExecute();
    void historyChanged();
    void historyRetranslate(const QString &recognizedText);
    void jobFigures(quint64 job, const TJobFigures &figures);
    // The request settings, read as a job starts.
    void applyRequestOptions();
    // Appends text to the pane of the window's current job.
    void addJobMessage(const QString &text, bool flush);
    void cutClip(const TRect &source);

    // Capture commands and global hotkeys (capture/capture_commands.cpp).
    void PrintWindowToBitmap(quint64 request, const QImage &image);
    // Lets go of an image on a worker: freeing a large one unmaps tens of megabytes, which
    // takes longer than a frame.
    static void releaseElsewhere(QImage &&image);
    void captureViewTranslate(TfrmCapture::TTranslation what, bool activate);
    void RegisterHotKeys();
    void UnregisterHotKeys();
    void WMHotKey(int id);

    // Recorded ranges (capture/range_commands.cpp).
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
    void ShowOverlay(WId target, const QString &answer);
    // After a job that could have filled the overlay ended without a result.
    void overlayJobEnded();

    // Watching (main_window_watch.cpp).
    void actWatchExecute();
    void StopWatching();
    void stopWatchingLater();
    static TWatchController::TOptions watchOptions();
    void watchCapture();
    void watchJob();
    void watchPaused(bool paused);
    // The toggle's symbol and hint: a pause sign while the budget holds watching back.
    void showWatchState(bool paused);
    void actDeleteRangeExecute();
    void actRenameRangeExecute();
    void tlbSettingsClick();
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
    QMenu *ppmRange = nullptr;
    std::unique_ptr<GlobalHotkeys> m_hotkeys;
    std::unique_ptr<CaptureWorker> m_captureWorker;
    struct TPendingCapture {
        WId window = 0;
        std::function<void()> then;
        bool quiet = false; // a failure is not shown: watching asked for it
        QElapsedTimer since;
    };
    std::map<quint64, TPendingCapture> m_captureThen; // by capture request
    std::unique_ptr<TfrmOverlay> m_overlay;
    bool m_overlayOn = false;
    std::unique_ptr<WindowWatcher> m_watcher;
    std::unique_ptr<TWatchController> m_watch;
    WId m_watchTarget = 0;
    // The last job that started from a capture: what watching runs again, and on which area.
    struct {
        TOcrType kind = TOcrType::All;
        bool whole = true;
        TRect rect;
    } FLastCaptureJob;
    QWidget *FDropdownHWnd = nullptr;    // the drop-down list's viewport once hooked
    QObject *FNewDropdownProc = nullptr; // event filter bound to this window (a child of it)

    SqliteConnection dbSettings;
    QImage FCapture;
    WId FCaptureWindow = 0;         // the window FCapture shows; 0 for a pasted picture
    qint64 FCaptureMs = -1;         // how long FCapture took, until a recognition reports it
    bool FCaptureSucceeded = false; // the last capture asked for
    QImage FClip;
    bool FIsFirst = true;
    bool m_clipboardHasImage = false;
    int FPendingPanelHeight = -1; // the saved lower pane height, until the window first shows
    TLanguage FLanguage;
    TRect FLastRect;
    QString FOcrMessageBuffer;
    int FOcrMessageBufferCount = 0;
    QString FTranslateMessageBuffer;
    int FTranslateMessageBufferCount = 0;
    // The job whose text this window shows; reports of any other job change nothing.
    struct {
        quint64 id = 0;
        bool recognition = true;
        TOcrType kind = TOcrType::All;
        WId window = 0;         // the window its image came from, if any
        bool quiet = false;     // started by the overlay: no other window comes up for its result
        qint64 captureMs = -1;  // of the capture it sends, taken for it
        bool answerCut = false; // its answer reached the bound: what arrived is kept
    } FJob;
    TStatusLine *m_status = nullptr;
    std::unique_ptr<THistoryWriter> m_historyWriter;
    TfrmHistory *m_historyView = nullptr; // made when first opened
    std::unique_ptr<THistoryStore> m_historyReader;
    QString m_historyPath;
    std::unique_ptr<THistoryNewEntry> m_historyEntry; // the chain being recorded
    bool m_historyShowsLast = false; // the panes show the chain written last, not yet numbered
    qint64 m_historyCursor = 0;      // the entry the panes show; 0: none of the history
};
