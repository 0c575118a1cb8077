/*
 * Checks how a text is cut into lines: first which offsets begin a line, then which line an offset
 * falls on. The lookup takes the list of starts as its second argument, so the two halves must
 * agree on one unit, the UTF-16 code unit that QString counts in.
 */
#include "ReviewFeature/Editor/LineIndex.h"

#include <QString>
#include <gtest/gtest.h>

using namespace corvanta;

namespace {

struct StartsCase {
    // Becomes part of the test's name, so it must be unique in the suite and free of spaces and
    // punctuation.
    const char* name;
    QString text;
    std::vector<qsizetype> starts;
};

class LineIndexStarts : public ::testing::TestWithParam<StartsCase> {};

TEST_P(LineIndexStarts, ListsTheLineStarts) {
    EXPECT_EQ(LineIndex::starts(GetParam().text), GetParam().starts);
}

// A start is the offset just after a terminator, with 0 always first. "a\r\nb\r\n" gives 0, 3, 6
// because the pair ends one line, while "a\n\rb" gives 0, 2, 3.
INSTANTIATE_TEST_SUITE_P(
    Terminators, LineIndexStarts,
    ::testing::Values(
        StartsCase{"empty", QString(), {0}}, StartsCase{"oneLineFeed", QStringLiteral("\n"), {0, 1}},
        StartsCase{"twoLinesNoFinal", QStringLiteral("ab\ncd"), {0, 3}},
        StartsCase{"finalLineFeed", QStringLiteral("ab\ncd\n"), {0, 3, 6}},
        StartsCase{"carriageReturn", QStringLiteral("a\rb"), {0, 2}},
        StartsCase{"crlfIsOneTerminator", QStringLiteral("a\r\nb\r\n"), {0, 3, 6}},
        StartsCase{"lfThenCrAreTwo", QStringLiteral("a\n\rb"), {0, 2, 3}},
        StartsCase{"nextLine", QString::fromUtf16(u"a\u0085b"), {0, 2}},
        StartsCase{"lineSeparator", QString::fromUtf16(u"a\u2028b"), {0, 2}},
        StartsCase{"paragraphSeparator", QString::fromUtf16(u"a\u2029b\u2029"), {0, 2, 4}},
        StartsCase{"mixed", QString::fromUtf16(u"a\r\nb\nc\rd\u0085e\u2028f"), {0, 3, 5, 7, 9, 11}},
        StartsCase{"formFeedAndTabAreNot", QStringLiteral("a\fb\tc\vd"), {0}},
        StartsCase{"nulIsNot", QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b\n"), {0, 4}},
        StartsCase{"surrogatePairCountsTwo", QString::fromUtf16(u"\U0001F600\nx"), {0, 3}}),
    [](const auto& info) { return info.param.name; });

TEST(LineIndex, LineOfAPositionCountsFromOne) {
    const QString text = QStringLiteral("ab\ncd\n");
    const auto starts = LineIndex::starts(text);
    struct Case {
        qsizetype position;
        qsizetype line;
    };
    for (auto [position, line] : {Case{0, 1}, Case{2, 1}, Case{3, 2}, Case{5, 2}, Case{6, 3}, Case{100, 3}})
        EXPECT_EQ(LineIndex::line(position, starts), line) << position;
}

TEST(LineIndex, EmptyStartsAndNegativePositionsAreLineOne) {
    EXPECT_EQ(LineIndex::line(5, {}), 1);
    EXPECT_EQ(LineIndex::line(-3, {0, 4}), 1);
    EXPECT_EQ(LineIndex::line(0, LineIndex::starts(QString())), 1);
}

TEST(LineIndex, TextEndingWithLineFeedsEndsOnAnEmptyLine) {
    const QString text = QStringLiteral("a\n\n\nb\n");
    EXPECT_EQ(LineIndex::line(text.size(), LineIndex::starts(text)), text.count(QLatin1Char('\n')) + 1);
}

} // namespace
