// The parent category is defined here under its own name.
#define ORVANE_LOG_PARENT_ONLY
#include "Log.h"

#include <QByteArray>

Q_LOGGING_CATEGORY(lcOrvane, "orvane")

namespace {

QLoggingCategory::CategoryFilter g_rules = nullptr;
// A category no rule names: what the rules say of any category.
QLoggingCategory* g_unnamed = nullptr;

// A library's category ("orvane.<library>") takes the parent's state for
// every message type that no rule of its own changed (its state is then what
// the rules give a category they do not name).
void followParent(QLoggingCategory* category)
{
    if (g_rules)
        g_rules(category);
    if (!g_unnamed || qstrncmp(category->categoryName(), "orvane.", 7) != 0)
        return;
    auto* parent = const_cast<QLoggingCategory*>(&lcOrvane());
    if (g_rules) {
        g_rules(parent);
        g_rules(g_unnamed);
    }
    for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}) {
        if (category->isEnabled(type) == g_unnamed->isEnabled(type))
            category->setEnabled(type, parent->isEnabled(type));
    }
}

const bool g_installed = [] {
    // Both exist before the filter runs: making a category inside the filter
    // would take the registry's lock a second time.
    lcOrvane();
    static QLoggingCategory unnamed("orvane-unnamed-category");
    g_unnamed = &unnamed;
    g_rules = QLoggingCategory::installFilter(&followParent);
    return true;
}();

} // namespace
