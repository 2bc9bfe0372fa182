// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QWidget;

// The sheets of the main window (the end of a copy, the back-up's question,
// a newer version) and the about window: made once, shown window-modal at
// the top of the window, and what they keep in the preferences when they
// close. Main thread.
class AppSheets : public QObject {
    Q_OBJECT
public:
    // Makes every sheet over `window`; `homePage` is the about window's link.
    AppSheets(QWidget* window, const QString& homePage, QObject* parent = nullptr);

    QDialog* copyCompleteView() const { return m_copyCompleteView; }
    QCheckBox* checkBoxShowCopyCompleteView() const { return m_checkBoxShowCopyCompleteView; }
    QWidget* copyCompleteViewFilesBox() const { return m_copyCompleteViewFilesBox; }
    QLabel* copyCompleteIconImageView() const { return m_copyCompleteIconImageView; }
    QLabel* copyCompleteNotCopiedLabel() const { return m_copyCompleteNotCopiedLabel; }
    QString copyCompleteIconImage() const { return m_copyCompleteIconImage; }
    QDialog* confirmBackupView() const { return m_confirmBackupView; }
    QDialog* updateAvailablePanel() const { return m_updateAvailablePanel; }
    QCheckBox* automaticallyCheckForUpdatesCheckBox() const
    {
        return m_automaticallyCheckForUpdatesCheckBox;
    }
    QDialog* aboutWindow() const { return m_aboutWindow; }
    QLabel* aboutWindowVersionLabel() const { return m_aboutWindowVersionLabel; }

    // Shows `sheet` at the top of the window, in its middle; hides it.
    void beginSheet(QDialog* sheet);
    void endSheet(QDialog* sheet);

    // The end of a copy (`copyType` 1: into the music library, which has no
    // folder to show). Shown when the preference asks for it, and always when
    // items were not copied (`notCopiedText` says which); answers whether it
    // was shown.
    bool showCopyComplete(int copyType, bool complete, const QString& notCopiedText,
                          const QString& heading, bool somethingCopied);
    // Keeps the sheet's check box in the preferences and hides it.
    void closeCopyComplete();
    // Shows the newer-version panel with the start-up check's preference.
    void showUpdateAvailable();
    // Keeps the panel's check box in the preferences and hides it.
    void closeUpdateAvailable();
    // The about window with the application's version.
    void showAbout();
    // Every sheet and the about window also answer `action`'s keys (Quit).
    void addWindowAction(QAction* action);
    // Closes what is open, each as its close button does (the program quits).
    void closeOpenSheets();

signals:
    void copyCompleteCloseClicked();
    void copyCompleteFilesClicked();
    void backUpProceedClicked();
    void backUpCancelClicked();
    void downloadUpdateClicked();
    void closeUpdateClicked();
    void homePageClicked();
    void termsClicked();

private:
    void buildCopyCompleteView();
    void buildConfirmBackupView();
    void buildUpdateAvailablePanel();
    void buildAboutWindow(const QString& homePage);

    QPointer<QWidget> m_window;
    QDialog* m_copyCompleteView = nullptr;
    QCheckBox* m_checkBoxShowCopyCompleteView = nullptr;
    QWidget* m_copyCompleteViewFilesBox = nullptr;
    QLabel* m_copyCompleteIconImageView = nullptr;
    QLabel* m_copyCompleteNotCopiedLabel = nullptr;
    QString m_copyCompleteIconImage;
    QDialog* m_confirmBackupView = nullptr;
    QDialog* m_updateAvailablePanel = nullptr;
    QCheckBox* m_automaticallyCheckForUpdatesCheckBox = nullptr;
    QDialog* m_aboutWindow = nullptr;
    QLabel* m_aboutWindowVersionLabel = nullptr;
};
