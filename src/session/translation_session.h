#pragma once

#include "ai/ocr_type.h"
#include "capture/bounding_box.h"
#include "capture/rect.h"
#include "jobs/watch_controller.h"
#include "session/job_status.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QWindow>

#include <functional>
#include <memory>

class TJobPipeline;
struct TApiFailure;
class THistoryStore;
class THistoryWriter;
class WindowWatcher;
struct THistoryNewEntry;
struct TJobFigures;

// The two texts of a session, shown in the upper and the lower pane.
enum class TPane { Recognition, Translation };

// Where a job came from and where its result goes, fixed when it starts.
struct TJobOrigin {
    bool recognition = true;
    TOcrType kind = TOcrType::All;
    WId window = 0;     // the window its image came from; 0 for a pasted picture
    bool quiet = false; // started by the overlay or by watching: no other window comes up
};

// How a job ended. Unusable: it finished, but its block answer could not be read.
enum class TJobEnd { Finished, Stopped, Failed, Unusable };

// What happens between a capture and a finished translation, apart from any window: the
// capture and the clip cut from it, the job chain and its origin, the recognised and translated
// texts, automatic translation, the history recording, and the hand-offs to watching and to
// the overlay. The window gives commands and shows what the signals report.
class TTranslationSession : public QObject {
    Q_OBJECT

public:
    using TCaptions = std::function<QString(const QString &key)>;

    // pipeline outlives the session; captions gives a caption by its key, in the user's language.
    TTranslationSession(TJobPipeline &pipeline, TCaptions captions, QObject *parent = nullptr);
    ~TTranslationSession() override;

    // The chosen window and its title as listed; 0 when none is chosen.
    void SetChosenWindow(WId window, const QString &title);
    WId ChosenWindow() const { return m_chosen; }

    // A capture of window took captureMs; a pasted picture belongs to no window (0, -1).
    void SetCapture(const QImage &image, WId window = 0, qint64 captureMs = -1);
    const QImage &Capture() const { return FCapture; }
    WId CaptureWindow() const { return FCaptureWindow; }
    const QImage &Clip() const { return FClip; }

    // Recognition of the whole capture, its blocks, or a range of it; quiet for the overlay
    // and watching.
    void TranslateAll(bool quiet = false);
    void TranslateBlock(bool quiet = false);
    void TranslateRect(const TRect &rect);
    // A recognition of the clip; a running job ends also when there is nothing to send.
    void DoOcr(TOcrType kind, bool quiet = false);
    // A translation of source, which the upper pane shows.
    void DoTranslate(TOcrType kind, const QString &source);
    // The translation command: source is block JSON or text.
    void Translate(const QString &source);
    // Shows text in the upper pane and translates it, replacing whatever runs.
    void Retranslate(const QString &text);
    void StopApi();
    // Whether the endpoint a recognition of kind needs is set; if not, says which by
    // commandRefused. For commands that capture first, so that nothing is captured for a job
    // that cannot run.
    bool CheckEndpoints(TOcrType kind);
    bool IsIdle() const;
    // Blocks until the last job's worker has ended; for the end of the program.
    void WaitForJob();

    // What a pane shows: its text as a text control holds it. A block answer shows as its
    // blocks' lines once it is complete.
    QString Text(TPane pane) const;
    // What the pane's text stands for: the block answer as it came when the pane shows its
    // lines, else the text itself. This is what requests and the history get.
    QString Source(TPane pane) const;

    // Read as a recognition finishes.
    void SetAutoTranslation(bool on) { m_autoTranslation = on; }
    bool AutoTranslation() const { return m_autoTranslation; }

    // History: each chain of jobs (a recognition and the translation it started, or a
    // translation alone) becomes one entry of the history.db in directory when it ends.
    void SetUpHistory(const QString &directory);
    void ApplyHistoryLimit();
    THistoryWriter *HistoryWriter() const { return m_historyWriter.get(); }
    // The store the interface thread reads; nothing when history.db cannot be opened.
    THistoryStore *HistoryReader();
    void DeleteHistory(const QList<qint64> &ids);
    void ClearHistory();
    // Back and forward through the history while no job runs.
    void HistoryBack();
    void HistoryForward();
    void ShowHistoryEntry(qint64 id);
    // The entry the panes show; 0: none of the history.
    qint64 HistoryCursor() const { return m_historyCursor; }

    // Watching: the last job that started from a capture runs again whenever target shows
    // something new. watcher reports what target draws; the session owns it.
    void StartWatching(WId target, std::unique_ptr<WindowWatcher> watcher,
                       const TWatchController::TOptions &options);
    void StopWatching();
    bool IsWatching() const;
    bool IsWatchPaused() const;
    WId WatchTarget() const { return m_watchTarget; }
    // The watch settings as stored.
    static TWatchController::TOptions WatchOptions();
    // Watching goes on with what the settings hold now.
    void ApplyWatchOptions();
    // The capture watching asked for by watchCaptureWanted; on success SetCapture came first.
    void WatchCaptured(bool captured);

signals:
    void paneCleared(TPane pane);
    // Streamed text for a pane; last: the job's text ends here, show it all now.
    void pieceReady(TPane pane, const QString &text, bool last);
    // A pane's whole text replaced, as by an entry of the history.
    void paneTextSet(TPane pane, const QString &text);
    void jobStarted(const TJobOrigin &origin);
    void thinkingChanged(bool thinking);
    // captureMs: of the capture the job sent, -1 when it sent none it was the first to send.
    void figuresReady(const TJobFigures &figures, qint64 captureMs);
    // A finished block translation: its blocks, over capture, for the origin's window.
    void blocksReady(const TJobOrigin &origin, const QImage &capture,
                     const QList<TBoundingBox> &blocks);
    void jobEnded(const TJobOrigin &origin, TJobEnd end);
    // Why the job failed (or its block answer was unusable), right before its jobEnded.
    void jobFailure(const TJobFailure &failure);
    // A command did not start its job: what is missing.
    void commandRefused(const TJobFailure &failure);
    // A line for the status bar about the history; empty once the history works again.
    void historyProblem(const QString &line);
    // The history has other entries now (the history window refreshes).
    void historyChanged();
    // Watching asks for a capture of its target (quiet: failures are not shown).
    void watchCaptureWanted();
    void watchPausedChanged(bool paused);
    void watchingStopped(bool wasPaused);
    // Watching started or ended; also what enables commands (the history cursor) changed.
    void stateChanged();

private:
    void cutClip(const TRect &source);
    void startTranslation(const TJobOrigin &origin, const QString &source);
    void applyRequestOptions();
    void beginApi(quint64 job, const TJobOrigin &origin);
    void endApi(TJobEnd end);
    void appendText(const QString &text, bool last);
    void clearText(TPane pane);
    // Shows text in a pane; a block answer as its lines.
    void setText(TPane pane, const QString &text);
    // The job's complete block answer shown as its lines.
    void showBlockLines(TPane pane);
    TPane jobPane() const {
        return FJob.origin.recognition ? TPane::Recognition : TPane::Translation;
    }

    void jobPiece(quint64 job, const QString &text);
    void jobAnswerRestarted(quint64 job);
    void jobAnswerLimitReached(quint64 job);
    void jobThinking(quint64 job, bool thinking);
    void jobFigures(quint64 job, const TJobFigures &figures);
    void jobFinished(quint64 job);
    void jobStopped(quint64 job);
    void jobFailed(quint64 job, const QString &message, const TApiFailure &failure);

    void historyChainStarts(const TJobOrigin &origin, const QString &model, const QString &endpoint,
                            const QString &source);
    // textKept: a job that did not finish keeps the text it brought (its answer was cut off).
    void historyJobEnded(bool finished, bool textKept = false);
    void historyEntryAdded(qint64 id);
    void historyFailed(const QString &message);

    void stopWatchingLater();
    void watchCapture();
    void watchJob();

    TJobPipeline &m_pipeline;
    TCaptions m_captions;
    WId m_chosen = 0;
    QString m_chosenTitle;
    QImage FCapture;
    WId FCaptureWindow = 0; // the window FCapture shows; 0 for a pasted picture
    qint64 FCaptureMs = -1; // how long FCapture took, until a recognition reports it
    QImage FClip;
    // The last job that started from a capture: what watching runs again, and on which area.
    struct {
        TOcrType kind = TOcrType::All;
        bool whole = true;
        TRect rect;
    } FLastCaptureJob;
    // The job whose text the session holds; reports of any other job change nothing.
    struct {
        quint64 id = 0;
        TJobOrigin origin;
        qint64 captureMs = -1;  // of the capture it sends, taken for it
        bool answerCut = false; // its answer reached the bound: what arrived is kept
    } FJob;
    QString m_texts[2];        // as streamed; Text() gives them as a pane shows them
    QString m_blockAnswers[2]; // the block answer a pane shows as lines; empty when none
    bool m_autoTranslation = true;

    std::unique_ptr<THistoryWriter> m_historyWriter;
    std::unique_ptr<THistoryStore> m_historyReader;
    QString m_historyPath;
    std::unique_ptr<THistoryNewEntry> m_historyEntry; // the chain being recorded
    bool m_historyShowsLast = false; // the panes show the chain written last, not yet numbered
    qint64 m_historyCursor = 0;

    std::unique_ptr<WindowWatcher> m_watcher;
    std::unique_ptr<TWatchController> m_watch;
    WId m_watchTarget = 0;
};

// text as a text control holds it: line breaks of every kind become LF, no-break spaces
// plain spaces.
QString PaneText(QString text);
