#pragma once

#include <QDialog>
#include <QPointer>
#include <QWindow>

#include <memory>

class Platform;
class QModelIndex;
class QListWidget;
class QPushButton;
class TLanguage;
class TWindowInfo;
namespace Ui {
class TfrmSelectWindow;
}

// Chooses the target window from the desktop's top-level windows. The selected line is the
// choice, however the dialog is closed; the highlighted (current) line is always that line.
class TfrmSelectWindow : public QDialog {
    Q_OBJECT

public:
    // Lists the windows of platform's window system, and keeps the chosen one ready for its
    // capture.
    explicit TfrmSelectWindow(Platform &platform, QWidget *parent = nullptr);
    ~TfrmSelectWindow() override;

    // The chosen window; 0 when no line is selected.
    WId WindowHandle() const;
    // Its title as listed; empty when no line is selected.
    QString WindowTitle() const;
    void SetCaptions(const TLanguage &language);

    // The program's own windows, which are never listed.
    void SetOwnWindows(const QList<QWidget *> &windows);

    // Rebuilds the list, keeping the chosen window selected while it is still listed.
    void RefreshWindowList();

    QListWidget *lsbWindowList() const;
    QPushButton *btnRefresh() const;
    QPushButton *btnOK() const;

signals:
    // The choice, or its listed title, changed (0 and empty when no line is selected).
    void windowChosen(WId window, const QString &title);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void lsbWindowListDblClick();
    void choiceChanged();
    void currentLineChanged(const QModelIndex &current);
    void selectedLineChanged();

    std::unique_ptr<Ui::TfrmSelectWindow> ui;
    std::unique_ptr<TWindowInfo> FWindowInfo;
    Platform &m_platform;
    QList<QPointer<QWidget>> m_ownWindows;
    WId m_prepared = 0; // the window the capture was last made ready for
};
