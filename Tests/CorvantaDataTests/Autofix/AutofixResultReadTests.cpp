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

constexpr const char* notReadable = "The autofix result is not a readable regular file";
constexpr const char* notBounded = "The autofix result is not a bounded regular file";
const std::string valid = R"({"attemptID":"A1","head":"h0","commit":"c1","addressedThreadIDs":["T1","T2"]})";

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The valid result padded with blanks to exactly `size` bytes.
std::string padded(std::size_t size) {
    return valid + std::string(size - valid.size(), ' ');
}

enum class Outcome { none, result, notReadable, notBounded, decodingError };

struct Case {
    const char* name;
    std::function<void(const TemporaryDirectory&, const std::string& path)> plant;
    Outcome expected;
};

} // namespace

TEST(AutofixResultRead, HostileAndOrdinaryFilesAtThePath) {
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
             write(p, R"({"attemptID":"A1","head":"h0","commit":7,"addressedThreadIDs":[]})");
         },
         Outcome::decodingError},
        {"not an object", [](auto&, auto& p) { write(p, "[]"); }, Outcome::decodingError},
        {"not JSON", [](auto&, auto& p) { write(p, "commit c1"); }, Outcome::decodingError},
        {"invalid UTF-8",
         [](auto&, auto& p) {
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
            EXPECT_EQ(readAutofixResult(path), std::nullopt);
            break;
        case Outcome::result: {
            auto result = readAutofixResult(path);
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, (AutofixResult{"A1", "h0", "c1", {"T1", "T2"}}));
            break;
        }
        case Outcome::notReadable:
        case Outcome::notBounded:
            try {
                readAutofixResult(path);
                ADD_FAILURE() << "no error";
            } catch (const SessionServiceError& error) {
                EXPECT_EQ(error.message(), c.expected == Outcome::notReadable ? notReadable : notBounded);
            }
            break;
        case Outcome::decodingError:
            EXPECT_THROW(readAutofixResult(path), JsonError);
            break;
        }
    }
}

TEST(AutofixResultRead, RepeatedThreadIdentifiersReadOnce) {
    TemporaryDirectory folder;
    auto path = folder / "autofix-A1.json";
    write(path, R"({"attemptID":"A1","head":"h0","commit":"c1","addressedThreadIDs":["T1","T1","T2","T1"]})");
    auto result = readAutofixResult(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->addressedThreadIDs, (std::set<std::string>{"T1", "T2"}));
}

TEST(AutofixResultRead, UnreadableFileIsNotReadable) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    TemporaryDirectory folder;
    auto path = folder / "autofix-A1.json";
    write(path, valid);
    fs::permissions(path, fs::perms::none);
    try {
        readAutofixResult(path);
        ADD_FAILURE() << "no error";
    } catch (const SessionServiceError& error) {
        EXPECT_EQ(error.message(), notReadable);
    }
}
