/*
 * Checks the store of scroll points, which is one JSON list under a single defaults key, newest
 * first, each entry holding a path, an across and a down value. Remembering a path puts it at the
 * front, removes its older entry and cuts the list to 200. Looking one up changes nothing, and a
 * list with any malformed entry reads as no list at all. The tests use the public calls and also
 * read the raw list, since the order shows only there.
 */
#include "ReviewFeature/Editor/EditorScrollPositions.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Reads the raw list in stored order, newest first. It throws if the key is absent or an entry has
// no text path, so call it after a point has been remembered.
std::vector<std::string> storedPaths(const UserDefaults& defaults) {
    std::vector<std::string> paths;
    const auto stored = defaults.object(EditorScrollPositions::key);
    for (const auto& entry : stored.value())
        paths.push_back(entry.at("path").get<std::string>());
    return paths;
}

TEST(EditorScrollPositions, RemembersThePointOfEachPath) {
    InMemoryUserDefaults defaults;
    EXPECT_EQ(EditorScrollPositions::position("/w/a.txt", defaults), std::nullopt);
    EditorScrollPositions::remember(QPointF(0, 120), "/w/a.txt", defaults);
    EditorScrollPositions::remember(QPointF(-3.25, 7.5), "/w/b.txt", defaults);
    EXPECT_EQ(EditorScrollPositions::position("/w/a.txt", defaults), QPointF(0, 120));
    EXPECT_EQ(EditorScrollPositions::position("/w/b.txt", defaults), QPointF(-3.25, 7.5));
    // Paths are keys as given: no case folding, no normalising.
    for (const char* other : {"/w/A.txt", "/w/./a.txt", "w/a.txt", ""})
        EXPECT_EQ(EditorScrollPositions::position(other, defaults), std::nullopt) << other;
}

// Three writes leave "/c", "/b", "/a"; writing "/b" again lifts it out and puts it first, so the
// others keep their order and no duplicate remains.
TEST(EditorScrollPositions, RememberingAgainMovesThePathToTheFrontAlone) {
    InMemoryUserDefaults defaults;
    for (const char* path : {"/a", "/b", "/c"})
        EditorScrollPositions::remember(QPointF(1, 1), path, defaults);
    EditorScrollPositions::remember(QPointF(2, 9), "/b", defaults);
    EXPECT_EQ(storedPaths(defaults), (std::vector<std::string>{"/b", "/c", "/a"}));
    EXPECT_EQ(EditorScrollPositions::position("/b", defaults), QPointF(2, 9));
}

TEST(EditorScrollPositions, KeepsTheTwoHundredNewest) {
    InMemoryUserDefaults defaults;
    // Runs 201 times, from 0 to 200, one more than the list holds, so the oldest entry, "/f0", is
    // the one pushed out.
    for (int index = 0; index <= 200; ++index)
        EditorScrollPositions::remember(QPointF(0, index), "/f" + std::to_string(index), defaults);
    EXPECT_EQ(storedPaths(defaults).size(), 200u);
    EXPECT_EQ(EditorScrollPositions::position("/f0", defaults), std::nullopt);
    EXPECT_EQ(EditorScrollPositions::position("/f1", defaults), QPointF(0, 1));
    EXPECT_EQ(EditorScrollPositions::position("/f200", defaults), QPointF(0, 200));
}

// One bad entry spoils the whole list: in the last row "/a" is well formed, yet it is not found,
// because "/b" has a null across. The next write then starts afresh instead of rescuing the good
// entries.
TEST(EditorScrollPositions, StoredValuesOfTheWrongShapeReadAsNothingAndAreReplaced) {
    const std::vector<std::pair<const char*, UserDefaults::Value>> garbage{
        {"text", "not a list"},
        {"number", 42},
        {"object", {{"path", "/a"}, {"across", 1}, {"down", 2}}},
        {"entryNotObject", UserDefaults::Value::array({1, 2})},
        {"missingDown", UserDefaults::Value::array({{{"path", "/a"}, {"across", 1}}})},
        {"pathNotText", UserDefaults::Value::array({{{"path", 7}, {"across", 1}, {"down", 2}}})},
        {"downAsText", UserDefaults::Value::array({{{"path", "/a"}, {"across", 1}, {"down", "2"}}})},
        {"downIsTrue", UserDefaults::Value::array({{{"path", "/a"}, {"across", 1}, {"down", true}}})},
        {"oneBadAmongGood", UserDefaults::Value::array({{{"path", "/a"}, {"across", 1}, {"down", 2}},
                                                        {{"path", "/b"}, {"across", nullptr}, {"down", 2}}})},
    };
    for (const auto& [name, value] : garbage) {
        InMemoryUserDefaults defaults;
        defaults.set(EditorScrollPositions::key, value);
        EXPECT_EQ(EditorScrollPositions::position("/a", defaults), std::nullopt) << name;
        EditorScrollPositions::remember(QPointF(3, 4), "/z", defaults);
        EXPECT_EQ(storedPaths(defaults), std::vector<std::string>{"/z"}) << name;
        EXPECT_EQ(EditorScrollPositions::position("/z", defaults), QPointF(3, 4)) << name;
    }
}

// The cut happens on writing, not on reading, so the very last of the 50000 entries is still found
// first. Afterwards "/new" takes one place and "/p0" to "/p198" the other 199.
TEST(EditorScrollPositions, AnOverlongStoredListIsCutToTheNewestOnTheNextWrite) {
    InMemoryUserDefaults defaults;
    auto list = UserDefaults::Value::array();
    for (int index = 0; index < 50000; ++index)
        list.push_back({{"path", "/p" + std::to_string(index)}, {"across", 0}, {"down", index}});
    defaults.set(EditorScrollPositions::key, list);
    EXPECT_EQ(EditorScrollPositions::position("/p49999", defaults), QPointF(0, 49999));
    EditorScrollPositions::remember(QPointF(0, 1), "/new", defaults);
    const auto paths = storedPaths(defaults);
    ASSERT_EQ(paths.size(), 200u);
    EXPECT_EQ(paths.front(), "/new");
    EXPECT_EQ(paths.back(), "/p198");
}

// JSON has no infinity or NaN. Such a point is ignored, not stored as something else, so "/a"
// keeps its earlier point and "/b" gets no entry.
TEST(EditorScrollPositions, APointThatJsonCannotHoldIsNotRemembered) {
    InMemoryUserDefaults defaults;
    EditorScrollPositions::remember(QPointF(0, 5), "/a", defaults);
    EditorScrollPositions::remember(QPointF(0, std::numeric_limits<double>::infinity()), "/a", defaults);
    EditorScrollPositions::remember(QPointF(std::nan(""), 0), "/b", defaults);
    EXPECT_EQ(EditorScrollPositions::position("/a", defaults), QPointF(0, 5));
    EXPECT_EQ(EditorScrollPositions::position("/b", defaults), std::nullopt);
}

} // namespace
