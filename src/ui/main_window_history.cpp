// The main window's history: back and forward through what the session wrote, and the history
// window.
#include "history/history_store.h"
#include "history/history_writer.h"
#include "session/translation_session.h"
#include "settings/app_settings.h"
#include "ui/history_form.h"
#include "ui/main_window.h"
#include "ui_main_window.h"

// The session prepares history storage in the directory; the three history commands are connected
// here, so calling this twice would run each handler twice per click.
void TfrmMain::SetUpHistory(const QString &directory) {
    m_session->SetUpHistory(directory);
    connect(ui->actHistory, &QAction::triggered, this, &TfrmMain::actHistoryExecute);
    connect(ui->actHistoryBack, &QAction::triggered, this, &TfrmMain::actHistoryBackExecute);
    connect(ui->actHistoryForward, &QAction::triggered, this, &TfrmMain::actHistoryForwardExecute);
}

void TfrmMain::ApplyHistoryLimit() {
    m_session->ApplyHistoryLimit();
}

void TfrmMain::ClearHistory() {
    m_session->ClearHistory();
}

void TfrmMain::actHistoryBackExecute() {
    m_session->HistoryBack();
}

void TfrmMain::actHistoryForwardExecute() {
    m_session->HistoryForward();
}

// The history window is made and wired on first use only; every opening then hands it the
// session's current reader, marks deletions the writer still holds and refreshes it before
// showing.
void TfrmMain::actHistoryExecute() {
    if (!m_historyView) {
        m_historyView = new TfrmHistory(this);
        m_historyView->SetCaptions(FLanguage);
        connect(m_historyView, &TfrmHistory::retranslateRequested, this,
                &TfrmMain::historyRetranslate);
        connect(m_historyView, &TfrmHistory::deleteRequested, m_session.get(),
                &TTranslationSession::DeleteHistory);
        connect(m_historyView, &TfrmHistory::clearRequested, this, &TfrmMain::ClearHistory);
    }
    m_historyView->SetStore(m_session->HistoryReader());
    // Deletions an earlier run could not finish are still pending.
    const THistoryWriter::TPending pending = m_session->HistoryWriter()->PendingDeletions();
    // Skipped when the writer holds neither pending ids nor a pending clear.
    if (!pending.ids.isEmpty() || pending.clear)
        m_historyView->MarkDeletionsPending(pending.ids, pending.clear);
    m_historyView->Refresh();
    m_historyView->show();
    m_historyView->raise();
    m_historyView->activateWindow();
}

// Only a visible history window is refreshed; a hidden one catches up when actHistoryExecute
// refreshes it before showing.
void TfrmMain::historyChanged() {
    if (m_historyView && m_historyView->isVisible())
        m_historyView->Refresh();
}

// Text from the history window is translated again by the session; the main window is then
// activated so its panes show the new result.
void TfrmMain::historyRetranslate(const QString &recognizedText) {
    m_session->Retranslate(recognizedText);
    activateWindow();
}
