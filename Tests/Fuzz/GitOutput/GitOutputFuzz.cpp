// What git prints and the client reads: branch facts from for-each-ref and the changed lines of a
// unified diff's hunk headers. Any output is read without failing, and facts or hunks written the way
// git writes them read back exactly.

#include "CorvantaData/Git/GitClient.h"
#include "Fuzz/FuzzSupport.h"

#include <fmt/format.h>

using namespace corvanta;

namespace {

// A branch name as git allows it here: no white space or control characters.
std::string branchName(std::string_view text, std::size_t index) {
    std::string name;
    for (char c : text)
        if (static_cast<unsigned char>(c) > ' ' && c != 0x7f)
            name += c;
    return name.empty() ? fmt::format("b{}", index) : name;
}

void checkBranchFacts(fuzz::Input& input) {
    std::map<std::string, BranchFacts> expected;
    std::string output;
    for (std::size_t i = 0; i < 4 && !input.empty(); ++i) {
        auto choices = input.byte();
        BranchFacts facts;
        auto number = [&] { return std::int64_t{input.byte()} * 7919 % 100000; };
        std::string base;
        if (choices & 1) {
            facts.ahead = number();
            facts.behind = number();
            base = fmt::format("{} {}", *facts.ahead, *facts.behind);
        }
        std::string upstream, track;
        if (choices & 2) {
            upstream = "refs/remotes/origin/x";
            if (choices & 4) {
                track = "gone";
            } else {
                facts.aheadOfUpstream = (choices & 8) ? number() : 0;
                facts.behindUpstream = (choices & 16) ? number() : 0;
                std::vector<std::string> parts;
                if (*facts.aheadOfUpstream > 0)
                    parts.push_back(fmt::format("ahead {}", *facts.aheadOfUpstream));
                if (*facts.behindUpstream > 0)
                    parts.push_back(fmt::format("behind {}", *facts.behindUpstream));
                track = fmt::format("{}", fmt::join(parts, ", "));
            }
        }
        facts.committedAt = number() * 100000;
        auto name = branchName(input.text(), i);
        output += fmt::format("{}\t{}\t{}\t{}\t{}\n", name, upstream, track, base, facts.committedAt);
        expected[name] = facts;
    }
    FUZZ_CHECK(GitClient::branchFactsFromForEachRef(output) == expected);
}

void checkHunkHeaders(fuzz::Input& input) {
    LineNumberSet expected;
    std::string diff = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
    for (std::size_t i = 0; i < 6 && !input.empty(); ++i) {
        std::int64_t start = 1 + (std::int64_t{input.byte()} << 8 | input.byte());
        std::int64_t count = input.byte() % 40;
        // A count of one is left out, as git does; a count of zero marks the line before a deletion.
        if (count == 1)
            diff += fmt::format("@@ -3 +{} @@ context\n+x\n", start);
        else
            diff += fmt::format("@@ -3,2 +{},{} @@\n-y\n", start, count);
        if (count == 0)
            expected.insert(start);
        for (std::int64_t line = start; line < start + count; ++line)
            expected.insert(line);
    }
    FUZZ_CHECK(GitClient::changedLines(diff) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::text(data, size);
    GitClient::branchFactsFromForEachRef(text);
    for (auto line : fuzz::lines(text))
        for (auto key : {"ahead", "behind"})
            GitClient::upstreamCount(key, "refs/remotes/origin/main", line);
    GitClient::changedLines(text);

    fuzz::Input input(data, size);
    if (input.byte() % 2 == 0)
        checkBranchFacts(input);
    else
        checkHunkHeaders(input);
    return 0;
}
