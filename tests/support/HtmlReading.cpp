// SPDX-License-Identifier: GPL-3.0-or-later
#include "HtmlReading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// The encoding sniffing of the HTML standard in its simple form (mark, then
// the <meta> prescan of the first 1024 bytes, then the legacy fallback), and
// html.parser for the elements.
const char* const kReader = R"PY(
import codecs, json, re, sys
from html.parser import HTMLParser
data = open(sys.argv[1], 'rb').read()
declared = True
if data.startswith(codecs.BOM_UTF8): enc = 'utf-8'
elif data.startswith(codecs.BOM_UTF16_LE): enc = 'utf-16le'
elif data.startswith(codecs.BOM_UTF16_BE): enc = 'utf-16be'
else:
    m = re.search(rb'<meta[^>]*charset\s*=\s*["\']?([A-Za-z0-9_-]+)', data[:1024], re.I)
    if m: enc = m.group(1).decode('ascii').lower()
    else: enc, declared = 'windows-1252', False
page = data.decode(enc if enc != 'utf-16' else 'utf-16', errors='replace')
if page.startswith('\ufeff'): page = page[1:]
VOID = {'area','base','br','col','embed','hr','img','input','link','meta','source','track','wbr'}
OPTIONAL = {'p','li','td','tr','th','option','dt','dd','tbody','thead'}
class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.problems, self.text, self.title = [], [], [], ''
        self.in_title, self.head_closed_before_body, self.saw_head = False, False, False
    def handle_starttag(self, tag, attrs):
        if tag == 'head': self.saw_head = True
        if tag == 'body' and self.saw_head and 'head' not in self.stack: self.head_closed_before_body = True
        if tag == 'title': self.in_title = True
        if tag not in VOID: self.stack.append(tag)
    def handle_startendtag(self, tag, attrs):
        pass
    def handle_endtag(self, tag):
        if tag == 'title': self.in_title = False
        if tag in VOID: return
        if tag in self.stack:
            while self.stack:
                top = self.stack.pop()
                if top == tag: break
                if top not in OPTIONAL: self.problems.append('open <%s>' % top)
        else: self.problems.append('stray </%s>' % tag)
    def handle_data(self, d):
        if self.in_title: self.title += d
        else: self.text.append(d)
r = Reader()
r.feed(page); r.close()
r.problems += ['open <%s>' % t for t in r.stack if t not in OPTIONAL]
print(json.dumps({'encoding': enc, 'declared': declared, 'text': ' '.join(' '.join(r.text).split()),
                  'title': r.title.strip(), 'unbalanced': r.problems, 'head': r.head_closed_before_body}))
)PY";

} // namespace

// Runs the embedded Python reader on the file in a separate python3 process and maps its single
// JSON line of output into the struct; a failure of any kind fills only error.
HtmlReading readHtmlFile(const QString& path)
{
    HtmlReading reading;
    QProcess python;
    // The script goes in through -c, and the file path becomes its sys.argv[1].
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kReader), path});
    // Waits up to 60 seconds; a timeout, a failed start or a non-zero exit, such as a Python
    // exception on an unknown charset name, ends here.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        reading.error = QString::fromUtf8(python.readAllStandardError());
        // A process that wrote nothing to stderr, such as one that never started, reports
        // QProcess's own error text instead.
        if (reading.error.isEmpty())
            reading.error = python.errorString();
        return reading;
    }
    // Output that is not a JSON object gives an empty object, and every field below keeps its
    // default.
    const QJsonObject o = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    reading.encoding = o.value(QStringLiteral("encoding")).toString();
    reading.declared = o.value(QStringLiteral("declared")).toBool();
    reading.text = o.value(QStringLiteral("text")).toString();
    reading.title = o.value(QStringLiteral("title")).toString();
    // Each entry reads "open <tag>" or "stray </tag>"; a tag with an optional end, such as p or
    // li, that is left open is not listed.
    for (const QJsonValue& problem : o.value(QStringLiteral("unbalanced")).toArray())
        reading.unbalanced.append(problem.toString());
    // The script's head flag is true only when a head element appeared and was no longer open when
    // body started.
    reading.hasHead = o.value(QStringLiteral("head")).toBool();
    return reading;
}
