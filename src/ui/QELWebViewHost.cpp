/*
 * Asks the web engine module's factory for one page and shows its view, with a hidden failure
 * label beneath it, or shows a message in its place when no page could be made. Engine events
 * arrive through the QELWebEngineClient overrides: a load that starts, or one that finishes well,
 * shows the page again, and a render process that ends hides the view behind the failure text. A
 * print into a PDF file is split into steps. A worker makes a temporary file, the main thread
 * points the printer at it and prints, then a worker finishes the file and endPrint puts the
 * printer's name back and emits printFinished. The print state lives in m_printer, m_printFile and
 * m_printTemporary between these steps.
 */
#include "QELWebViewHost.h"

#include <utility>

#include <QLabel>
#include <QPrinter>
#include <QVBoxLayout>

#include "Log.h"
#include "QELCopyEndMessage.h"
#include "QELWebViewModule.h"

QELWebViewHost::QELWebViewHost(QELWebEngineFactory::Kind kind,
                               QELWebEngineFactory::RequestFilter allowed, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // This widget is both the page's client and its view's parent. With no factory or a null page,
    // m_engine stays empty and the unavailable message is built below.
    if (QELWebEngineFactory* factory = QELWebViewModule::factory())
        m_engine.reset(factory->createPage(kind, allowed, this, this));
    if (m_engine) {
        QWidget* view = m_engine->widget();
        layout->addWidget(view);
        setFocusProxy(view);
        // The failure label exists only with an engine, so a null m_pageFailure means no engine;
        // pageFailure(), showPageAgain() and engineRenderProcessEnded() rely on that.
        m_pageFailure = new QLabel(this);
        m_pageFailure->setObjectName(QStringLiteral("webPageFailure"));
        m_pageFailure->setAlignment(Qt::AlignCenter);
        m_pageFailure->setWordWrap(true);
        m_pageFailure->hide();
        layout->addWidget(m_pageFailure);
        return;
    }
    // Why has been logged where the module was looked for.
    m_unavailable = new QLabel(
        tr("This page cannot be shown: the web page engine (orvane_webengine) could not be "
           "loaded."),
        this);
    m_unavailable->setObjectName(QStringLiteral("webEngineUnavailable"));
    m_unavailable->setAlignment(Qt::AlignCenter);
    m_unavailable->setWordWrap(true);
    layout->addWidget(m_unavailable);
}

QELWebViewHost::~QELWebViewHost()
{
    // Called first, while the page and the print members that the worker jobs capture through this
    // still exist.
    m_printFileWork.stopAndJoinAll();
    // The engine's view is a child of this widget: it goes with the page,
    // before the widget's children.
    m_engine.reset();
}

void QELWebViewHost::showPageAgain()
{
    // Empty label text marks a page that is shown, so this does nothing for a page that never
    // failed.
    if (m_pageFailure && !m_pageFailure->text().isEmpty()) {
        m_pageFailure->clear();
        m_pageFailure->hide();
        m_engine->widget()->show();
    }
}

void QELWebViewHost::engineLoadStarted()
{
    showPageAgain();
    emit loadStarted();
}

void QELWebViewHost::engineLoadFinished(bool ok)
{
    // The engine may finish a load in a new process after the old one died.
    if (ok)
        showPageAgain();
    emit loadFinished(ok);
}

void QELWebViewHost::engineRenderProcessEnded(int status, int exitCode)
{
    // The engine's own numbers (QWebEnginePage::RenderProcessTerminationStatus).
    constexpr int kCrashed = 2;
    constexpr int kKilled = 3;
    QString why;
    // For example, status 2 with exitCode 11 gives "the process that draws it crashed (exit code
    // 11)". Status 1, or any other number, falls to the last text.
    if (status == kCrashed)
        why = tr("the process that draws it crashed (exit code %1)").arg(exitCode);
    else if (status == kKilled)
        why = tr("the process that draws it was killed (signal %1)").arg(exitCode);
    else
        why = tr("the process that draws it ended or could not start (exit code %1)").arg(exitCode);
    qCWarning(lcOrvane).noquote() << "Web view: the page is not shown:" << why;
    // Without the engine there is no label to fill, so only the log line remains.
    if (!m_pageFailure)
        return;
    m_pageFailure->setText(tr("This page cannot be shown: %1.").arg(why));
    m_engine->widget()->hide();
    m_pageFailure->show();
}

QString QELWebViewHost::pageFailure() const
{
    return m_pageFailure ? m_pageFailure->text() : QString();
}

QWidget* QELWebViewHost::engineView() const { return m_engine ? m_engine->widget() : nullptr; }

QObject* QELWebViewHost::enginePage() const { return m_engine ? m_engine->page() : nullptr; }

QUrl QELWebViewHost::url() const { return m_engine ? m_engine->url() : QUrl(); }

void QELWebViewHost::print(QPrinter* printer)
{
    if (!m_engine)
        return;
    // The engine call is wrapped so that startPrint can first point a PDF printer at its temporary
    // file.
    startPrint(printer, [this, printer] { m_engine->print(printer); });
}

void QELWebViewHost::print(QPrinter* printer, const QString& title, const QString& line)
{
    if (!m_engine)
        return;
    startPrint(printer,
               [this, printer, title, line] { m_engine->printWithHeading(printer, title, line); });
}

QString QELWebViewHost::pdfFailureText(CopyFailure failure)
{
    return tr("The PDF could not be saved: %1").arg(QELCopyEndMessage::reasonText(failure));
}

void QELWebViewHost::startPrint(QPrinter* printer, std::function<void()> print)
{
    m_printFailure.clear();
    m_printer = printer;
    m_printTemporary = {};
    // Only a PDF printer with a file name takes the temporary-file path. A null printer, paper, or
    // an empty name prints at once and leaves m_printFile empty, which enginePrintFinished reads
    // as a direct print.
    m_printFile = printer && printer->outputFormat() == QPrinter::PdfFormat
        ? printer->outputFileName()
        : QString();
    if (m_printFile.isEmpty()) {
        print();
        return;
    }
    // The temporary is made where the file goes, on a worker: it is the disk.
    const QString target = m_printFile;
    // The worker's result comes back through a queued call, so the printer, the engine and
    // m_printTemporary are touched only on this object's thread.
    const bool started = m_printFileWork.start([this, target, print = std::move(print)] {
        PrintedPdf::Begun begun = PrintedPdf::begin(target);
        QMetaObject::invokeMethod(
            this,
            [this, begun, print] {
                // An empty temporary means begin failed: the print ends failed with begin's reason
                // and the engine never prints.
                if (begun.temporary.isEmpty()) {
                    qCWarning(lcOrvane).noquote()
                        << "No PDF can be made in the folder of" << m_printFile;
                    endPrint(false, pdfFailureText(begun.failure));
                    return;
                }
                m_printTemporary = begun;
                m_printer->setOutputFileName(begun.temporary);
                print();
            },
            Qt::QueuedConnection);
    });
    // If the job cannot start, the print ends failed at once and the printer keeps its chosen
    // name.
    if (!started)
        endPrint(false, pdfFailureText(CopyFailure::Failed));
}

void QELWebViewHost::endPrint(bool ok, const QString& failure)
{
    // The printer names the chosen file again: what the dialog proposes next.
    if (m_printer && !m_printFile.isEmpty())
        m_printer->setOutputFileName(m_printFile);
    m_printer = nullptr;
    m_printFile.clear();
    m_printTemporary = {};
    // The failure text is kept only on failure, so printFailure() is empty after a print that
    // worked.
    m_printFailure = ok ? QString() : failure;
    emit printFinished(ok);
}

void QELWebViewHost::enginePrintFinished(bool ok)
{
    // An empty m_printFile means paper or no file, so the engine's result is final.
    if (m_printFile.isEmpty()) {
        endPrint(ok, ok ? QString() : tr("The page could not be printed."));
        return;
    }
    const QString file = m_printFile;
    // The worker gets copies, because the members change with the next startPrint or endPrint.
    const PrintedPdf::Begun begun = m_printTemporary;
    const bool started = m_printFileWork.start([this, file, begun, ok] {
        // finish is given the engine's ok so that the chosen file is replaced only by a temporary
        // that was written whole; CopyFailure::None means it worked.
        const CopyFailure failure = PrintedPdf::finish(begun, file, ok);
        QMetaObject::invokeMethod(
            this,
            [this, failure] {
                endPrint(failure == CopyFailure::None,
                         failure == CopyFailure::None ? QString() : pdfFailureText(failure));
            },
            Qt::QueuedConnection);
    });
    if (!started)
        endPrint(false, pdfFailureText(CopyFailure::Failed));
}

void QELWebViewHost::printToPdf(const QString& path)
{
    // This path skips startPrint: the path is used as it is, and the end is told by
    // pdfPrintingFinished, not printFinished.
    if (m_engine)
        m_engine->printToPdf(path);
}
