// SPDX-License-Identifier: GPL-3.0-or-later
#include "HandOver.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>

#include "LocalizedStrings.h"
#include "Log.h"

// Whether the desktop found a program for the address; an Opener left empty falls back to this.
bool HandOver::openWithDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

QString HandOver::failureText(const QUrl& url)
{
    // The scheme is lowercased, so "HTTPS:" still counts as a web page. The checks run in order:
    // web page, e-mail, local folder, local PDF, other local file, and anything else shows as a
    // bare address.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return L("HANDOVERWEBPAGE").arg(url.toString());
    if (scheme == QLatin1String("mailto"))
        return L("HANDOVERMAIL").arg(url.path());
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        // A missing path is not a folder, and the suffix is still taken from its name, so a
        // missing "report.PDF" still gets the PDF text (case is ignored).
        if (info.isDir())
            return L("HANDOVERFOLDER").arg(path);
        if (info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
            return L("HANDOVERPDF").arg(path);
        return L("HANDOVERFILE").arg(path);
    }
    return L("HANDOVERADDRESS").arg(url.toString());
}

bool HandOver::open(const Opener& opener, const QUrl& url, QWidget* parent)
{
    const bool opened = opener ? opener(url) : openWithDesktop(url);
    if (opened)
        return true;
    const QString text = failureText(url);
    qCWarning(lcOrvane).noquote() << "Hand-over:" << text;
    // The box is created on the heap and deletes itself when closed. open() returns at once, so
    // this function answers false before the user has read the message.
    auto* box = new QMessageBox(QMessageBox::Warning, L("HANDOVERTITLE"), text, QMessageBox::Ok,
                                parent);
    box->setObjectName(QStringLiteral("handOverFailedMessage"));
    // Plain text, so a path or address holding "<" is never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without a parent there is no window to block, so the box blocks the whole application
    // instead.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    return false;
}
