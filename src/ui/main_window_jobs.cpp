// The main window's jobs: the session runs them, and what it reports is written into the
// panes in batches.
#include "base/app_error.h"
#include "jobs/job_pipeline.h"
#include "session/job_status.h"
#include "session/translation_session.h"
#include "ui/capture_form.h"
#include "ui/main_window.h"
#include "ui/pane_batch.h"
#include "ui/status_line.h"
#include "ui_main_window.h"

// Expects m_session to hold the session already. The job status is built before the status line is
// given it. It is parented to the window, which deletes it.
void TfrmMain::connectSession() {
    TTranslationSession *session = m_session.get();
    // The pane's pending buffer and count are reset along with the pane, so text held back for an
    // earlier job cannot reappear after the clear.
    connect(session, &TTranslationSession::paneCleared, this, [this](TPane which) {
        if (which == TPane::Recognition)
            ClearOcrMessage();
        else
            ClearTranslateMessage();
    });
    // The last flag is passed on as the pane's flush flag.
    connect(session, &TTranslationSession::pieceReady, this,
            [this](TPane which, const QString &text, bool last) {
                if (which == TPane::Recognition)
                    AddOcrMessage(text, last);
                else
                    AddTranslateMessage(text, last);
            });
    // Replaces the whole text directly. It goes past the batch buffer and leaves the buffer's
    // count as it is.
    connect(session, &TTranslationSession::paneTextSet, this,
            [this](TPane which, const QString &text) { pane(which)->setPlainText(text); });
    connect(session, &TTranslationSession::jobStarted, this, &TfrmMain::BeginApi);
    connect(session, &TTranslationSession::jobEnded, this, &TfrmMain::EndApi);
    connect(session, &TTranslationSession::blocksReady, this, &TfrmMain::showBlocks);
    // The status gets its texts by key through the window's GetCaption, not as fixed strings.
    m_jobStatus = new TJobStatus(
        *session, [this](const QString &key) { return GetCaption(key); }, this);
    m_status->SetJobStatus(m_jobStatus);
    connect(m_status, &TStatusLine::jobClicked, this, &TfrmMain::jobStatusClick);
    connect(session, &TTranslationSession::figuresReady, this, &TfrmMain::jobFigures);
    connect(session, &TTranslationSession::historyProblem, m_status, &TStatusLine::SetProblem);
    connect(session, &TTranslationSession::historyChanged, this, &TfrmMain::historyChanged);
    connect(session, &TTranslationSession::stateChanged, this, &TfrmMain::SetUIState);
    connect(session, &TTranslationSession::watchCaptureWanted, this, &TfrmMain::watchCapture);
    connect(session, &TTranslationSession::watchPausedChanged, this, &TfrmMain::watchPaused);
    // Only a stop while paused resets the shown watch state.
    connect(session, &TTranslationSession::watchingStopped, this, [this](bool wasPaused) {
        if (wasPaused)
            showWatchState(false);
    });
}

// Any value other than Recognition gives the translation pane.
QPlainTextEdit *TfrmMain::pane(TPane which) const {
    return which == TPane::Recognition ? ui->memOcr : ui->memTranslation;
}

// Each pane has its own buffer and count, so pending recognition and translation text never mix.
void TfrmMain::AddOcrMessage(const QString &text, bool flush) {
    AppendToPane(ui->memOcr, FOcrMessageBuffer, FOcrMessageBufferCount, text, flush);
}

void TfrmMain::AddTranslateMessage(const QString &text, bool flush) {
    AppendToPane(ui->memTranslation, FTranslateMessageBuffer, FTranslateMessageBufferCount, text,
                 flush);
}

// The count goes back to zero with the buffer, so the next piece starts a new batch.
void TfrmMain::ClearOcrMessage() {
    ui->memOcr->clear();
    FOcrMessageBuffer.clear();
    FOcrMessageBufferCount = 0;
}

void TfrmMain::ClearTranslateMessage() {
    ui->memTranslation->clear();
    FTranslateMessageBuffer.clear();
    FTranslateMessageBufferCount = 0;
}

bool TfrmMain::IsIdle() const {
    return m_session->IsIdle();
}

void TfrmMain::StopApi() {
    m_session->StopApi();
}

void TfrmMain::WaitForJob() {
    m_session->WaitForJob();
}

void TfrmMain::DoOcr(TOcrType kind) {
    m_session->DoOcr(kind);
}

void TfrmMain::DoTranslate(TOcrType kind) {
    // Sends the recognition pane's current text, including any edits the user made there.
    m_session->DoTranslate(kind, ui->memOcr->toPlainText());
}

void TfrmMain::BeginApi(const TJobOrigin &origin) {
    m_status->JobStarted(origin.recognition);
    SetUIState();
}

// Every end, finished or not, ends with SetUIState, so the controls leave their busy state. Any
// end other than Finished is also reported to the overlay command.
void TfrmMain::EndApi(const TJobOrigin &origin, TJobEnd end) {
    if (end == TJobEnd::Unusable) {
        // The capture view shows the capture the blocks were meant for, without them.
        m_captureView->DrawCaptions(m_session->Capture(), QList<TBoundingBox>());
    }
    if (end != TJobEnd::Finished)
        overlayJobEnded(origin);
    SetUIState();
}

// A quiet origin leaves the capture view where it is. ShowOverlay itself does nothing unless the
// overlay command is on and the window handle is not 0.
void TfrmMain::showBlocks(const TJobOrigin &origin, const QImage &capture,
                          const QList<TBoundingBox> &blocks) {
    m_captureView->DrawCaptions(capture, blocks);
    // The overlay's own command leaves the focus and the screen to the target.
    if (!origin.quiet) {
        m_captureView->ShowTop();
        bringToFront(m_captureView);
    }
    ShowOverlay(origin.window, blocks);
}

void TfrmMain::jobFigures(const TJobFigures &figures, qint64 captureMs) {
    m_status->JobFigures(figures, captureMs);
}
