#pragma once

#include <QLoggingCategory>

// The program's logging categories. "orvane" is the parent; each library logs
// to a category of its own below it ("orvane.device", "orvane.backup",
// "orvane.media", ...: the build names it, cmake/Orvane.cmake), which follows
// the rules given for "orvane" unless a rule names the library's category
// itself: "orvane.info=true" turns the information lines of every library on,
// "orvane.device.debug=true" those of the device library alone.
Q_DECLARE_LOGGING_CATEGORY(lcOrvane)

#if defined(ORVANE_LOG_CATEGORY) && !defined(ORVANE_LOG_PARENT_ONLY)
namespace {
// The calling library's category.
inline const QLoggingCategory& lcOrvaneLibrary()
{
    static const QLoggingCategory category(ORVANE_LOG_CATEGORY);
    return category;
}
} // namespace
// Code logs to lcOrvane; inside a library that is the library's own category.
#define lcOrvane lcOrvaneLibrary
#endif
