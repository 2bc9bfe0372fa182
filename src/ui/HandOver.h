// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QString>
#include <QUrl>

class QWidget;

// What is handed to another program (a web page to the browser, a PDF to its
// viewer, a folder to the file manager), and what is said when none takes it.
namespace HandOver {

// Hands `url` to a program; answers whether one took it. Views and the
// application keep one, which tests replace.
using Opener = std::function<bool(const QUrl& url)>;

// The desktop's program for the address (QDesktopServices).
bool openWithDesktop(const QUrl& url);

// What is said when no program took `url`: "No program is set up to open web
// pages: <address>", and the like for e-mail, PDF files, folders and files.
QString failureText(const QUrl& url);

// Hands `url` to `opener` (the desktop's when empty). When no program takes
// it, a message over `parent` says so (shown, not waited for; named
// "handOverFailedMessage"). Answers whether it was opened.
bool open(const Opener& opener, const QUrl& url, QWidget* parent);

// Says over `parent` why nothing was handed over (shown, not waited for; named
// "handOverFailedMessage"), and logs it.
void tellFailure(const QString& text, QWidget* parent);

} // namespace HandOver
