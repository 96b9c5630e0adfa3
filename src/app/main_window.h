#pragma once

#include "ai/ocr_type.h"
#include "capture/rect.h"
#include "i18n/language.h"
#include "settings/sqlite_connection.h"

#include <QFuture>
#include <QImage>
#include <QJsonObject>
#include <QMainWindow>

#include <atomic>
#include <memory>

class GlobalHotkeys;
class Platform;
class QComboBox;
class QMenu;
class TChatClient;
class TPrompts;
namespace Ui {
class TfrmMain;
}

// The main window and hub: owns the chat client, the captured images, the prompts, the
// language and the settings connection; runs the jobs that fill its two panes and decides
// which commands are available.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(Platform &platform, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The folder of the executable, ending in a separator.
    static QString ProgramFolder();

    QString GetCaption(const QString &key, const QString &defaultText) const;
    QString GetCaption(const QString &key) const; // with the key's built-in default
    void SetCaptions();
    void SetUIState();

    // Sets "response_format" from structure.json (raises when it is no JSON object).
    void SetResponseFormat(QJsonObject &params);

    void TranslateAll();
    void TranslateBlock();
    void TranslateRect();
    bool CaptureWindow();
    void UpdateCapture(const QImage &image);

    TRect LastRect() const { return FLastRect; }
    void SetLastRect(const TRect &rect) { FLastRect = rect; }
    const QImage &Capture() const { return FCapture; }
    TLanguage &Language() { return FLanguage; }
    Platform &platform() { return m_platform; }

    // True while no job runs (or a stop was asked for).
    bool IsIdle() const { return FStoppingApi; }
    // Blocks until the last job's task has ended.
    void WaitForJob();

    // Ui controls other windows and tests reach by name.
    QComboBox *cmbRange() const { return m_cmbRange; }

public slots:
    void tlbStopClick();
    void spbTranslateClick();
    void spbAdditionalInstructionClick();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormActivate();
    void FormClose();
    void FormDestroy();
    void setUpToolbar();
    void restoreGeometry();
    void applyTranslationPanelHeight();

    // Jobs
    void DoOcr(TOcrType kind);
    void DoTranslate(TOcrType kind);
    void AddOcrMessage(const QString &text, bool flush);
    void AddTranslateMessage(const QString &text, bool flush);
    void ClearOcrMessage();
    void ClearTranslateMessage();
    void StopApi();
    void BeginApi();
    void EndApi();
    void startJob(bool recognition, TOcrType kind, const QString &model, const QString &imageBase64,
                  const QString &source);
    void jobDelta(quint64 job, bool recognition, const QString &text);
    void jobDone(quint64 job, bool recognition, TOcrType kind);
    void jobStopped(quint64 job, bool recognition);
    void jobError(quint64 job, bool recognition, const QString &message);
    void cutClip(const TRect &source);

    // Capture commands and global hotkeys (capture/capture_commands.cpp).
    bool PrintWindowToBitmap(WId window, QImage &bitmap);
    void RegisterHotKeys();
    void UnregisterHotKeys();
    void WMHotKey(int id);

    // Recorded ranges (capture/range_commands.cpp).
    void UpdateRangeList();
    void cmbRangeDropDown();
    void CreateRangeDropdownProc();
    void HookRangeDropdown();
    bool RangeDropdownWndProc(QEvent *event);

    void actSelectWindowExecute();
    void actSelectRangeExecute();
    void actTranslateRangeExecute();
    void actRecordRangeExecute();
    void actRangeExecute();
    void actAllExecute();
    void actBlockExecute();
    void actCaptureExecute();
    void actDeleteRangeExecute();
    void actRenameRangeExecute();
    void tlbSettingsClick();
    void tlbUsageClick();
    void tlbAboutClick();

    std::unique_ptr<Ui::TfrmMain> ui;
    Platform &m_platform;
    QComboBox *m_cmbRange = nullptr;
    QMenu *ppmRange = nullptr;
    std::unique_ptr<GlobalHotkeys> m_hotkeys;
    QWidget *FDropdownHWnd = nullptr;    // the drop-down list's viewport once hooked
    QObject *FNewDropdownProc = nullptr; // event filter bound to this window (a child of it)

    SqliteConnection dbSettings;
    std::unique_ptr<TChatClient> FApi;
    QFuture<void> FApiTask;
    QImage FCapture;
    QImage FClip;
    bool FIsFirst = true;
    int FPendingPanelHeight = -1; // the saved lower pane height, until the window first shows
    TLanguage FLanguage;
    TRect FLastRect;
    QString FOcrMessageBuffer;
    int FOcrMessageBufferCount = 0;
    std::unique_ptr<TPrompts> FPrompts;
    QString FTranslateMessageBuffer;
    int FTranslateMessageBufferCount = 0;
    std::atomic_bool FStoppingApi{true};
    quint64 m_jobId = 0; // hand-overs of any other job change nothing
};

extern TfrmMain *frmMain;
