// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// A page as a browser and Python's html.parser read it: the encoding taken
// from its byte-order mark, else from a charset declared in its first 1024
// bytes, else the windows-1252 a browser falls back to; the text in that
// encoding; and the elements left open or closed without being open.
struct HtmlReading {
    QString error;         // why the page could not be read at all; empty when it was
    QString encoding;      // lower case: "utf-8", "utf-16le", "windows-1252", ...
    bool declared = false; // by a mark or a charset, not the fallback
    QString text;          // the page's text as shown, whitespace folded
    QString title;
    QStringList unbalanced; // "open <p>", "stray </head>"; empty for a well-formed page
    bool hasHead = false;   // a head element that is closed before the body
};

HtmlReading readHtmlFile(const QString& path);
