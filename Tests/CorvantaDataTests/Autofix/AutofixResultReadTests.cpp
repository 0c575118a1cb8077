/*
 * Checks how the result file an agent leaves behind is read: what is accepted, what counts as no
 * answer yet, and which error the rest gives. Each table case plants something in a fresh
 * temporary folder and then reads it. An absent file or folder gives an empty optional, something
 * that cannot be opened as required gives one message, a wrong kind or size of file gives another,
 * and bad content gives a JsonError. The first tests use the file's own folder as root; the later
 * ones walk the folders between the shared root and the file.
 */
#include "CorvantaData/Autofix/AutofixResult+Read.h"
#include "CorvantaData/Sessions/SessionServiceError.h"
#include "TestSupport/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanta;
using corvanta::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// For what cannot be opened at all: a link, a file without read permission, or something other
// than a real folder on the way.
constexpr const char* notReadable = "The autofix result is not a readable regular file";
// For what is found but refused by kind or size: a directory, a pipe, an empty file, or more than
// 16384 bytes.
constexpr const char* notBounded = "The autofix result is not a bounded regular file";
const std::string valid = R"({"attemptID":"A1","head":"h0","commit":"c1","addressedThreadIDs":["T1","T2"]})";

// Binary mode keeps the byte count exact for the size cases. The temporary stream closes at the
// end of the statement, so the bytes are in the file before the reader opens it.
void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The valid result padded with blanks to exactly `size` bytes.
std::string padded(std::size_t size) {
    // The size must not be below that of the valid text, since the unsigned subtraction would wrap
    // around. Trailing blanks are legal JSON whitespace, so only the length can make the reader
    // refuse the file.
    return valid + std::string(size - valid.size(), ' ');
}

// The result as the service names it: below the shared workspace, in its prompts folder.
constexpr const char* relative = "corvanta/prompts/autofix-A1.json";

// Splits the path so that the file's folder is the root and the bare name is the relative part; no
// folder in between is then checked, only the file itself.
std::optional<AutofixResult> readAt(const std::string& path) {
    auto folder = fs::path(path).parent_path();
    return readAutofixResult(folder.string(), fs::path(path).filename().string());
}

// The scoped enum lets two enumerators share their names with the message constants above.
enum class Outcome { none, result, notReadable, notBounded, decodingError };

// The planting function gets the folder for any helper files and the path at which the reader will
// look.
struct Case {
    const char* name;
    std::function<void(const TemporaryDirectory&, const std::string& path)> plant;
    Outcome expected;
};

} // namespace

TEST(AutofixResultRead, HostileAndOrdinaryFilesAtThePath) {
    // The size cases sit on both sides of the limit: 16384 bytes pass, 16385 do not. The extra-key
    // case drops the opening brace of the valid text and puts a longer beginning in its place. The
    // pipe case also guards against hanging, because an ordinary blocking open of a pipe for
    // reading waits until a writer appears.
    const std::vector<Case> cases = {
        {"no file", [](auto&, auto&) {}, Outcome::none},
        {"valid result", [](auto&, auto& p) { write(p, valid); }, Outcome::result},
        {"extra keys ignored", [](auto&, auto& p) { write(p, R"({"extra":[1,{}],)" + valid.substr(1)); },
         Outcome::result},
        {"exactly the limit", [](auto&, auto& p) { write(p, padded(16384)); }, Outcome::result},
        {"one byte over the limit", [](auto&, auto& p) { write(p, padded(16385)); }, Outcome::notBounded},
        {"empty file", [](auto&, auto& p) { write(p, ""); }, Outcome::notBounded},
        {"link to a valid result",
         [](auto& d, auto& p) {
             // The target is a valid result, so the refusal can only come from the link.
             write(d / "real.json", valid);
             fs::create_symlink(d / "real.json", p);
         },
         Outcome::notReadable},
        {"dangling link", [](auto& d, auto& p) { fs::create_symlink(d / "absent.json", p); },
         Outcome::notReadable},
        {"directory", [](auto&, auto& p) { fs::create_directory(p); }, Outcome::notBounded},
        {"named pipe without a writer", [](auto&, auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         Outcome::notBounded},
        {"missing commit",
         [](auto&, auto& p) { write(p, R"({"attemptID":"A1","head":"h0","addressedThreadIDs":[]})"); },
         Outcome::decodingError},
        {"commit of the wrong type",
         [](auto&, auto& p) {
             // Well-formed JSON with the key present; only the type of the value, a number for a
             // string, is wrong.
             write(p, R"({"attemptID":"A1","head":"h0","commit":7,"addressedThreadIDs":[]})");
         },
         Outcome::decodingError},
        {"not an object", [](auto&, auto& p) { write(p, "[]"); }, Outcome::decodingError},
        {"not JSON", [](auto&, auto& p) { write(p, "commit c1"); }, Outcome::decodingError},
        {"invalid UTF-8",
         [](auto&, auto& p) {
             // The byte 0xff cannot occur in UTF-8. An ordinary literal is needed here, since a
             // raw one would not turn the escape into that byte.
             write(p, "{\"attemptID\":\"A\xff\",\"head\":\"h\",\"commit\":\"c\",\"addressedThreadIDs\":[]}");
         },
         Outcome::decodingError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        auto path = folder / "autofix-A1.json";
        c.plant(folder, path);
        switch (c.expected) {
        case Outcome::none:
            EXPECT_EQ(readAt(path), std::nullopt);
            break;
        case Outcome::result: {
            auto result = readAt(path);
            // Stops the test before an empty optional is dereferenced.
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, (AutofixResult{"A1", "h0", "c1", {"T1", "T2"}}));
            break;
        }
        case Outcome::notReadable:
        case Outcome::notBounded:
            // Both refusals throw the same type, so the message is what tells them apart.
            try {
                readAt(path);
                ADD_FAILURE() << "no error";
            } catch (const SessionServiceError& error) {
                EXPECT_EQ(error.message(), c.expected == Outcome::notReadable ? notReadable : notBounded);
            }
            break;
        case Outcome::decodingError:
            EXPECT_THROW(readAt(path), JsonError);
            break;
        }
    }
}

TEST(AutofixResultRead, RepeatedThreadIdentifiersReadOnce) {
    TemporaryDirectory folder;
    auto path = folder / "autofix-A1.json";
    // Four entries collapse to two, "T1" and "T2"; repeats are merged and do not make the result
    // invalid.
    write(path, R"({"attemptID":"A1","head":"h0","commit":"c1","addressedThreadIDs":["T1","T1","T2","T1"]})");
    auto result = readAt(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->addressedThreadIDs, (std::set<std::string>{"T1", "T2"}));
}

TEST(AutofixResultRead, UnreadableFileIsNotReadable) {
    // Permission bits do not stop root, so the read would succeed and the expected error would not
    // come.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    TemporaryDirectory folder;
    auto path = folder / "autofix-A1.json";
    write(path, valid);
    // Deleting a file depends on the rights of its folder, so the temporary directory can still be
    // cleaned up.
    fs::permissions(path, fs::perms::none);
    try {
        readAt(path);
        ADD_FAILURE() << "no error";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), notReadable);
    }
}

// Agents write the shared workspace: a folder on the way to the result is opened without following
// a link, so a planted link cannot make the host read a file from wherever it points.
TEST(AutofixResultRead, HostileFoldersOnTheWay) {
    enum class Expect { none, result, notReadable };
    // The plant function gets the shared root and a folder beside it, which stands for a place the
    // reader must not reach.
    struct FolderCase {
        const char* name;
        std::function<void(const fs::path& shared, const fs::path& outside)> plant;
        Expect expected;
    };
    const std::vector<FolderCase> cases = {
        {"ordinary folders",
         [](auto& s, auto&) {
             fs::create_directories(s / "corvanta/prompts");
             write(s / relative, valid);
         },
         Expect::result},
        {"no prompts folder yet", [](auto& s, auto&) { fs::create_directories(s / "corvanta"); },
         Expect::none},
        {"no corvanta folder yet", [](auto&, auto&) {}, Expect::none},
        {"prompts folder a link",
         [](auto& s, auto& o) {
             // The outside folder already holds a valid result under the expected name, so
             // following the link would return it instead of an error.
             fs::create_directories(s / "corvanta");
             fs::create_directory_symlink(o, s / "corvanta/prompts");
         },
         Expect::notReadable},
        {"corvanta folder a link",
         [](auto& s, auto& o) {
             // The rest of the path is built behind the link, so a reader that checked only the
             // last folder would find a valid result here.
             fs::create_directories(o / "prompts");
             write(o / "prompts/autofix-A1.json", valid);
             fs::create_directory_symlink(o, s / "corvanta");
         },
         Expect::notReadable},
        {"prompts a file",
         [](auto& s, auto&) {
             fs::create_directories(s / "corvanta");
             // Only an absent folder means that there is no result yet; a file in its place is an
             // error.
             write(s / "corvanta/prompts", valid);
         },
         Expect::notReadable},
        {"prompts a named pipe",
         [](auto& s, auto&) {
             fs::create_directories(s / "corvanta");
             // As with the pipe at the file's own path, opening it must not wait for a writer.
             ASSERT_EQ(mkfifo((s / "corvanta/prompts").c_str(), 0600), 0);
         },
         Expect::notReadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        fs::path shared = folder / "shared";
        fs::path outside = folder / "outside";
        fs::create_directories(shared);
        fs::create_directories(outside);
        // Planted for each case, so a read that leaves the shared root has something to find and
        // shows up as a missing error.
        write(outside / "autofix-A1.json", valid);
        c.plant(shared, outside);
        switch (c.expected) {
        case Expect::none:
            EXPECT_EQ(readAutofixResult(shared, relative), std::nullopt);
            break;
        case Expect::result:
            EXPECT_EQ(readAutofixResult(shared, relative), (AutofixResult{"A1", "h0", "c1", {"T1", "T2"}}));
            break;
        case Expect::notReadable:
            try {
                readAutofixResult(shared, relative);
                ADD_FAILURE() << "read through " << c.name;
            } catch (const SessionServiceError& error) {
                EXPECT_EQ(error.message(), notReadable);
            }
            break;
        }
    }
}

// The shared workspace itself is configuration: it may be reached through a link.
TEST(AutofixResultRead, TheRootMayBeALink) {
    // The folders below the root are real and only the root is reached through a link, so the
    // no-link rule begins with the first part of the relative path.
    TemporaryDirectory folder;
    fs::create_directories(folder / "shared/corvanta/prompts");
    write(fs::path(folder / "shared") / relative, valid);
    fs::create_directory_symlink(folder / "shared", folder / "linked");
    EXPECT_TRUE(readAutofixResult(folder / "linked", relative));
}
