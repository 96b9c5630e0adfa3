#include "session/translation_session.h"

#include "ai/api_error.h"
#include "ai/request_builder.h"
#include "base/app_error.h"
#include "history/history_entry.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "i18n/caption_text.h"
#include "jobs/job_pipeline.h"
#include "platform/window_watcher.h"
#include "settings/app_settings.h"

#include <QDateTime>
#include <QThreadPool>
#include <QTimer>

#include <utility>

namespace {

// Spaces and control characters only (what trimming both ends would leave empty).
bool isBlank(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() > 0x20 && !c.isSpace())
            return false;
    }
    return true;
}

bool isBlockJson(const QString &text) {
    try {
        ParseBoundingBoxes(text);
        return true;
    } catch (const EAppError &) {
        return false;
    }
}

QString kindName(bool recognition, TOcrType kind) {
    if (!recognition)
        return kind == TOcrType::Block ? QStringLiteral("block translation")
                                       : QStringLiteral("translation");
    return kind == TOcrType::Block ? QStringLiteral("block") : QStringLiteral("text");
}

// Lets go of an image on a worker: freeing a large one unmaps tens of megabytes, which takes
// longer than a frame.
void releaseElsewhere(QImage &&image) {
    if (image.isNull())
        return;
    // The last reference may be elsewhere still; then whoever holds it frees the pixels.
    QThreadPool::globalInstance()->start(
        [image = std::move(image)]() mutable { image = QImage(); });
}

} // namespace

QString PaneText(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QChar &c : text) {
        switch (c.unicode()) {
        case u'\r':
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
        case 0xFDD0: // a text document's frame marks
        case 0xFDD1:
            c = u'\n';
            break;
        case 0x00A0:
            c = u' ';
            break;
        default:
            break;
        }
    }
    return text;
}

TTranslationSession::TTranslationSession(TJobPipeline &pipeline, TCaptions captions,
                                         QObject *parent)
    : QObject(parent), m_pipeline(pipeline), m_captions(std::move(captions)) {
    connect(&m_pipeline, &TJobPipeline::pieceReceived, this, &TTranslationSession::jobPiece);
    connect(&m_pipeline, &TJobPipeline::answerRestarted, this,
            &TTranslationSession::jobAnswerRestarted);
    connect(&m_pipeline, &TJobPipeline::answerLimitReached, this,
            &TTranslationSession::jobAnswerLimitReached);
    connect(&m_pipeline, &TJobPipeline::jobFinished, this, &TTranslationSession::jobFinished);
    connect(&m_pipeline, &TJobPipeline::jobStopped, this, &TTranslationSession::jobStopped);
    connect(&m_pipeline, &TJobPipeline::jobFailed, this, &TTranslationSession::jobFailed);
    connect(&m_pipeline, &TJobPipeline::thinkingChanged, this, &TTranslationSession::jobThinking);
    connect(&m_pipeline, &TJobPipeline::figuresReady, this, &TTranslationSession::jobFigures);
}

TTranslationSession::~TTranslationSession() = default;

void TTranslationSession::SetChosenWindow(WId window, const QString &title) {
    m_chosen = window;
    m_chosenTitle = title;
}

void TTranslationSession::SetCapture(const QImage &image, WId window, qint64 captureMs) {
    releaseElsewhere(std::exchange(FCapture, image.convertToFormat(QImage::Format_RGB32)));
    FCaptureWindow = window;
    FCaptureMs = captureMs;
}

void TTranslationSession::cutClip(const TRect &source) {
    // The whole capture is shared, not copied: at 3840x2160 a copy is 33 MB of fresh pages.
    // Parts of any other rectangle outside the capture come out black.
    const QRect rect = source.toQRect();
    const bool whole = rect == FCapture.rect();
    releaseElsewhere(std::exchange(FClip, whole ? FCapture : FCapture.copy(rect)));
    FLastCaptureJob.whole = whole;
    FLastCaptureJob.rect = source;
}

void TTranslationSession::TranslateAll(bool quiet) {
    cutClip({0, 0, FCapture.width(), FCapture.height()});
    DoOcr(TOcrType::All, quiet);
}

void TTranslationSession::TranslateBlock(bool quiet) {
    cutClip({0, 0, FCapture.width(), FCapture.height()});
    DoOcr(TOcrType::Block, quiet);
}

void TTranslationSession::TranslateRect(const TRect &rect) {
    if (rect.isEmpty())
        return;
    cutClip(rect);
    DoOcr(TOcrType::All);
}

bool TTranslationSession::IsIdle() const {
    return !m_pipeline.IsRunning();
}

void TTranslationSession::StopApi() {
    // The commands change when the job has really ended, not at the request.
    m_pipeline.Stop();
}

bool TTranslationSession::CheckEndpoints(TOcrType kind) {
    const auto endpointOf = [](TModelRole role) {
        switch (role) {
        case TModelRole::Translation:
            return TAppSettings::TranslateEndpoint();
        case TModelRole::Block:
            return TAppSettings::BlockEndpoint();
        case TModelRole::Recognition:
            break;
        }
        return TAppSettings::OcrEndpoint();
    };
    // Only the recognition's own endpoint: without a translation endpoint the recognised text
    // still arrives, and the chained translation's failure names what is missing.
    const TModelRole role = JobRole(true, kind);
    if (!endpointOf(role).isEmpty())
        return true;
    TJobFailure failure;
    failure.cause = TJobFailure::TCause::NoEndpoint;
    failure.role = role;
    emit commandRefused(failure);
    return false;
}

void TTranslationSession::WaitForJob() {
    m_pipeline.WaitForIdle();
}

void TTranslationSession::DoOcr(TOcrType kind, bool quiet) {
    StopApi();
    if (FClip.isNull())
        return;
    const TEndpoint endpoint = RecognitionEndpoint(kind);
    FLastCaptureJob.kind = kind;
    clearText(TPane::Recognition);
    clearText(TPane::Translation);
    applyRequestOptions();
    const TJobOrigin origin{true, kind, FCaptureWindow, quiet};
    historyChainStarts(origin, endpoint.model, endpoint.baseUrl, QString());
    // The image is encoded on the worker; FClip is shared with it, not copied.
    beginApi(m_pipeline.StartRecognition(kind, endpoint, FClip), origin);
}

void TTranslationSession::DoTranslate(TOcrType kind, const QString &source) {
    startTranslation({false, kind, FCaptureWindow, false}, source);
}

void TTranslationSession::startTranslation(const TJobOrigin &origin, const QString &source) {
    if (isBlank(source))
        return;
    StopApi();
    const TEndpoint endpoint = TranslationEndpoint();
    // Everything the worker needs from this thread is read now and handed over by value.
    TTranslationTexts texts;
    texts.instruction = TAppSettings::TranslateInstruction();
    texts.defaultInstruction = m_captions(QStringLiteral("Main.DefaultTranslateInstruction"));
    texts.additionalInstruction = TAppSettings::AdditionalInstruction();
    texts.source = source;
    if (source != Source(TPane::Recognition)) {
        m_texts[int(TPane::Recognition)] = source;
        m_blockAnswers[int(TPane::Recognition)].clear();
    }
    clearText(TPane::Translation);
    applyRequestOptions();
    historyChainStarts(origin, endpoint.model, endpoint.baseUrl, source);
    beginApi(m_pipeline.StartTranslation(origin.kind, endpoint, texts), origin);
}

void TTranslationSession::Translate(const QString &source) {
    // The lines a block answer is shown as stand for it while they are unchanged.
    const bool shownBlocks =
        !m_blockAnswers[int(TPane::Recognition)].isEmpty() && source == Text(TPane::Recognition);
    const QString sent = shownBlocks ? Source(TPane::Recognition) : source;
    DoTranslate(isBlockJson(sent) ? TOcrType::Block : TOcrType::All, sent);
}

void TTranslationSession::Retranslate(const QString &text) {
    // What the user asked for replaces whatever runs.
    StopApi();
    clearText(TPane::Recognition);
    setText(TPane::Recognition, text);
    Translate(Text(TPane::Recognition));
}

void TTranslationSession::applyRequestOptions() {
    TRequestOptions options;
    options.includeUsage = TAppSettings::StreamIncludeUsage();
    options.maxImageSide = TAppSettings::ImageMaxSide();
    options.maxAnswerLength = TAppSettings::MaxAnswerLength();
    options.answerTooLong =
        fillPlaceholder(m_captions(QStringLiteral("Main.Message.AnswerTooLong")),
                        QString::number(options.maxAnswerLength));
    m_pipeline.SetRequestOptions(options);
}

void TTranslationSession::beginApi(quint64 job, const TJobOrigin &origin) {
    FJob.id = job;
    FJob.origin = origin;
    FJob.answerCut = false;
    // The capture's time belongs to the first recognition that sends it.
    FJob.captureMs = origin.recognition ? std::exchange(FCaptureMs, -1) : -1;
    if (IsWatching()) {
        // What a recognition of the watched window sends is what the next change is
        // measured against.
        const bool sendsWatched = origin.recognition && FCaptureWindow == m_watchTarget;
        m_watch->JobStarted(sendsWatched ? FCapture : QImage());
    }
    emit jobStarted(origin);
}

void TTranslationSession::endApi(TJobEnd end) {
    if (IsWatching())
        m_watch->JobEnded();
    emit jobEnded(FJob.origin, end);
}

QString TTranslationSession::Text(TPane pane) const {
    return PaneText(m_texts[int(pane)]);
}

QString TTranslationSession::Source(TPane pane) const {
    const QString &answer = m_blockAnswers[int(pane)];
    return answer.isEmpty() ? Text(pane) : answer;
}

void TTranslationSession::clearText(TPane pane) {
    m_texts[int(pane)].clear();
    m_blockAnswers[int(pane)].clear();
    emit paneCleared(pane);
}

void TTranslationSession::setText(TPane pane, const QString &text) {
    const QString lines = BlockLines(text);
    m_blockAnswers[int(pane)] = lines.isNull() ? QString() : text;
    m_texts[int(pane)] = lines.isNull() ? text : lines;
    emit paneTextSet(pane, m_texts[int(pane)]);
}

void TTranslationSession::showBlockLines(TPane pane) {
    const QString answer = Text(pane);
    const QString lines = BlockLines(answer);
    if (lines.isNull())
        return;
    m_blockAnswers[int(pane)] = answer;
    m_texts[int(pane)] = lines;
    emit paneTextSet(pane, lines);
}

void TTranslationSession::appendText(const QString &text, bool last) {
    const TPane pane = jobPane();
    m_texts[int(pane)] += text;
    emit pieceReady(pane, text, last);
}

void TTranslationSession::jobPiece(quint64 job, const QString &text) {
    if (job == FJob.id)
        appendText(text, false);
}

void TTranslationSession::jobAnswerRestarted(quint64 job) {
    // Only this job's text is in its pane: the pane was cleared when it started.
    if (job == FJob.id)
        clearText(jobPane());
}

void TTranslationSession::jobAnswerLimitReached(quint64 job) {
    if (job == FJob.id)
        FJob.answerCut = true;
}

void TTranslationSession::jobThinking(quint64 job, bool thinking) {
    if (job == FJob.id)
        emit thinkingChanged(thinking);
}

void TTranslationSession::jobFigures(quint64 job, const TJobFigures &figures) {
    if (job != FJob.id)
        return;
    emit figuresReady(figures, FJob.captureMs);
    // An entry keeps the figures of the job that read the image, or of a translation alone.
    if (m_historyEntry && (figures.recognition || m_historyEntry->image.isNull()))
        m_historyEntry->figures = HistoryFigures(figures);
}

void TTranslationSession::jobFinished(quint64 job) {
    if (job != FJob.id)
        return;
    appendText(QStringLiteral("\n"), true);
    if (FJob.origin.kind == TOcrType::Block)
        showBlockLines(jobPane());
    historyJobEnded(true);
    if (FJob.origin.recognition) {
        endApi(TJobEnd::Finished);
        // The translation goes where its recognition would have gone, with the answer as it
        // came.
        if (m_autoTranslation)
            startTranslation({false, FJob.origin.kind, FJob.origin.window, FJob.origin.quiet},
                             Source(TPane::Recognition));
        return;
    }
    if (FJob.origin.kind != TOcrType::Block) {
        endApi(TJobEnd::Finished);
        return;
    }
    QList<TBoundingBox> blocks;
    try {
        blocks = ParseBoundingBoxes(Source(TPane::Translation));
    } catch (const EAppError &e) {
        // The blocks could not be read: say so where the answer stands, and end the job.
        appendText(e.message() + QLatin1Char('\n'), true);
        TJobFailure failure;
        failure.cause = TJobFailure::TCause::Unusable;
        failure.role = JobRole(false, FJob.origin.kind);
        failure.detail = PlainOneLine(e.message());
        emit jobFailure(failure);
        endApi(TJobEnd::Unusable);
        return;
    }
    emit blocksReady(FJob.origin, FCapture, blocks);
    endApi(TJobEnd::Finished);
}

void TTranslationSession::jobStopped(quint64 job) {
    if (job != FJob.id)
        return;
    appendText(QStringLiteral("\n"), true);
    historyJobEnded(false);
    endApi(TJobEnd::Stopped);
}

void TTranslationSession::jobFailed(quint64 job, const QString &message,
                                    const TApiFailure &failure) {
    if (job != FJob.id)
        return;
    // The client's own messages are shown in the user's language.
    const QString shown =
        failure.captionKey.isEmpty()
            ? message
            : fillPlaceholder(m_captions(failure.captionKey), failure.captionArgument);
    if (FJob.answerCut) {
        // What arrived before the bound stays, in the pane and in the history.
        appendText(QStringLiteral("\n"), true);
        historyJobEnded(false, true);
    } else {
        historyJobEnded(false);
    }
    appendText(shown + QLatin1Char('\n'), true);
    TJobFailure reported =
        ClassifyFailure(failure, JobRole(FJob.origin.recognition, FJob.origin.kind), shown);
    if (FJob.answerCut)
        reported.cause = TJobFailure::TCause::TooLong;
    emit jobFailure(reported);
    endApi(TJobEnd::Failed);
}

// History

void TTranslationSession::SetUpHistory(const QString &directory) {
    m_historyPath = THistoryStore::PathIn(directory);
    m_historyWriter = std::make_unique<THistoryWriter>(m_historyPath);
    connect(m_historyWriter.get(), &THistoryWriter::entryAdded, this,
            &TTranslationSession::historyEntryAdded);
    connect(m_historyWriter.get(), &THistoryWriter::failed, this,
            [this](THistoryFailure, const QString &message) { historyFailed(message); });
    // Every failure of a deletion is told: the user is waiting for it.
    connect(m_historyWriter.get(), &THistoryWriter::deletionFailed, this,
            [this](THistoryFailure, const QString &message) {
                emit historyProblem(fillPlaceholder(
                    m_captions(QStringLiteral("Main.Message.HistoryDeleteFailed")), message));
            });
    connect(m_historyWriter.get(), &THistoryWriter::deletionDone, this, [this] {
        // Tasks run in order: whatever failed before this is done too.
        emit historyProblem(QString());
        emit historyChanged();
    });
    connect(m_historyWriter.get(), &THistoryWriter::entryAdded, this,
            &TTranslationSession::historyChanged);
    connect(m_historyWriter.get(), &THistoryWriter::entriesRemoved, this,
            &TTranslationSession::historyChanged);
    connect(m_historyWriter.get(), &THistoryWriter::cleared, this,
            &TTranslationSession::historyChanged);
    ApplyHistoryLimit();
}

void TTranslationSession::ApplyHistoryLimit() {
    if (m_historyWriter)
        m_historyWriter->SetLimit(TAppSettings::HistoryLimit());
}

void TTranslationSession::DeleteHistory(const QList<qint64> &ids) {
    if (ids.contains(m_historyCursor))
        m_historyCursor = 0;
    m_historyWriter->Delete(ids);
    emit stateChanged();
}

void TTranslationSession::ClearHistory() {
    m_historyEntry.reset();
    m_historyShowsLast = false;
    m_historyCursor = 0;
    m_historyWriter->Clear();
    emit stateChanged();
}

void TTranslationSession::historyChainStarts(const TJobOrigin &origin, const QString &model,
                                             const QString &endpoint, const QString &source) {
    m_historyCursor = 0;
    m_historyShowsLast = false;
    // A translation that a recognition started belongs to that recognition's entry.
    if (!origin.recognition && m_historyEntry && m_historyEntry->translation.isNull())
        return;
    m_historyEntry.reset();
    if (!TAppSettings::HistoryEnabled())
        return;
    auto entry = std::make_unique<THistoryNewEntry>();
    entry->whenMs = QDateTime::currentMSecsSinceEpoch();
    entry->windowTitle = m_chosenTitle;
    entry->kind = kindName(origin.recognition, origin.kind);
    entry->model = model;
    entry->endpointUrl = endpoint;
    if (origin.recognition) {
        entry->image = FClip;
    } else {
        entry->recognizedText = source;
        entry->translation = QLatin1String(""); // not null: awaiting only its own end
    }
    m_historyEntry = std::move(entry);
}

void TTranslationSession::historyJobEnded(bool finished, bool textKept) {
    if (!m_historyEntry)
        return;
    THistoryNewEntry &entry = *m_historyEntry;
    if (FJob.origin.recognition) {
        if (!finished && !textKept) {
            // Nothing was recognised: nothing to keep.
            m_historyEntry.reset();
            return;
        }
        entry.recognizedText = Source(TPane::Recognition);
        // Automatic translation starts from this end; the entry waits for it. Blank text
        // starts none, and the chain ends here: a later translation is an entry of its own.
        if (finished && m_autoTranslation && !isBlank(entry.recognizedText))
            return;
    } else {
        // A failed or stopped translation keeps the recognition, without its message.
        entry.translation = finished || textKept ? Source(TPane::Translation) : QString();
        if (entry.translation.isNull())
            entry.translation = QLatin1String("");
    }
    m_historyShowsLast = true;
    m_historyWriter->Add(std::move(entry));
    m_historyEntry.reset();
}

void TTranslationSession::historyEntryAdded(qint64 id) {
    emit historyProblem(QString());
    // The panes still show what was written: going back starts from there.
    if (m_historyShowsLast && IsIdle()) {
        m_historyCursor = id;
        m_historyShowsLast = false;
    }
    if (m_historyReader)
        emit stateChanged();
}

void TTranslationSession::historyFailed(const QString &message) {
    emit historyProblem(
        fillPlaceholder(m_captions(QStringLiteral("Main.Message.HistoryFailed")), message));
}

THistoryStore *TTranslationSession::HistoryReader() {
    if (!m_historyReader)
        m_historyReader = std::make_unique<THistoryStore>();
    if (!m_historyReader->IsOpen()) {
        try {
            m_historyReader->Open(m_historyPath);
        } catch (const EAppError &e) {
            historyFailed(e.message());
            return nullptr;
        }
    }
    return m_historyReader.get();
}

void TTranslationSession::ShowHistoryEntry(qint64 id) {
    THistoryStore *store = HistoryReader();
    if (!store)
        return;
    try {
        const std::optional<THistoryEntry> entry = store->Entry(id);
        if (!entry)
            return;
        clearText(TPane::Recognition);
        clearText(TPane::Translation);
        setText(TPane::Recognition, entry->recognizedText);
        setText(TPane::Translation, entry->translation);
        m_historyCursor = id;
        m_historyShowsLast = false;
    } catch (const EAppError &e) {
        historyFailed(e.message());
    }
    emit stateChanged();
}

void TTranslationSession::HistoryBack() {
    if (!IsIdle())
        return;
    THistoryStore *store = HistoryReader();
    if (!store)
        return;
    try {
        std::optional<qint64> target;
        if (m_historyCursor != 0) {
            target = store->Previous(m_historyCursor);
        } else {
            const QList<THistorySummary> newest = store->List(2);
            // The panes show the newest entry already when it was the last job's.
            const int skip = m_historyShowsLast && !newest.isEmpty() ? 1 : 0;
            if (newest.size() > skip)
                target = newest.at(skip).id;
        }
        if (target)
            ShowHistoryEntry(*target);
    } catch (const EAppError &e) {
        historyFailed(e.message());
    }
}

void TTranslationSession::HistoryForward() {
    if (!IsIdle() || m_historyCursor == 0)
        return;
    THistoryStore *store = HistoryReader();
    if (!store)
        return;
    try {
        if (const std::optional<qint64> target = store->Next(m_historyCursor))
            ShowHistoryEntry(*target);
    } catch (const EAppError &e) {
        historyFailed(e.message());
    }
}

// Watching

bool TTranslationSession::IsWatching() const {
    return m_watch && m_watch->IsOn();
}

bool TTranslationSession::IsWatchPaused() const {
    return IsWatching() && m_watch->IsPaused();
}

void TTranslationSession::StartWatching(WId target, std::unique_ptr<WindowWatcher> watcher,
                                        const TWatchController::TOptions &options) {
    StopWatching();
    if (target == 0 || !watcher)
        return;
    m_watchTarget = target;
    m_watch = std::make_unique<TWatchController>();
    m_watcher = std::move(watcher);
    connect(m_watch.get(), &TWatchController::captureWanted, this,
            &TTranslationSession::watchCapture);
    connect(m_watch.get(), &TWatchController::jobWanted, this, &TTranslationSession::watchJob);
    connect(m_watch.get(), &TWatchController::pausedChanged, this,
            &TTranslationSession::watchPausedChanged);
    connect(m_watcher.get(), &WindowWatcher::changed, m_watch.get(), &TWatchController::Changed);
    // Reports still queued when watching ends go with the controller, their context.
    connect(m_watcher.get(), &WindowWatcher::clientAreaChanged, m_watch.get(),
            [this](const QRect &area) {
                // The whole window is watched in the application's own area: the decoration
                // changes with the focus, and the text does not live there.
                if (FLastCaptureJob.whole)
                    m_watch->SetArea(area);
                // Watching is live from here; what changed since the last capture counts too.
                m_watch->Changed(m_watch->Area());
            });
    connect(m_watcher.get(), &WindowWatcher::targetClosed, m_watch.get(),
            [this] { stopWatchingLater(); });

    const QRect area = FLastCaptureJob.whole ? QRect() : FLastCaptureJob.rect.toQRect();
    // The last capture of this window is what it showed when watching began.
    m_watch->Start(area, FCaptureWindow == target ? FCapture : QImage(), options);
    m_watcher->watch(target);
    emit stateChanged();
}

TWatchController::TOptions TTranslationSession::WatchOptions() {
    TWatchController::TOptions options;
    options.settleMs = TAppSettings::WatchSettleTime();
    options.thresholdHundredths = TAppSettings::WatchChangeThreshold();
    options.requestsPerMinute = TAppSettings::WatchRequestsPerMinute();
    return options;
}

void TTranslationSession::ApplyWatchOptions() {
    if (IsWatching())
        m_watch->SetOptions(WatchOptions());
}

void TTranslationSession::StopWatching() {
    if (!m_watch)
        return;
    const bool paused = m_watch->IsPaused();
    m_watcher.reset();
    m_watch.reset();
    m_watchTarget = 0;
    emit watchingStopped(paused);
    emit stateChanged();
}

void TTranslationSession::stopWatchingLater() {
    // Not inside a report of the objects it deletes; and only the watching that asked.
    QTimer::singleShot(0, this, [this, watch = m_watch.get()] {
        if (m_watch.get() == watch)
            StopWatching();
    });
}

void TTranslationSession::watchCapture() {
    // Another window chosen meanwhile ends watching; the capture is of the chosen window.
    if (m_chosen != m_watchTarget) {
        stopWatchingLater();
        return;
    }
    emit watchCaptureWanted();
}

void TTranslationSession::WatchCaptured(bool captured) {
    if (IsWatching())
        m_watch->Captured(captured ? FCapture : QImage());
}

void TTranslationSession::watchJob() {
    // FCapture is the frame the controller compared; the same job runs on it, and nothing
    // else comes up for its result (the overlay, when on, takes block results).
    if (FLastCaptureJob.whole)
        cutClip({0, 0, FCapture.width(), FCapture.height()});
    else
        cutClip(FLastCaptureJob.rect);
    DoOcr(FLastCaptureJob.kind, true);
}
