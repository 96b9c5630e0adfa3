#pragma once

#include "ai/api_error.h"
#include "ai/chat_chunk.h"
#include "ai/chat_client.h"
#include "ai/ocr_type.h"
#include "ai/request_builder.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

class TPrompts;

// How requests are sent; the main window reads them from the settings as a job starts.
struct TRequestOptions {
    bool includeUsage = false; // ask with "stream_options" for a usage chunk at the end
    int maxImageSide = 0;      // longest side of an image sent; 0 sends the capture as it is
    // The most characters an answer may stream, thinking included; past it the transfer is
    // stopped and the job fails with answerTooLong as its message, keeping the pieces it
    // delivered. 0: no bound.
    int maxAnswerLength = 0;
    QString answerTooLong; // the failure's message, in the user's language
};

// Where a job's time went and what it cost. Times in milliseconds, counted from the moment
// the request started (after the image was encoded); -1 where it did not happen.
struct TJobFigures {
    bool recognition = true;
    qint64 encodeMs = -1;     // scaling and PNG of the image, recognition only
    QSize imageSize;          // of the image sent
    qint64 firstPieceMs = -1; // anything streamed, thinking included
    qint64 firstTextMs = -1;  // the first piece of the answer itself
    qint64 lastPieceMs = -1;
    qint64 thinkingMs = 0;
    TChunkUsage usage;       // the counts the server sent, if it sent any
    TTransferTimes transfer; // the connection, the request sent, the answer's first byte

    // The server's own rate when it gave one, else the answer's tokens over the time between
    // the first and the last piece; nothing without a count or without time between them.
    std::optional<double> TokensPerSecond() const;
};

// Runs the model requests of recognition and translation, one job at a time, on a worker of
// its own. Every job gets a number; what it streams and how it ends is reported by signals
// carrying that number, on the thread that owns the pipeline. Nothing here waits for a job,
// except the destructor and WaitForIdle, which are for the end of the program.
//
// Each job ends with exactly one of jobFinished, jobStopped and jobFailed (an answer past its
// bound ends as failed, announced by answerLimitReached). After a stop was
// asked for, or another job was started, the job reports no more pieces.
class TJobPipeline : public QObject {
    Q_OBJECT

public:
    enum class TState {
        Idle,     // no worker runs
        Running,  // a job runs (or waits for the worker of a stopped one to end)
        Stopping, // a stop was asked for; the worker has not ended yet
    };
    Q_ENUM(TState)

    // promptsFolder holds the "prompts" folder (the program folder).
    explicit TJobPipeline(const QString &promptsFolder, QObject *parent = nullptr);
    ~TJobPipeline() override;

    // Recognition of image (encoded on the worker). A running job is asked to stop first; the
    // new one starts as soon as its worker has ended. An endpoint whose key could not be read
    // (keyError) makes a job that fails with that message and sends nothing.
    quint64 StartRecognition(TOcrType kind, const TEndpoint &endpoint, const QImage &image);
    quint64 StartTranslation(TOcrType kind, const TEndpoint &endpoint,
                             const TTranslationTexts &texts);
    // Asks the running job to stop; it ends with jobStopped once its transfer is abandoned.
    void Stop();
    // For the jobs started from now on.
    void SetRequestOptions(const TRequestOptions &options) { m_options = options; }

    TState State() const { return m_state; }
    bool IsRunning() const { return m_state != TState::Idle; }
    bool IsStopRequested() const { return m_state == TState::Stopping; }
    // The number of the newest job; 0 before the first.
    quint64 CurrentJob() const { return m_lastJob; }

    // Blocks until no worker runs; the end of any job is still reported by the event loop.
    void WaitForIdle();

    TPrompts &Prompts() { return *m_prompts; }

signals:
    void pieceReceived(quint64 job, const QString &text);
    // What the job delivered so far was the model's thinking after all (it ended with a
    // "</think>" it never opened, before any text known to be the answer): the receiver drops
    // it. Pieces that follow are the answer.
    void answerRestarted(quint64 job);
    // The answer grew past the request options' maxAnswerLength and its transfer was stopped:
    // the pieces delivered are all it has, and jobFailed follows at once.
    void answerLimitReached(quint64 job);
    // The model began or ended streaming its thinking (inline or in a field of its own).
    void thinkingChanged(quint64 job, bool thinking);
    // Reported once per job, right before the signal of its end.
    void figuresReady(quint64 job, const TJobFigures &figures);
    void jobFinished(quint64 job);
    void jobStopped(quint64 job);
    // failure: what the error knew of itself (its kind, the server's status and words).
    void jobFailed(quint64 job, const QString &message, const TApiFailure &failure);
    void stateChanged(TJobPipeline::TState state);

private:
    struct TJob;
    enum class TEnd { Finished, Stopped, Failed, TooLong };

    // A job with a client of its own, set to endpoint.
    std::shared_ptr<TJob> newJob(bool recognition, TOcrType kind, const TEndpoint &endpoint) const;
    quint64 enqueue(std::shared_ptr<TJob> job);
    void launch(std::shared_ptr<TJob> job);
    void run(const std::shared_ptr<TJob> &job);
    void deliverPiece(quint64 job, const QString &text, bool restarted);
    void deliverThinking(quint64 job, bool thinking);
    bool isCurrent(quint64 job) const;
    void workerEnded(quint64 job, TEnd end, const TApiFailure &failure, const TJobFigures &figures);
    void dropPending();
    void setState(TState state);
    // Reports the state once it differs from the last one reported.
    void publishState();

    std::unique_ptr<TPrompts> m_prompts;
    TRequestOptions m_options;
    QThreadPool m_pool;
    std::shared_ptr<TJob> m_active;  // the job whose worker runs
    std::shared_ptr<TJob> m_pending; // started while another worker was still ending
    quint64 m_lastJob = 0;
    TState m_state = TState::Idle;
    TState m_publishedState = TState::Idle;
};
