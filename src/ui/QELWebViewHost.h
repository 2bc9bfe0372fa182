#pragma once

#include <functional>
#include <memory>

#include <QUrl>
#include <QWidget>

#include "PrintedPdf.h"
#include "QELWebViewEngine.h"
#include "WorkerThreads.h"

class QLabel;
class QPrinter;

// A widget that shows one page of the engine module (QELWebViewEngine.h),
// loading the module with the first one made. When the module cannot be
// loaded it says so in place of the page: nothing is loaded or printed then,
// and no load or print ever finishes. The base of QELWebView and of the
// internet category's preview. Main thread.
class QELWebViewHost : public QWidget,
                       protected QELWebEngineClient {
    Q_OBJECT
public:
    ~QELWebViewHost() override;

    // Whether the engine was loaded and a page is shown.
    bool hasEngine() const { return m_engine != nullptr; }
    // The engine's view (a QWebEngineView) and its page (a QWebEnginePage),
    // for tests and tools; null without the engine.
    QWidget* engineView() const;
    QObject* enginePage() const;
    // What is shown when the engine could not be loaded; null with it.
    QLabel* unavailableMessage() const { return m_unavailable; }
    // Why the page is not shown, in its place, since the process that drew
    // it ended before its time ("… crashed (signal 9)"); empty while the
    // page is shown. The next load shows the page again.
    QString pageFailure() const;
    QLabel* pageFailureMessage() const { return m_pageFailure; }

    QUrl url() const;
    // Prints the page shown; printFinished() tells when the printer may go.
    // A print into a PDF file writes a temporary file in the chosen folder,
    // which replaces the chosen file only when the engine has written it
    // whole (PrintedPdf); a failed print leaves the chosen file as it was.
    void print(QPrinter* printer);
    // The same with a heading above the page on paper only (plain text).
    void print(QPrinter* printer, const QString& title, const QString& line);
    // Prints the page shown to a PDF file; pdfPrintingFinished() tells the end.
    void printToPdf(const QString& path);
    // Why the last print failed, as the status panel tells it ("The PDF could
    // not be saved: the disk is full"); empty after one that worked.
    QString printFailure() const { return m_printFailure; }
    // "The PDF could not be saved: <why>".
    static QString pdfFailureText(CopyFailure failure);

signals:
    void loadStarted();
    void loadFinished(bool ok);
    void printFinished(bool ok);
    void pdfPrintingFinished(const QString& path, bool ok);

protected:
    QELWebViewHost(QELWebEngineFactory::Kind kind, QELWebEngineFactory::RequestFilter allowed,
                   QWidget* parent);
    // The page; null without the engine.
    QELWebEnginePage* engine() const { return m_engine.get(); }

    void engineLoadStarted() override;
    void engineRenderProcessEnded(int status, int exitCode) override;
    void engineLoadFinished(bool ok) override;
    void enginePrintFinished(bool ok) override;
    void enginePdfPrintingFinished(const QString& path, bool ok) override
    {
        emit pdfPrintingFinished(path, ok);
    }
    bool engineEditCommand(const QString&) override { return false; }

private:
    // Starts `print` for `printer`: at once on paper, into a temporary file
    // made on a worker for a PDF file.
    void startPrint(QPrinter* printer, std::function<void()> print);
    void endPrint(bool ok, const QString& failure);
    // Takes the page's failure away and shows the page.
    void showPageAgain();

    std::unique_ptr<QELWebEnginePage> m_engine;
    QLabel* m_unavailable = nullptr;
    QLabel* m_pageFailure = nullptr;
    // The running print's printer (its file name is put back at the end), the
    // PDF file it is to make and its temporary; empty for paper.
    QPrinter* m_printer = nullptr;
    QString m_printFile;
    PrintedPdf::Begun m_printTemporary;
    QString m_printFailure;
    // Last: joined before the members above go.
    WorkerThreads m_printFileWork{QStringLiteral("A printed file's mode")};
};
