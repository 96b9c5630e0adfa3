// The main window's history: each chain of jobs written to history.db when it ends, back and
// forward through what was written, and the history's settings.
#include "history/history_store.h"
#include "history/history_writer.h"
#include "i18n/caption_text.h"
#include "jobs/job_pipeline.h"
#include "settings/app_settings.h"
#include "ui/history_form.h"
#include "ui/main_window.h"
#include "ui/select_window_form.h"
#include "ui/status_line.h"
#include "ui_main_window.h"

#include <QDateTime>
#include <QPlainTextEdit>

namespace {

QString kindName(bool recognition, TOcrType kind) {
    if (!recognition)
        return kind == TOcrType::Block ? QStringLiteral("block translation")
                                       : QStringLiteral("translation");
    return kind == TOcrType::Block ? QStringLiteral("block") : QStringLiteral("text");
}

} // namespace

void TfrmMain::SetUpHistory(const QString &directory) {
    m_historyPath = THistoryStore::PathIn(directory);
    m_historyWriter = std::make_unique<THistoryWriter>(m_historyPath);
    connect(m_historyWriter.get(), &THistoryWriter::entryAdded, this, &TfrmMain::historyEntryAdded);
    connect(m_historyWriter.get(), &THistoryWriter::failed, this,
            [this](THistoryFailure, const QString &message) { historyFailed(message); });
    // Every failure of a deletion is told: the user is waiting for it.
    connect(m_historyWriter.get(), &THistoryWriter::deletionFailed, this,
            [this](THistoryFailure, const QString &message) {
                m_status->SetProblem(fillPlaceholder(
                    GetCaption(QStringLiteral("Main.Message.HistoryDeleteFailed")), message));
            });
    connect(m_historyWriter.get(), &THistoryWriter::deletionDone, this, [this] {
        // Tasks run in order: whatever failed before this is done too.
        m_status->SetProblem(QString());
        historyChanged();
    });
    // The history window follows what the writer did.
    connect(m_historyWriter.get(), &THistoryWriter::entryAdded, this, &TfrmMain::historyChanged);
    connect(m_historyWriter.get(), &THistoryWriter::entriesRemoved, this,
            &TfrmMain::historyChanged);
    connect(m_historyWriter.get(), &THistoryWriter::cleared, this, &TfrmMain::historyChanged);
    connect(ui->actHistory, &QAction::triggered, this, &TfrmMain::actHistoryExecute);
    connect(ui->actHistoryBack, &QAction::triggered, this, &TfrmMain::actHistoryBackExecute);
    connect(ui->actHistoryForward, &QAction::triggered, this, &TfrmMain::actHistoryForwardExecute);
    ApplyHistoryLimit();
}

void TfrmMain::ApplyHistoryLimit() {
    if (m_historyWriter)
        m_historyWriter->SetLimit(TAppSettings::HistoryLimit());
}

void TfrmMain::ClearHistory() {
    m_historyEntry.reset();
    m_historyShowsLast = false;
    m_historyCursor = 0;
    m_historyWriter->Clear();
    SetUIState();
}

void TfrmMain::historyChainStarts(bool recognition, TOcrType kind, const QString &model,
                                  const QString &endpoint, const QString &source) {
    m_historyCursor = 0;
    m_historyShowsLast = false;
    // A translation that a recognition started belongs to that recognition's entry.
    if (!recognition && m_historyEntry && m_historyEntry->translation.isNull())
        return;
    m_historyEntry.reset();
    if (!TAppSettings::HistoryEnabled())
        return;
    auto entry = std::make_unique<THistoryNewEntry>();
    entry->whenMs = QDateTime::currentMSecsSinceEpoch();
    entry->windowTitle = m_chooser->WindowTitle();
    entry->kind = kindName(recognition, kind);
    entry->model = model;
    entry->endpointUrl = endpoint;
    if (recognition) {
        entry->image = FClip;
    } else {
        entry->recognizedText = source;
        entry->translation = QLatin1String(""); // not null: awaiting only its own end
    }
    m_historyEntry = std::move(entry);
}

void TfrmMain::historyJobEnded(bool finished, bool textKept) {
    if (!m_historyEntry)
        return;
    THistoryNewEntry &entry = *m_historyEntry;
    if (FJob.recognition) {
        if (!finished && !textKept) {
            // Nothing was recognised: nothing to keep.
            m_historyEntry.reset();
            return;
        }
        entry.recognizedText = ui->memOcr->toPlainText();
        // Automatic translation starts from this end; the entry waits for it.
        if (finished && ui->ckbAutoTranslation->isChecked())
            return;
    } else {
        // A failed or stopped translation keeps the recognition, without its message.
        entry.translation = finished || textKept ? ui->memTranslation->toPlainText() : QString();
        if (entry.translation.isNull())
            entry.translation = QLatin1String("");
    }
    m_historyShowsLast = true;
    m_historyWriter->Add(std::move(entry));
    m_historyEntry.reset();
}

void TfrmMain::historyEntryAdded(qint64 id) {
    m_status->SetProblem(QString());
    // The panes still show what was written: going back starts from there.
    if (m_historyShowsLast && IsIdle()) {
        m_historyCursor = id;
        m_historyShowsLast = false;
    }
    if (m_historyReader)
        SetUIState();
}

void TfrmMain::historyFailed(const QString &message) {
    m_status->SetProblem(
        fillPlaceholder(GetCaption(QStringLiteral("Main.Message.HistoryFailed")), message));
}

THistoryStore *TfrmMain::historyReader() {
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

void TfrmMain::ShowHistoryEntry(qint64 id) {
    THistoryStore *store = historyReader();
    if (!store)
        return;
    try {
        const std::optional<THistoryEntry> entry = store->Entry(id);
        if (!entry)
            return;
        ClearOcrMessage();
        ClearTranslateMessage();
        ui->memOcr->setPlainText(entry->recognizedText);
        ui->memTranslation->setPlainText(entry->translation);
        m_historyCursor = id;
        m_historyShowsLast = false;
    } catch (const EAppError &e) {
        historyFailed(e.message());
    }
    SetUIState();
}

void TfrmMain::actHistoryBackExecute() {
    if (!IsIdle())
        return;
    THistoryStore *store = historyReader();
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

void TfrmMain::actHistoryForwardExecute() {
    if (!IsIdle() || m_historyCursor == 0)
        return;
    THistoryStore *store = historyReader();
    if (!store)
        return;
    try {
        if (const std::optional<qint64> target = store->Next(m_historyCursor))
            ShowHistoryEntry(*target);
    } catch (const EAppError &e) {
        historyFailed(e.message());
    }
}

void TfrmMain::actHistoryExecute() {
    if (!m_historyView) {
        m_historyView = new TfrmHistory(this);
        m_historyView->SetCaptions(FLanguage);
        connect(m_historyView, &TfrmHistory::retranslateRequested, this,
                &TfrmMain::historyRetranslate);
        connect(m_historyView, &TfrmHistory::deleteRequested, this,
                [this](const QList<qint64> &ids) {
                    if (ids.contains(m_historyCursor))
                        m_historyCursor = 0;
                    m_historyWriter->Delete(ids);
                    SetUIState();
                });
        connect(m_historyView, &TfrmHistory::clearRequested, this, &TfrmMain::ClearHistory);
    }
    m_historyView->SetStore(historyReader());
    // Deletions an earlier run could not finish are still pending.
    const THistoryWriter::TPending pending = m_historyWriter->PendingDeletions();
    if (!pending.ids.isEmpty() || pending.clear)
        m_historyView->MarkDeletionsPending(pending.ids, pending.clear);
    m_historyView->Refresh();
    m_historyView->show();
    m_historyView->raise();
    m_historyView->activateWindow();
}

void TfrmMain::historyChanged() {
    if (m_historyView && m_historyView->isVisible())
        m_historyView->Refresh();
}

void TfrmMain::historyRetranslate(const QString &recognizedText) {
    // What the user asked for replaces whatever runs.
    StopApi();
    ClearOcrMessage();
    ui->memOcr->setPlainText(recognizedText);
    spbTranslateClick();
    activateWindow();
}
