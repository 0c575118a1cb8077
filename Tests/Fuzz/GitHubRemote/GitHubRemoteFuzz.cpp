// Remote URLs from a repository's configuration: any text gives a name or none; a name has an owner
// and a repository part in GitHub's letters, the text names GitHub's host, and every form git
// accepts for that name reads back as the same name.

#include "CorvantaDomain/Repositories/GitHubRemote.h"
#include "Fuzz/FuzzSupport.h"

#include <algorithm>

using namespace corvanta;

namespace {

bool isNameLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

bool mentionsHost(std::string_view url) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto found = std::search(url.begin(), url.end(), GitHubRemote::host.begin(), GitHubRemote::host.end(),
                             [&](char a, char b) { return lower(a) == b; });
    return found != url.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto url = fuzz::text(data, size);
    auto fullName = GitHubRemote::fullNameOfURL(url);
    auto owner = GitHubRemote::ownerOfURL(url);
    GitHubRemote::fullNameOfLink(url);
    GitHubRemote::isURL(url);
    FUZZ_CHECK(fullName.has_value() == owner.has_value());
    if (!fullName) {
        return 0;
    }
    FUZZ_CHECK(mentionsHost(url));
    FUZZ_CHECK(
        std::all_of(fullName->begin(), fullName->end(), [](char c) { return c == '/' || isNameLetter(c); }));

    auto slash = fullName->find('/');
    FUZZ_CHECK(slash != std::string::npos && fullName->find('/', slash + 1) == std::string::npos);
    FUZZ_CHECK(slash > 0 && slash + 1 < fullName->size());
    FUZZ_CHECK(fullName->front() != '-');
    FUZZ_CHECK(*owner == fullName->substr(0, slash));
    auto name = fullName->substr(slash + 1);
    FUZZ_CHECK(*owner != "." && *owner != ".." && name != "." && name != "..");

    for (std::string form : {"https://github.com/", "https://GitHub.com/", "ssh://git@github.com/",
                             "git@github.com:", "github.com:"}) {
        auto address = form + *fullName + ".git";
        FUZZ_CHECK(GitHubRemote::isURL(address));
        FUZZ_CHECK(GitHubRemote::fullNameOfURL(address) == fullName);
        // Anything between the host and the path takes git elsewhere.
        FUZZ_CHECK(!GitHubRemote::fullNameOfURL("https://github.com:@127.0.0.1:9/" + *fullName));
    }
    return 0;
}
