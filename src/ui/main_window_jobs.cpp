// The main window's jobs: started in the pipeline, their text written into a pane in batches.
#include "ai/request_builder.h"
#include "base/app_error.h"
#include "history/history_entry.h"
#include "i18n/caption_text.h"
#include "jobs/job_pipeline.h"
#include "jobs/watch_controller.h"
#include "settings/app_settings.h"
#include "ui/capture_form.h"
#include "ui/main_window.h"
#include "ui/pane_batch.h"
#include "ui/status_line.h"
#include "ui_main_window.h"

namespace {

// Spaces and control characters only (what trimming both ends would leave empty).
bool isBlank(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() > 0x20 && !c.isSpace())
            return false;
    }
    return true;
}

} // namespace

void TfrmMain::AddOcrMessage(const QString &text, bool flush) {
    AppendToPane(ui->memOcr, FOcrMessageBuffer, FOcrMessageBufferCount, text, flush);
}

void TfrmMain::AddTranslateMessage(const QString &text, bool flush) {
    AppendToPane(ui->memTranslation, FTranslateMessageBuffer, FTranslateMessageBufferCount, text,
                 flush);
}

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
    return !m_pipeline.IsRunning();
}

void TfrmMain::StopApi() {
    // The buttons change when the job has really ended, not at the request.
    m_pipeline.Stop();
}

void TfrmMain::BeginApi(quint64 job, bool recognition, TOcrType kind) {
    FJob.id = job;
    FJob.recognition = recognition;
    FJob.kind = kind;
    FJob.window = FCaptureWindow;
    FJob.quiet = false;
    FJob.answerCut = false;
    // The capture's time belongs to the first recognition that sends it.
    FJob.captureMs = recognition ? std::exchange(FCaptureMs, -1) : -1;
    m_status->JobStarted(recognition);
    if (IsWatching()) {
        // What a recognition of the watched window sends is what the next change is
        // measured against.
        const bool sendsWatched = recognition && FCaptureWindow == m_watchTarget;
        m_watch->JobStarted(sendsWatched ? FCapture : QImage());
    }
    SetUIState();
}

void TfrmMain::EndApi() {
    m_status->SetThinking(false);
    if (IsWatching())
        m_watch->JobEnded();
    SetUIState();
}

void TfrmMain::WaitForJob() {
    m_pipeline.WaitForIdle();
}

void TfrmMain::DoOcr(TOcrType kind) {
    // A running job ends also when there is nothing to send.
    StopApi();
    if (FClip.isNull())
        return;
    const TEndpoint endpoint = RecognitionEndpoint(kind);
    FLastCaptureJob.kind = kind;
    ClearOcrMessage();
    ClearTranslateMessage();
    applyRequestOptions();
    historyChainStarts(true, kind, endpoint.model, endpoint.baseUrl, QString());
    // The image is encoded on the worker; FClip is shared with it, not copied.
    BeginApi(m_pipeline.StartRecognition(kind, endpoint, FClip), true, kind);
}

void TfrmMain::DoTranslate(TOcrType kind) {
    const QString source = ui->memOcr->toPlainText();
    if (isBlank(source))
        return;
    StopApi();
    const TEndpoint endpoint = TranslationEndpoint();
    // Everything the worker needs from this thread is read now and handed over by value.
    TTranslationTexts texts;
    texts.instruction = TAppSettings::TranslateInstruction();
    texts.defaultInstruction = GetCaption(QStringLiteral("Main.DefaultTranslateInstruction"));
    texts.additionalInstruction = TAppSettings::AdditionalInstruction();
    texts.source = source;
    ClearTranslateMessage();
    applyRequestOptions();
    historyChainStarts(false, kind, endpoint.model, endpoint.baseUrl, source);
    BeginApi(m_pipeline.StartTranslation(kind, endpoint, texts), false, kind);
}

void TfrmMain::applyRequestOptions() {
    TRequestOptions options;
    options.includeUsage = TAppSettings::StreamIncludeUsage();
    options.maxImageSide = TAppSettings::ImageMaxSide();
    options.maxAnswerLength = TAppSettings::MaxAnswerLength();
    options.answerTooLong =
        fillPlaceholder(GetCaption(QStringLiteral("Main.Message.AnswerTooLong")),
                        QString::number(options.maxAnswerLength));
    m_pipeline.SetRequestOptions(options);
}

void TfrmMain::jobThinking(quint64 job, bool thinking) {
    if (job == FJob.id)
        m_status->SetThinking(thinking);
}

void TfrmMain::jobFigures(quint64 job, const TJobFigures &figures) {
    if (job != FJob.id)
        return;
    m_status->JobFigures(figures, FJob.captureMs);
    // An entry keeps the figures of the job that read the image, or of a translation alone.
    if (m_historyEntry && (figures.recognition || m_historyEntry->image.isNull()))
        m_historyEntry->figures = HistoryFigures(figures);
}

void TfrmMain::addJobMessage(const QString &text, bool flush) {
    if (FJob.recognition)
        AddOcrMessage(text, flush);
    else
        AddTranslateMessage(text, flush);
}

void TfrmMain::jobPiece(quint64 job, const QString &text) {
    if (job == FJob.id)
        addJobMessage(text, false);
}

void TfrmMain::jobAnswerRestarted(quint64 job) {
    // Only this job's text is in its pane: the pane was cleared when it started.
    if (job != FJob.id)
        return;
    if (FJob.recognition)
        ClearOcrMessage();
    else
        ClearTranslateMessage();
}

void TfrmMain::jobAnswerLimitReached(quint64 job) {
    if (job == FJob.id)
        FJob.answerCut = true;
}

void TfrmMain::jobFinished(quint64 job) {
    if (job != FJob.id)
        return;
    if (FJob.recognition) {
        AddOcrMessage(QStringLiteral("\n"), true);
        historyJobEnded(true);
        EndApi();
        const auto chained = FJob;
        if (ui->ckbAutoTranslation->isChecked())
            DoTranslate(FJob.kind);
        if (FJob.id != chained.id) {
            // The translation goes where its recognition would have gone.
            FJob.window = chained.window;
            FJob.quiet = chained.quiet;
        }
        return;
    }
    AddTranslateMessage(QStringLiteral("\n"), true);
    historyJobEnded(true);
    if (FJob.kind == TOcrType::Block) {
        const QString answer = ui->memTranslation->toPlainText();
        try {
            m_captureView->DrawCaptions(FCapture, answer);
            // The overlay's own command leaves the focus and the screen to the target.
            if (!FJob.quiet)
                m_captureView->ShowTop();
            ShowOverlay(FJob.window, answer);
        } catch (const EAppError &e) {
            // The blocks could not be read: say so where the answer stands, and end the job.
            AddTranslateMessage(e.message() + QLatin1Char('\n'), true);
            overlayJobEnded();
        }
    }
    EndApi();
}

void TfrmMain::jobStopped(quint64 job) {
    if (job != FJob.id)
        return;
    addJobMessage(QStringLiteral("\n"), true);
    historyJobEnded(false);
    overlayJobEnded();
    EndApi();
}

void TfrmMain::jobFailed(quint64 job, const QString &message) {
    if (job != FJob.id)
        return;
    if (FJob.answerCut) {
        // What arrived before the bound stays, in the pane and in the history.
        addJobMessage(QStringLiteral("\n"), true);
        historyJobEnded(false, true);
    } else {
        historyJobEnded(false);
    }
    addJobMessage(message + QLatin1Char('\n'), true);
    overlayJobEnded();
    EndApi();
}
