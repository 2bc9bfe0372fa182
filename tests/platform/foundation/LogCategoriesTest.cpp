// The logging categories: each library's category ("orvane.<library>") follows
// the rules given for the parent "orvane" unless a rule names it.
#include <gtest/gtest.h>

#include <QLoggingCategory>

#include "Log.h"

namespace {

struct RuleCase {
    const char* rules;
    bool parentInfo;
    bool libraryInfo;
    bool libraryWarning;
};

TEST(LogCategories, ALibrarysCategoryFollowsTheParentUnlessARuleNamesIt)
{
    QLoggingCategory library("orvane.sample");
    for (const RuleCase& c : {
             // Information turned on for the whole program turns it on in every library.
             RuleCase{"*.info=false\norvane.info=true", true, true, true},
             // The tools silence the program; every library is silent with it.
             RuleCase{"orvane=false", false, false, false},
             RuleCase{"orvane.warning=false", true, true, false},
             // A rule for the library itself wins.
             RuleCase{"*.info=false\norvane.sample.info=true", false, true, true},
             RuleCase{"orvane.sample.info=false", true, false, true},
         }) {
        SCOPED_TRACE(c.rules);
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
        EXPECT_EQ(lcOrvane().isInfoEnabled(), c.parentInfo);
        EXPECT_EQ(library.isInfoEnabled(), c.libraryInfo);
        EXPECT_EQ(library.isWarningEnabled(), c.libraryWarning);
    }
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(library.isInfoEnabled());
}

} // namespace
