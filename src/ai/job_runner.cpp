// The main window's jobs: one streamed model request at a time on the thread pool, its text
// handed to the user-interface thread and written into a pane in batches.
#include "ai/chat_chunk.h"
#include "ai/chat_client.h"
#include "ai/pane_batch.h"
#include "ai/png_encoder.h"
#include "ai/request_builder.h"
#include "app/app_error.h"
#include "app/main_window.h"
#include "capture/capture_form.h"
#include "settings/app_settings.h"
#include "ui_main_window.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

// Spaces and control characters only (what trimming both ends would leave empty).
bool isBlank(const QString &text) {
    for (const QChar c : text) {
        // A character counts as text only above U+0020 and when it is not a space, so "\t \n" is
        // blank and " a " is not.
        if (c.unicode() > 0x20 && !c.isSpace())
            return false;
    }
    return true;
}

} // namespace

// Only the pane and its two batch fields differ from AddTranslateMessage; both go through
// AppendToPane with the caller's flush flag.
void TfrmMain::AddOcrMessage(const QString &text, bool flush) {
    AppendToPane(ui->memOcr, FOcrMessageBuffer, FOcrMessageBufferCount, text, flush);
}

void TfrmMain::AddTranslateMessage(const QString &text, bool flush) {
    AppendToPane(ui->memTranslation, FTranslateMessageBuffer, FTranslateMessageBufferCount, text,
               flush);
}

// The pane, its buffer and its count are reset together, so the next AppendToPane starts from an
// empty batch.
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

// Raises the flag that the worker's chunk callback reads and whose address chatStream receives; at
// its next chunk the callback posts jobStopped and cancels.
void TfrmMain::StopApi() {
    FStoppingApi = true;
}

// The flag is lowered only here, just before a job starts; a job started with it raised would stop
// at its first chunk.
void TfrmMain::BeginApi() {
    FStoppingApi = false;
}

// Each job ending shown here comes through this method. The flag stays raised until the next
// BeginApi, and the controls are refreshed.
void TfrmMain::EndApi() {
    FStoppingApi = true;
    SetUIState();
}

// Blocks the calling thread until the previous worker returns; before the first job FApiTask is
// invalid and nothing is waited for. The worker never waits for this thread, since it only queues
// its hand-overs.
void TfrmMain::WaitForJob() {
    if (FApiTask.isValid())
        FApiTask.waitForFinished();
}

// Stopping, ending and waiting come before ApplyEndpoint because the previous worker uses the same
// FApi client, so the client is reconfigured only once no worker is using it.
void TfrmMain::DoOcr(TOcrType kind) {
    StopApi();
    EndApi();
    WaitForJob();
    if (FClip.isNull())
        return; // nothing captured yet: there is no image to send
    const TEndpoint endpoint = RecognitionEndpoint(kind);
    ApplyEndpoint(*FApi, endpoint);
    const QString imageBase64 = GetImageBase64(FClip);
    // The translation pane is cleared too, since its text came from the OCR text being replaced.
    ClearOcrMessage();
    ClearTranslateMessage();
    // BeginApi must come before startJob: the worker reads the flag on its first chunk.
    BeginApi();
    SetUIState();
    startJob(true, kind, endpoint.model, imageBase64, QString());
}

void TfrmMain::DoTranslate(TOcrType kind) {
    // A blank OCR pane returns before StopApi, so a running job is left alone.
    const QString source = ui->memOcr->toPlainText();
    if (isBlank(source))
        return;
    StopApi();
    EndApi();
    WaitForJob();
    const TEndpoint endpoint = TranslationEndpoint();
    ApplyEndpoint(*FApi, endpoint);
    ClearTranslateMessage();
    BeginApi();
    SetUIState();
    startJob(false, kind, endpoint.model, QString(), source);
}

void TfrmMain::startJob(bool recognition, TOcrType kind, const QString &model,
                        const QString &imageBase64, const QString &source) {
    // Each hand-over carries this number. Once a newer job has incremented m_jobId, every late
    // hand-over of the older job fails the check in jobDelta, jobDone, jobStopped and jobError,
    // and does nothing.
    const quint64 job = ++m_jobId;
    // Everything the worker needs from this thread is read now and handed over by value.
    TTranslationTexts texts;
    if (!recognition) {
        texts.instruction = TAppSettings::TranslateInstruction();
        texts.defaultInstruction = GetCaption(QStringLiteral("Main.DefaultTranslateInstruction"));
        texts.additionalInstruction = TAppSettings::AdditionalInstruction();
        texts.source = source;
    }
    // These are plain pointers: the worker does not own the client or the prompts, so they must
    // outlive it. DoOcr and DoTranslate wait for the previous worker before starting another.
    TChatClient *api = FApi.get();
    TPrompts *prompts = FPrompts.get();
    FApiTask = QtConcurrent::run([=, this] {
        // Queues the lambda onto this window's thread, so every pane change happens there and
        // never on the pool thread.
        auto post = [this](auto handOver) {
            QMetaObject::invokeMethod(this, handOver, Qt::QueuedConnection);
        };
        bool finished = false; // the job's last hand-over is queued
        try {
            const auto builder = [&](QJsonObject &params) {
                if (recognition)
                    BuildRecognitionRequest(params, kind, *prompts, model, imageBase64);
                else
                    BuildTranslationRequest(params, kind, *prompts, model, texts);
            };
            // chatStream calls this for each piece of the stream; cancel is set whenever the job
            // has ended or is stopping.
            const auto callback = [&](const std::optional<QJsonObject> &chunk, bool done,
                                      bool &cancel) {
                // After the single ending has been queued, later calls only cancel, so a job never
                // posts two endings.
                if (finished) {
                    cancel = true;
                } else if (FStoppingApi) {
                    finished = true;
                    cancel = true;
                    post([=, this] { jobStopped(job, recognition); });
                } else if (!done && chunk) {
                    const QString text = ChunkContent(*chunk);
                    if (!text.isEmpty())
                        post([=, this] { jobDelta(job, recognition, text); });
                } else if (done) {
                    finished = true;
                    post([=, this] { jobDone(job, recognition, kind); });
                }
            };
            // The stop flag's address is passed along as well. end tells how the stream ended when
            // no callback posted an ending.
            const auto end = api->chatStream(builder, callback, &FStoppingApi);
            if (!finished) {
                // An answer that ends without "[DONE]" is finished like a done one.
                if (end == TChatClient::StreamEnd::Ended || end == TChatClient::StreamEnd::Done)
                    post([=, this] { jobDone(job, recognition, kind); });
                else
                    post([=, this] { jobStopped(job, recognition); });
            }
        } catch (const EAppError &e) {
            // The message is copied out before the catch ends, since the queued lambda runs after
            // e is gone.
            const QString message = e.message();
            post([=, this] { jobError(job, recognition, message); });
        } catch (const std::exception &e) {
            const QString message = QString::fromUtf8(e.what());
            post([=, this] { jobError(job, recognition, message); });
        }
    });
}

// Runs on the window's thread; pieces are added unflushed so that they go into the pane in
// batches.
void TfrmMain::jobDelta(quint64 job, bool recognition, const QString &text) {
    if (job != m_jobId)
        return;
    if (recognition)
        AddOcrMessage(text, false);
    else
        AddTranslateMessage(text, false);
}

void TfrmMain::jobDone(quint64 job, bool recognition, TOcrType kind) {
    if (job != m_jobId)
        return;
    // The OCR pane is flushed and the job ended before DoTranslate, which reads that pane as its
    // source and starts the next job with the same kind.
    if (recognition) {
        AddOcrMessage(QStringLiteral("\n"), true);
        EndApi();
        if (ui->ckbAutoTranslation->isChecked())
            DoTranslate(kind);
        return;
    }
    AddTranslateMessage(QStringLiteral("\n"), true);
    // Only block translations go to the overlay, and only when the capture form exists;
    // DrawCaptions gets FCapture and the whole text of the translation pane.
    if (kind == TOcrType::Block && frmCapture) {
        try {
            frmCapture->DrawCaptions(FCapture, ui->memTranslation->toPlainText());
            frmCapture->ShowTop();
        } catch (const EAppError &e) {
            // The blocks could not be read: say so where the answer stands, and end the job.
            AddTranslateMessage(e.message() + QLatin1Char('\n'), true);
        }
    }
    EndApi();
}

// The text received so far stays; the closing newline is flushed as for a finished job.
void TfrmMain::jobStopped(quint64 job, bool recognition) {
    if (job != m_jobId)
        return;
    if (recognition)
        AddOcrMessage(QStringLiteral("\n"), true);
    else
        AddTranslateMessage(QStringLiteral("\n"), true);
    EndApi();
}

// The error text is written on its own line into the pane of the job that failed.
void TfrmMain::jobError(quint64 job, bool recognition, const QString &message) {
    if (job != m_jobId)
        return;
    if (recognition)
        AddOcrMessage(message + QLatin1Char('\n'), true);
    else
        AddTranslateMessage(message + QLatin1Char('\n'), true);
    EndApi();
}
