#pragma once

#include "history/history_entry.h"

#include <QCache>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class THistoryStore;
class TLanguage;

// The history window: finished jobs newest first, searched as the user types, the whole texts
// of the chosen one, and what can be done with it. It only reads the store; deleting and
// clearing are asked of the caller by signals, since the writer on its own thread owns every
// change of the file.
class TfrmHistory : public QWidget {
    Q_OBJECT

public:
    // How many entries one read brings; more come when the list is scrolled near its end.
    static constexpr int kPageSize = 200;
    // How long typing must pause before the search runs.
    static constexpr int kSearchDelayMs = 150;
    // A found line's item role: the words of the search, drawn in bold where they occur.
    static constexpr int kSearchWordsRole = Qt::UserRole + 2;

    explicit TfrmHistory(QWidget *parent = nullptr);
    ~TfrmHistory() override;

    // The store read for the list: opened by the caller for this thread, kept by the caller
    // and alive until it is replaced here. Null or closed: an empty list and a note. Set it
    // again after the store opens another file.
    void SetStore(THistoryStore *store);
    void SetCaptions(const TLanguage &language);
    // Reads the list again (at least as many entries as are loaded now), keeping the search
    // text, the selection and the scroll position: for when the writer reports a change.
    void Refresh();

    QLineEdit *edtSearch() const;
    QListWidget *lsbEntries() const;
    QPlainTextEdit *memRecognized() const;
    QPlainTextEdit *memTranslation() const;
    QPushButton *btnCopy() const;
    QPushButton *btnRetranslate() const;
    QPushButton *btnDelete() const;
    QPushButton *btnClear() const;
    // Whether some listed thumbnails are still to be decoded (they come shortly after the list).
    bool ThumbnailsPending() const;
    // Deletions asked for before this window knew of them (left by an earlier run): the ids,
    // and with clear every entry there is now, are shown as pending until they are gone.
    void MarkDeletionsPending(const QList<qint64> &ids, bool clear);
    // Whether the entry is listed as waiting to be deleted.
    bool DeletionPending(qint64 id) const;

    // The note above the list: no history, nothing found, or why the history cannot be read.
    QLabel *lblNote() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

signals:
    // The chosen entry's recognised text, to be translated again.
    void retranslateRequested(const QString &recognizedText);
    // The selected entries, to be deleted by the writer; they stay in the list, greyed and
    // marked pending, until the writer has deleted them and the list is read again.
    void deleteRequested(const QList<qint64> &ids);
    // Every entry, confirmed by the user, to be deleted by the writer.
    void clearRequested();

private:
    void createControls();
    void searchEdited();
    bool storeUsable() const;
    void reload(int atLeast, bool keepScroll);
    void loadMore();
    void readPage(qint64 beforeId, int limit);
    void markPending(QListWidgetItem *item) const;
    void clearedUpToNewest();
    void addItem(const THistorySummary &summary);
    void decodeThumbnails();
    void scrolled(int value);
    QListWidgetItem *chosenItem() const;
    void choiceChanged();
    void updateButtons();
    void showNote();
    void placeNote();
    // The list's device pixel ratio; the decoded thumbnails are dropped when it changed.
    qreal thumbnailRatio();
    void copyClick();
    void retranslateClick();
    void deleteClick();
    void clearClick();

    QLineEdit *m_search = nullptr;
    QLabel *m_searchLabel = nullptr;
    QLabel *m_note = nullptr;
    QListWidget *m_entries = nullptr;
    QLabel *m_recognizedLabel = nullptr;
    QPlainTextEdit *m_recognized = nullptr;
    QLabel *m_translationLabel = nullptr;
    QPlainTextEdit *m_translation = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_retranslate = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_clear = nullptr;
    QTimer *m_searchTimer = nullptr;
    QTimer *m_thumbnailTimer = nullptr;
    int m_thumbnailRow = 0;       // rows above it have their thumbnails
    qreal m_thumbnailRatio = 1.0; // the ratio the cached thumbnails were made for
    bool m_placed = false;        // placed over the main window once; the user's place since

    THistoryStore *m_store = nullptr;
    QString m_listedText;     // the search the list shows
    bool m_exhausted = true;  // the last read came back short: nothing older to load
    bool m_loading = false;   // a read is filling the list
    QString m_error;          // why the last read failed; empty when it did not
    QSet<qint64> m_deleted;   // asked to be deleted: shown pending while they are listed
    qint64 m_clearedUpTo = 0; // the newest id when clearing was asked: it and older pending
    std::optional<THistoryEntry> m_shown; // the entry whose texts are shown
    // Decoded thumbnails by id: a stored entry never changes, and decoding is most of the
    // time a search or a refresh takes.
    QCache<qint64, QIcon> m_thumbnails;

    // Texts looked up when they are needed, taken from the language at SetCaptions.
    QString m_confirmClear;
    QString m_noteUnavailable;
    QString m_noteEmpty;
    QString m_noteNoMatch;
    QString m_noteReadFailed;
    QString m_pendingMark;
};
