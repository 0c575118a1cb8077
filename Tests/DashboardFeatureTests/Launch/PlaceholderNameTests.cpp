#include "DashboardFeature/Model/DashboardModel.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

struct NameCase {
    std::string prompt;
    std::string name;
};

TEST(PlaceholderName, FirstFourWordsLowerCasedAndJoined) {
    const std::vector<NameCase> cases{
        {"Add a dark mode toggle to settings", "add_a_dark_mode"},
        {"Refactor: cache-layer, second pass!", "refactor_cache_layer_second"},
        {"Fix it", "fix_it"},
        {"  leading and trailing  ", "leading_and_trailing"},
        {"snake_case and kebab-case", "snake_case_and_kebab"}, // "_" and "-" separate words
        {"line one\nline two\r\nthree", "line_one_line_two"},
        {"tab\tseparated\twords", "tab_separated_words"},
        // Digits of any script are part of words.
        {"Bump v2 to 3.10.1", "bump_v2_to_3"},
        {"Fix #1234 now", "fix_1234_now"},
        {"Zahl \u0663\u0664 \u0968", "zahl_\u0663\u0664_\u0968"}, // Arabic-Indic and Devanagari digits
        // Letters of any script, lower-cased with full case mapping.
        {"\u0418\u0421\u041F\u0420\u0410\u0412\u0418\u0422\u042C \u0431\u0430\u0433",
         "\u0438\u0441\u043F\u0440\u0430\u0432\u0438\u0442\u044C_\u0431\u0430\u0433"},
        {"\u65E5\u672C\u8A9E\u3067\u66F8\u304F\u3002\u6B21", "\u65E5\u672C\u8A9E\u3067\u66F8\u304F_\u6B21"},
        {"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645",
         "\u0645\u0631\u062D\u0628\u0627_\u0628\u0643\u0645"},
        {"STRASSE \u0130stanbul", "strasse_i\u0307stanbul"},
        {"\u00C9COLE", "\u00E9cole"},
        // A decomposed accent is composed and stays inside its word.
        {"Cafe\u0301 me\u0301nu", "caf\u00E9_m\u00E9nu"},
        {"E\u0301te\u0301", "\u00E9t\u00E9"},
        // Nothing usable.
        {"", "new_session"},
        {"   \n\t ", "new_session"},
        {"!!! ??? --- ...", "new_session"},
        {"\U0001F680\U0001F525 \u2728", "new_session"},
        {"___", "new_session"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(DashboardModel::placeholderName(test.prompt), test.name) << test.prompt;
}

// Whatever the prompt, the name is one path component of letters, numbers, marks inside letters and "_".
TEST(PlaceholderName, HostilePromptsGiveASafePathComponent) {
    const std::vector<NameCase> cases{
        {"../../etc/passwd", "etc_passwd"},
        {"/absolute/path", "absolute_path"},
        {"..", "new_session"},
        {".pending/x", "pending_x"},
        {"a/../b", "a_b"},
        {std::string("evil\0name", 9), "evil_name"},
        {"\x1b[31mred\x1b[0m text", "31mred_0m_text"},
        {"bell\x07"
         "and\x7f"
         "delete",
         "bell_and_delete"},
        {"\u202Egnp.exe\u202C file", "gnp_exe_file"},    // right-to-left override
        {"abc\u200Fdef \u200E", "abc_def"},              // right-to-left and left-to-right marks
        {"zero\u200Bwidth", "zero_width"},               // zero-width space
        {"\u0301\u0301 alone", "alone"},                 // combining marks with no letter
        {"a\u0301\u0302\u0303b", "\u00E1\u0302\u0303b"}, // stacked marks stay in their letter
        {"Fix \U0001F41B bug \U0001F468\u200D\U0001F469\u200D\U0001F467", "fix_bug"},
        {"\xFF\xFE invalid \xC3", "invalid"},
        {"quote's \"double\" `back`", "quote_s_double_back"},
        {"$(rm -rf) ${HOME} ;|&", "rm_rf_home"},
        {"*?[glob]", "glob"},
        {":(literal)magic", "literal_magic"},
    };
    for (const auto& test : cases) {
        auto name = DashboardModel::placeholderName(test.prompt);
        EXPECT_EQ(name, test.name) << test.prompt;
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        EXPECT_EQ(name.find('.'), std::string::npos);
    }
}

TEST(PlaceholderName, AVeryLongPromptIsCutAfterFourWords) {
    std::string prompt = "one two three four ";
    for (int index = 0; index < 200'000; ++index)
        prompt += "word ";
    EXPECT_EQ(DashboardModel::placeholderName(prompt), "one_two_three_four");
    EXPECT_EQ(DashboardModel::placeholderName(std::string(100'000, 'x')), std::string(100'000, 'x'));
}

} // namespace
} // namespace corvanta
