// Remote URLs from a repository's configuration: any text gives a name or none; a name has an owner
// and a repository part, and every form git accepts for that name reads back as the same name.

#include "CorvantaDomain/Repositories/GitHubRemote.h"
#include "Fuzz/FuzzSupport.h"

using namespace corvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto url = fuzz::text(data, size);
    auto fullName = GitHubRemote::fullNameOfURL(url);
    auto owner = GitHubRemote::ownerOfURL(url);
    GitHubRemote::isURL(url);
    FUZZ_CHECK(fullName.has_value() == owner.has_value());
    if (!fullName) {
        return 0;
    }
    FUZZ_CHECK(url.find(GitHubRemote::host) != std::string_view::npos);

    auto slash = fullName->find('/');
    FUZZ_CHECK(slash != std::string::npos && fullName->find('/', slash + 1) == std::string::npos);
    FUZZ_CHECK(slash > 0 && slash + 1 < fullName->size());
    FUZZ_CHECK(*owner == fullName->substr(0, slash));

    for (std::string form : {"https://github.com/", "https://user@github.com/", "ssh://git@github.com/",
                             "git@github.com:", "github.com:"}) {
        auto address = form + *fullName + ".git";
        FUZZ_CHECK(GitHubRemote::isURL(address));
        FUZZ_CHECK(GitHubRemote::fullNameOfURL(address) == fullName);
    }
    return 0;
}
