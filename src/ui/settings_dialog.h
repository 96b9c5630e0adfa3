#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TLanguage;
class QWidget;

// The settings dialog's pages, in the order of its menu.
enum class TSettingsPage { Ai, Translation, Block, Ui, Requests };
template<typename T>
class QFutureWatcher;
namespace Ui {
class TfrmSettingsDialog;
}

// Endpoints, models and API keys of the three model roles, the translation instruction,
// block settings, language, style, watching and how requests are sent. Lives for the whole run. The
// main window's settings command loads and saves the values, except two groups the dialog keeps
// itself: the API keys, stored at once, and watching's settings, read at each showing and stored on
// OK. "Get models" lists on a worker; its button cancels the listing meanwhile, and so does hiding
// the dialog, changing that row's endpoint or key, or handing the row to recognition.
// Each showing also looks for model servers on this computer, on a worker, and offers those it
// finds in the endpoint lists, marked as found; what the user typed or chose stays as it is.
class TfrmSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // Texts shown on use (messages, button states) follow language as it is at that moment.
    explicit TfrmSettingsDialog(const TLanguage &language, QWidget *parent = nullptr);
    ~TfrmSettingsDialog() override;

    // Applies the window texts, then rebuilds the menu in the same language.
    void SetCaptions(const TLanguage &language);
    void SetLanguageList(const TLanguage &language);
    // Selects the first style of that exact name; an unknown name leaves the selection.
    void SetStyle(const QString &style);
    // Shows page at the next showing, with the focus on focus (a control of it), if given.
    void ShowPage(TSettingsPage page, QWidget *focus = nullptr);

    QComboBox *cmbOcrEndpoint() const;
    QComboBox *cmbOcrModels() const;
    QCheckBox *ckbTranslate() const;
    QComboBox *cmbTranslateEndpoint() const;
    QComboBox *cmbTranslateModels() const;
    QCheckBox *ckbBlock() const;
    QComboBox *cmbBlockEndpoint() const;
    QComboBox *cmbBlockModels() const;
    QLineEdit *edtOcrCaFile() const;
    QLineEdit *edtTranslateCaFile() const;
    QLineEdit *edtBlockCaFile() const;
    QPlainTextEdit *memInstruction() const;
    QLabel *lblDefaultInstruction() const;
    QSpinBox *edtImageSize() const;
    QComboBox *cmbImagePositionType() const;
    QComboBox *cmbLanguage() const;
    QComboBox *cmbStyle() const;
    QSpinBox *speWatchSettle() const;
    QDoubleSpinBox *speWatchThreshold() const;
    QSpinBox *speWatchLimit() const;
    QSpinBox *speImageMaxSide() const;
    QSpinBox *speMaxAnswerLength() const;
    QCheckBox *ckbIncludeUsage() const;
    QCheckBox *ckbHistory() const;
    QSpinBox *speHistoryLimit() const;
    QPushButton *btnOcrApiKey() const;
    QPushButton *btnTranslateApiKey() const;
    QPushButton *btnBlockApiKey() const;

    // The ports looked at for model servers on this computer at each showing (the usual ones
    // unless set); none turns the search off.
    void SetLocalServerPorts(const QList<quint16> &ports);
    // Whether an endpoint list's item is a server found on this computer.
    static bool IsFoundServer(const QComboBox *endpoint, int index);

signals:
    // "Clear history" was pressed and confirmed; whoever keeps the history clears it.
    void historyClearRequested();

public slots:
    // OK first checks that each CA file in use can be read, then stores watching's settings;
    // should either fail the dialog stays open, as entered.
    void done(int result) override;

signals:
    // A search of this showing has ended and the endpoint lists show what it found.
    void localServersListed(const QStringList &found);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Role { Ocr, Translate, Block };
    struct RoleControls {
        QComboBox *endpoint;
        QPushButton *models;
        QComboBox *modelList;
        QPushButton *apiKey;
        QCheckBox *sameAsOcr; // none for text recognition
        QLabel *caFileLabel;
        QLineEdit *caFile;
        QToolButton *caFileBrowse;
        QString *endpointValue; // the endpoint text when the box last got the focus
        QString promptKey;      // of the API key input box
    };

    void FormCreate();
    void FormShow();
    void lsbMenuClick();
    void ckbTranslateClick();
    void ckbBlockClick();
    void cmbOcrEndpointEnter();
    void cmbOcrEndpointChange();
    void cmbOcrEndpointExit();
    void cmbTranslateEndpointEnter();
    void cmbTranslateEndpointChange();
    void cmbTranslateEndpointExit();
    void cmbBlockEndpointEnter();
    void cmbBlockEndpointChange();
    void cmbBlockEndpointExit();
    void btnOcrModelsClick();
    void btnTranslateModelsClick();
    void btnBlockModelsClick();
    void btnOcrApiKeyClick();
    void btnTranslateApiKeyClick();
    void btnBlockApiKeyClick();
    void btnOcrCaFileClick();
    void btnTranslateCaFileClick();
    void btnBlockCaFileClick();

    void LoadWatchSettings();
    bool SaveWatchSettings();
    bool CheckCaFiles();
    void SetMenu(const TLanguage &language);
    void SetStyleList();
    void UpdateApiKeyButtons();
    void UpdateOcrControls();
    void UpdateTranslateControls();
    void UpdateBlockControls();
    // The names of a listing that succeeded, sorted, with what the user typed kept.
    void FillModels(QStringList names, QComboBox *comboBox);

    RoleControls controls(Role role);
    static QString storedApiKey(Role role);
    static void storeApiKey(Role role, const QString &key);
    void updateRoleControls(Role role);
    void sameAsOcrClick(Role role);
    void endpointEnter(Role role);
    void endpointExit(Role role);
    void modelsClick(Role role);
    void apiKeyClick(Role role);
    void caFileClick(Role role);

    QString onUseCaption(const QString &key) const;
    struct ModelsAnswer;
    using ModelsWatcher = QFutureWatcher<ModelsAnswer>;
    struct ModelListing {
        ModelsWatcher *watcher = nullptr; // of the running listing; none while idle
        std::shared_ptr<std::atomic_bool> stop;
        QString idleCaption; // the button's text, given back when the listing ends
    };
    ModelListing &listing(Role role);
    void startListing(Role role, const QString &apiKey);
    void listingFinished(Role role, ModelsWatcher *watcher);
    // Abandons the listing at once, without a message; its late answer is dropped.
    void cancelListing(Role role);
    void endListing(Role role);
    void updateListingCursor();

    using ServersWatcher = QFutureWatcher<std::optional<QStringList>>;
    void StartLocalServerSearch();
    // Abandons the search; an answer still on its way is dropped.
    void StopLocalServerSearch();
    void localServerSearchFinished(ServersWatcher *watcher);
    void ShowLocalServers(const QStringList &found);

    std::unique_ptr<Ui::TfrmSettingsDialog> ui;
    const TLanguage &m_language;
    QString FOcrEndpointValue;
    QString FTranslateEndpointValue;
    QString FBlockEndpointValue;
    std::array<ModelListing, 3> FListings;
    QThreadPool FListingPool;
    QList<quint16> FLocalServerPorts;
    ServersWatcher *FServersWatcher = nullptr; // of this showing's search; none once it ended
    std::shared_ptr<std::atomic_bool> FServersStop;
    QThreadPool FServersPool;
    QWidget *m_focusOnShow = nullptr;
};
