// The submodule entries of index files git itself wrote, against what git lists, and every index form
// the reader does not know left to git.
#include "CorvantaData/Git/IndexGitlinks.h"
#include "CorvantaDataTests/Git/GitTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace corvanta::testing {
namespace {

// The whole file as raw bytes; one that cannot be opened gives an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Git writes each index in a repository of its own, and parse must then give the listed paths. An
// empty list means the index was read and has no submodules; nullopt means its form is left to
// git.
TEST(IndexGitlinks, ReadsTheSubmodulesOfTheIndexesGitWritesAndNoOtherForm) {
    GitSandbox sandbox;
    // An index entry has 12 bits for the name's length, so 4095 is the most it can state. At 5000
    // the reader has to find the name's end by its terminating NUL.
    const std::string longName = std::string(5000, 'n');
    struct Case {
        std::string name;
        std::string objectFormat;
        // Entries for "update-index --index-info", then further update-index words.
        std::string entries;
        std::vector<std::string> after;
        // Bytes in one object id as told to parse, which need not match the repository: one case
        // passes 20 for 32-byte ids and expects nullopt.
        std::size_t hashSize;
        std::optional<std::vector<std::string>> expected;
    };
    // No objects are made for these ids; the entries merely name them. 40 hex digits are 20 bytes,
    // 64 are 32.
    const std::string sha1 = "1111111111111111111111111111111111111111";
    const std::string sha256 = std::string(64, '2');
    const std::vector<Case> cases = {
        {"files only", "sha1", "100644 " + sha1 + " 0\ta.txt\n", {}, 20, std::vector<std::string>{}},
        {"submodules among files",
         "sha1",
         "100644 " + sha1 + " 0\ta.txt\n160000 " + sha1 + " 0\tlib/one\n160000 " + sha1 + " 0\tz two\n",
         {},
         20,
         std::vector<std::string>{"lib/one", "z two"}},
        {"a conflicted submodule, once",
         "sha1",
         "160000 " + sha1 + " 1\tlib\n160000 " + sha1 + " 2\tlib\n160000 " + sha1 + " 3\tlib\n",
         {},
         20,
         std::vector<std::string>{"lib"}},
        {"a name longer than the length field",
         "sha1",
         "160000 " + sha1 + " 0\t" + longName + "\n",
         {},
         20,
         std::vector<std::string>{longName}},
        {"version 3, an intent-to-add entry",
         "sha1",
         "160000 " + sha1 + " 0\tlib\n",
         {"--index-version", "3"},
         20,
         std::vector<std::string>{"lib"}},
        {"sha-256 ids",
         "sha256",
         "100644 " + sha256 + " 0\ta.txt\n160000 " + sha256 + " 0\tlib\n",
         {},
         32,
         std::vector<std::string>{"lib"}},
        {"sha-256 ids read as sha-1", "sha256", "160000 " + sha256 + " 0\tlib\n", {}, 20, std::nullopt},
        {"version 4", "sha1", "160000 " + sha1 + " 0\tlib\n", {"--index-version", "4"}, 20, std::nullopt},
        {"a split index", "sha1", "160000 " + sha1 + " 0\tlib\n", {"--split-index"}, 20, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The case's position in the vector numbers its folder, from "repository-0" on. This needs
        // the loop variable to be a reference, as the address of a copy would lie outside the
        // vector.
        const auto folder = sandbox / ("repository-" + std::to_string(&test - cases.data()));
        std::filesystem::create_directories(folder);
        sandbox.git(folder, {"init", "-q", "--object-format=" + test.objectFormat});
        const auto index = folder + "/.git/index";
        const auto input = folder + "/entries";
        { std::ofstream(input) << test.entries; }
        // git reads the entries from its standard input.
        auto fed = FoundationProcessRunner().run({"sh", "-c", "git update-index --index-info < entries"},
                                                 folder, {});
        ASSERT_TRUE(fed.succeeded()) << fed.standardError;
        // These words make git rewrite the index just filled, so they must come after the entries
        // are in.
        if (!test.after.empty()) {
            auto words = std::vector<std::string>{"update-index"};
            words.insert(words.end(), test.after.begin(), test.after.end());
            sandbox.git(folder, words);
        }
        EXPECT_EQ(indexgitlinks::parse(contents(index), test.hashSize), test.expected);
        // The read from disk is compared only where a list is expected; the refused forms are
        // checked through parse alone.
        if (test.expected) {
            EXPECT_EQ(indexgitlinks::read(index), test.expected);
        }
    }
}

TEST(IndexGitlinks, ACutOrLinkedIndexIsLeftToGit) {
    GitSandbox sandbox;
    const auto folder = sandbox / "repository";
    std::filesystem::create_directories(folder);
    sandbox.git(folder, {"init", "-q"});
    // Mode 160000 marks a submodule entry, so no real submodule is needed.
    sandbox.git(folder, {"update-index", "--add", "--cacheinfo",
                         "160000,1111111111111111111111111111111111111111,lib"});
    const auto whole = contents(folder + "/.git/index");
    // Shows that the uncut bytes do parse, so each nullopt below comes from the cut.
    ASSERT_EQ(indexgitlinks::parse(whole, 20), std::vector<std::string>{"lib"});
    // 11 is one byte short of the 12-byte header, and 40 ends inside the first entry. Taking 21
    // off the end removes the 20-byte SHA-1 checksum and one byte before it.
    for (std::size_t cut : {std::size_t{11}, std::size_t{40}, whole.size() / 2, whole.size() - 21})
        EXPECT_EQ(indexgitlinks::parse(whole.substr(0, cut), 20), std::nullopt) << cut;
    std::filesystem::create_symlink(folder + "/.git/index", folder + "/linked-index");
    // The same file read directly gives its submodule, so the link alone accounts for the nullopt
    // that follows.
    EXPECT_EQ(indexgitlinks::read(folder + "/.git/index"), std::vector<std::string>{"lib"});
    EXPECT_EQ(indexgitlinks::read(folder + "/linked-index"), std::nullopt);
}

} // namespace
} // namespace corvanta::testing
