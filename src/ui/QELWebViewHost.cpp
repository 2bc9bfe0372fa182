#include "QELWebViewHost.h"

#include <utility>

#include <sys/stat.h>

#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QVBoxLayout>

#include "AtomicFile.h"
#include "Log.h"
#include "QELWebViewModule.h"

QELWebViewHost::QELWebViewHost(QELWebEngineFactory::Kind kind,
                               QELWebEngineFactory::RequestFilter allowed, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QELWebEngineFactory* factory = QELWebViewModule::factory())
        m_engine.reset(factory->createPage(kind, allowed, this, this));
    if (m_engine) {
        QWidget* view = m_engine->widget();
        layout->addWidget(view);
        setFocusProxy(view);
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
    m_printFileWork.stopAndJoinAll();
    // The engine's view is a child of this widget: it goes with the page,
    // before the widget's children.
    m_engine.reset();
}

QWidget* QELWebViewHost::engineView() const { return m_engine ? m_engine->widget() : nullptr; }

QObject* QELWebViewHost::enginePage() const { return m_engine ? m_engine->page() : nullptr; }

QUrl QELWebViewHost::url() const { return m_engine ? m_engine->url() : QUrl(); }

void QELWebViewHost::print(QPrinter* printer)
{
    if (!m_engine)
        return;
    notePrintFile(printer);
    m_engine->print(printer);
}

void QELWebViewHost::print(QPrinter* printer, const QString& title, const QString& line)
{
    if (!m_engine)
        return;
    notePrintFile(printer);
    m_engine->printWithHeading(printer, title, line);
}

void QELWebViewHost::notePrintFile(QPrinter* printer)
{
    m_printFile = printer && printer->outputFormat() == QPrinter::PdfFormat
        ? printer->outputFileName()
        : QString();
}

void QELWebViewHost::enginePrintFinished(bool ok)
{
    const QString file = std::exchange(m_printFile, QString());
    if (!ok || file.isEmpty()) {
        emit printFinished(ok);
        return;
    }
    // The engine writes its PDF readable by the owner alone; the user's file
    // gets the mode any new file of theirs has. Off the main thread: it is
    // the disk.
    const bool started = m_printFileWork.start([this, file, ok] {
        if (::chmod(QFile::encodeName(file).constData(), AtomicFile::newFileMode()) != 0)
            qCWarning(lcOrvane).noquote() << "A printed file keeps its mode:" << file;
        QMetaObject::invokeMethod(
            this, [this, ok] { emit printFinished(ok); }, Qt::QueuedConnection);
    });
    if (!started)
        emit printFinished(ok);
}

void QELWebViewHost::printToPdf(const QString& path)
{
    if (m_engine)
        m_engine->printToPdf(path);
}
