/*
 * Runs model requests one at a time on a single pooled worker and relays what they stream to the
 * thread that owns the pipeline. On that thread, enqueue and launch keep at most one active and
 * one pending job. run, on the worker, builds the request, filters the stream and posts pieces,
 * thinking changes and its end as queued calls. deliverPiece and deliverThinking drop what
 * isCurrent rejects, and workerEnded clears the active job, launches the pending one, then emits
 * the figures and one end signal. A job's atomic stop flag is how the owning thread reaches its
 * worker.
 */
#include "jobs/job_pipeline.h"

#include "ai/reasoning_filter.h"

#include "ai/chat_chunk.h"
#include "ai/png_encoder.h"
#include "ai/prompts.h"
#include "base/app_error.h"
#include "base/thread_priority.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>

namespace {

// How long a job's model spent thinking, from the pieces as they arrive.
class TThinkingClock {
public:
    // True when the state changed.
    bool Set(bool on, qint64 now) {
        // Repeating the current state does nothing, so setThinking posts only real changes.
        if (on == m_on)
            return false;
        // Each span is added when it closes; a span still open is not in Total until Set(false).
        if (on)
            m_since = now;
        else
            m_total += now - m_since;
        m_on = on;
        return true;
    }
    // Thinking recognised only at its end: everything since from was thinking.
    void Reclaim(qint64 from, qint64 now) { m_total = std::max(m_total, now - from); }
    qint64 Total() const { return m_total; }

private:
    bool m_on = false;
    qint64 m_since = 0;
    qint64 m_total = 0;
};

} // namespace

std::optional<double> TJobFigures::TokensPerSecond() const {
    if (usage.tokensPerSecond)
        return usage.tokensPerSecond;
    // With 120 completion tokens between pieces at 500 ms and 2500 ms this gives 60 tokens a
    // second; a single piece leaves no time between them and gives nothing.
    const qint64 streaming = lastPieceMs - firstPieceMs;
    if (!usage.completionTokens || *usage.completionTokens <= 0 || firstPieceMs < 0 ||
        streaming <= 0)
        return std::nullopt;
    return double(*usage.completionTokens) * 1000.0 / double(streaming);
}

// Shared by the owning thread and the worker; the owning thread fills it before launch, and after
// that it writes only stop, hence the atomic.
struct TJobPipeline::TJob {
    quint64 id = 0;
    bool recognition = true;
    TOcrType kind = TOcrType::All;
    TChatClient client;
    QString model;
    QString keyError; // the key could not be read: the job fails with this, sending nothing
    QImage image;
    TTranslationTexts texts;
    TRequestOptions options;
    std::atomic_bool stop{false};
};

TJobPipeline::TJobPipeline(const QString &promptsFolder, QObject *parent)
    : QObject(parent), m_prompts(std::make_unique<TPrompts>(promptsFolder)) {
    // One job at a time; a worker that ended stays ready for the next request.
    m_pool.setMaxThreadCount(1);
    // -1 keeps the worker thread alive instead of letting it expire between jobs.
    m_pool.setExpiryTimeout(-1);
}

TJobPipeline::~TJobPipeline() {
    // A pending job is dropped here without the jobStopped that dropPending emits.
    m_pending.reset();
    if (m_active)
        m_active->stop = true;
    // Blocks until run returns, so no worker still uses this object or its prompts.
    m_pool.waitForDone();
}

std::shared_ptr<TJobPipeline::TJob> TJobPipeline::newJob(bool recognition, TOcrType kind,
                                                         const TEndpoint &endpoint) const {
    auto job = std::make_shared<TJob>();
    job->recognition = recognition;
    job->kind = kind;
    ApplyEndpoint(job->client, endpoint);
    job->model = endpoint.model;
    job->keyError = endpoint.keyError;
    // Options are copied, so SetRequestOptions only affects jobs created after it.
    job->options = m_options;
    return job;
}

quint64 TJobPipeline::StartRecognition(TOcrType kind, const TEndpoint &endpoint,
                                       const QImage &image) {
    auto job = newJob(true, kind, endpoint);
    job->image = image;
    return enqueue(std::move(job));
}

quint64 TJobPipeline::StartTranslation(TOcrType kind, const TEndpoint &endpoint,
                                       const TTranslationTexts &texts) {
    auto job = newJob(false, kind, endpoint);
    job->texts = texts;
    return enqueue(std::move(job));
}

quint64 TJobPipeline::enqueue(std::shared_ptr<TJob> job) {
    // Ids start at 1, which leaves 0 for CurrentJob before any job.
    job->id = ++m_lastJob;
    const quint64 id = job->id;
    // With job 1 running and 2 pending, starting 3 ends 2 with jobStopped, flags 1 to stop and
    // makes 3 the pending job.
    dropPending();
    if (m_active) {
        // The old transfer is abandoned; the new job waits only for its worker to return.
        m_active->stop = true;
        m_pending = std::move(job);
        setState(TState::Running);
    } else {
        launch(std::move(job));
    }
    return id;
}

void TJobPipeline::Stop() {
    dropPending();
    if (m_active) {
        m_active->stop = true;
        setState(TState::Stopping);
    }
}

void TJobPipeline::WaitForIdle() {
    m_pool.waitForDone();
}

void TJobPipeline::dropPending() {
    if (!m_pending)
        return;
    const quint64 id = m_pending->id;
    m_pending.reset();
    emit jobStopped(id);
}

void TJobPipeline::launch(std::shared_ptr<TJob> job) {
    m_active = job;
    setState(TState::Running);
    // The lambda keeps its own reference, so the job outlives the reset of m_active in
    // workerEnded.
    m_pool.start([this, job = std::move(job)] { run(job); });
}

void TJobPipeline::run(const std::shared_ptr<TJob> &job) {
    // Runs on the worker. Hand-overs are queued to the pipeline's thread; a pipeline that is
    // destroyed first waits for this function, so the queued calls never outlive it.
    LowerCurrentThreadPriority();
    const quint64 id = job->id;
    TJobFigures figures;
    figures.recognition = job->recognition;
    // The posted lambda copies figures when end is called, so it carries the figures as they are
    // at that moment.
    const auto end = [this, id, &figures](TEnd how, const TApiFailure &failure = {}) {
        QMetaObject::invokeMethod(
            this, [this, id, how, failure, figures] { workerEnded(id, how, failure, figures); },
            Qt::QueuedConnection);
    };
    try {
        // Thrown before encoding or sending, so the job ends as Failed with no transfer.
        if (!job->keyError.isEmpty())
            throw EApiError(job->keyError, EApiError::Kind::KeyUnreadable);
        QString imageBase64;
        if (job->recognition) {
            QElapsedTimer encoding;
            encoding.start();
            const QImage sent = ImageForSending(job->image, job->options.maxImageSide);
            figures.imageSize = sent.size();
            imageBase64 = GetImageBase64(sent);
            figures.encodeMs = encoding.elapsed();
        }
        bool done = false;
        // A model caught in a loop streams for ever; only silence would time out.
        qint64 received = 0;
        bool tooLong = false;
        // Thinking written into the answer never reaches a pane nor a chained request.
        TReasoningFilter reasoning;
        TThinkingClock thinking;
        QElapsedTimer clock;
        // Empty text is posted only with a restart, so answerRestarted still reaches the receiver.
        const auto deliver = [this, id](const QString &text, bool restarted) {
            if (!text.isEmpty() || restarted)
                QMetaObject::invokeMethod(
                    this, [this, id, text, restarted] { deliverPiece(id, text, restarted); },
                    Qt::QueuedConnection);
        };
        const auto setThinking = [&](bool on) {
            if (thinking.Set(on, clock.elapsed()))
                QMetaObject::invokeMethod(
                    this, [this, id, on] { deliverThinking(id, on); }, Qt::QueuedConnection);
        };
        const auto builder = [&](QJsonObject &params) {
            if (job->recognition)
                BuildRecognitionRequest(params, job->kind, *m_prompts, job->model, imageBase64);
            else
                BuildTranslationRequest(params, job->kind, *m_prompts, job->model, job->texts);
            if (job->options.includeUsage)
                AskForUsage(params);
        };
        const auto callback = [&](const std::optional<QJsonObject> &chunk, bool last,
                                  bool &cancel) {
            // A stop takes precedence over the last chunk: done stays false.
            if (job->stop) {
                cancel = true;
            } else if (last) {
                done = true;
                cancel = true;
            } else if (chunk) {
                if (const auto usage = ChunkUsage(*chunk))
                    MergeUsage(figures.usage, *usage);
                const QString thought = ChunkReasoning(*chunk);
                const QString content = ChunkContent(*chunk);
                // A chunk with no text, such as a usage-only one, is merged above but leaves the
                // timing alone.
                if (thought.isEmpty() && content.isEmpty())
                    return;
                const qint64 now = clock.elapsed();
                if (figures.firstPieceMs < 0)
                    figures.firstPieceMs = now;
                figures.lastPieceMs = now;
                const TReasoningFilter::TResult piece = reasoning.Add(content);
                // Reclaim takes the larger value, as its span overlaps spans already counted: with
                // 300 ms counted, firstPieceMs 100 and now 900, Total becomes 800, not 1100. The
                // first-text time is voided, since that answer was thinking.
                if (piece.restarted) {
                    // What looked like the answer was thinking from the first piece on.
                    thinking.Reclaim(figures.firstPieceMs, now);
                    figures.firstTextMs = -1;
                }
                if (!piece.answer.isEmpty() && figures.firstTextMs < 0)
                    figures.firstTextMs = now;
                // Thinking holds while a piece brings no answer text and either a reasoning field
                // came or the filter is inside a thought.
                setThinking(piece.answer.isEmpty() &&
                            (!thought.isEmpty() || reasoning.IsThinking()));
                deliver(piece.answer, piece.restarted);
                received += thought.size() + content.size();
                // received counts UTF-16 units of both fields: with a bound of 1000, a total of
                // 1003 ends the transfer.
                if (job->options.maxAnswerLength > 0 && received > job->options.maxAnswerLength) {
                    tooLong = true;
                    cancel = true;
                }
            }
        };
        // Started after encoding, so no piece time includes encodeMs.
        clock.start();
        const TChatClient::StreamEnd how = job->client.chatStream(builder, callback, &job->stop);
        figures.transfer = job->client.lastTransfer();
        // Closes a thinking span still open, so Total includes it and the receiver sees thinking
        // end.
        setThinking(false);
        figures.thinkingMs = thinking.Total();
        if (tooLong && !job->stop) {
            // What arrived stays: the text held back for a possible tag too.
            deliver(reasoning.Finish(), false);
            TApiFailure failure;
            failure.message =
                job->options.answerTooLong.isEmpty()
                    ? QStringLiteral("MaxAnswerLength %1").arg(job->options.maxAnswerLength)
                    : job->options.answerTooLong;
            end(TEnd::TooLong, failure);
        } else if (done || how == TChatClient::StreamEnd::Done ||
                   how == TChatClient::StreamEnd::Ended) {
            // An answer that ends without "[DONE]" is finished like a done one.
            const QString rest = reasoning.Finish();
            // An answer that appeared only in the final flush is timed at the last piece.
            if (!rest.isEmpty() && figures.firstTextMs < 0)
                figures.firstTextMs = figures.lastPieceMs;
            deliver(rest, false);
            end(TEnd::Finished);
        } else
            end(TEnd::Stopped);
    } catch (const EAppError &e) {
        figures.transfer = job->client.lastTransfer();
        end(TEnd::Failed, TApiFailure::Of(e));
    } catch (const std::exception &e) {
        figures.transfer = job->client.lastTransfer();
        TApiFailure failure;
        failure.message = QString::fromUtf8(e.what());
        end(TEnd::Failed, failure);
    }
}

bool TJobPipeline::isCurrent(quint64 job) const {
    // Hand-overs of a job that was stopped or replaced change nothing.
    return m_active && m_active->id == job && !m_active->stop;
}

void TJobPipeline::deliverPiece(quint64 job, const QString &text, bool restarted) {
    if (!isCurrent(job))
        return;
    if (restarted)
        emit answerRestarted(job);
    if (!text.isEmpty())
        emit pieceReceived(job, text);
}

void TJobPipeline::deliverThinking(quint64 job, bool thinking) {
    // The end of thinking is passed even for a job no longer current, so a receiver showing
    // thinking can clear it; only a start is held back.
    if (isCurrent(job) || !thinking)
        emit thinkingChanged(job, thinking);
}

void TJobPipeline::workerEnded(quint64 job, TEnd end, const TApiFailure &failure,
                               const TJobFigures &figures) {
    // Cleared before launching, which replaces it with the pending job.
    m_active.reset();
    if (m_pending) {
        // The next job starts before the old one's end is reported; the state stays Running.
        launch(std::exchange(m_pending, nullptr));
    } else {
        // Idle before the end is reported, so that its receiver may start the next job at once.
        m_state = TState::Idle;
    }
    emit figuresReady(job, figures);
    switch (end) {
    case TEnd::Finished:
        emit jobFinished(job);
        break;
    case TEnd::Stopped:
        emit jobStopped(job);
        break;
    case TEnd::Failed:
        emit jobFailed(job, failure.message, failure);
        break;
    case TEnd::TooLong:
        emit answerLimitReached(job);
        emit jobFailed(job, failure.message, failure);
        break;
    }
    // Published after the signals: if a receiver started a job during them, the state is Running
    // again and no Idle is reported.
    publishState();
}

void TJobPipeline::setState(TState state) {
    m_state = state;
    publishState();
}

void TJobPipeline::publishState() {
    if (m_state == m_publishedState)
        return;
    m_publishedState = m_state;
    emit stateChanged(m_state);
}
