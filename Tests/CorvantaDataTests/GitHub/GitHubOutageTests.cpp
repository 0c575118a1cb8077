/*
 * These tests fix which failures count as a likely GitHub outage and which as being offline. The
 * first test feeds plain texts to the classifier: 5xx answers and network failures count, in upper
 * or lower case, while a 404, a missing login or an empty text does not. The second passes error
 * objects, whose verdict follows from the message they carry. Offline is the narrower verdict, so
 * an error can be a likely outage without being offline.
 */
#include "CorvantaData/GitHub/GitHubOutage.h"
#include "CorvantaData/Processes/CommandError.h"
#include "CorvantaData/Processes/OfflineError.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace corvanta {
namespace {

TEST(GitHubOutageTests, classifiesFailureTexts) {
    struct Case {
        std::string text;
        bool likely;
    };
    // Near misses sit beside the hits: `Could not resolve host` is a network failure, while `Could
    // not resolve to a PullRequest` is GitHub answering normally, so matching on `Could not
    // resolve` alone would break the table.
    const std::vector<Case> cases{
        {"HTTP 502: Bad Gateway (https://api.github.com/graphql)", true},
        {"gh: HTTP 500", true},
        {"HTTP 503", true},
        {"http 504 from upstream", true},
        {"No server is currently available to service your request.", true},
        {"503 Service Unavailable", true},
        {"bad gateway", true},
        {"Gateway Timeout", true},
        {"the request timed out", true},
        {"error connecting to api.github.com", true},
        {"dial tcp: lookup api.github.com: Could not resolve host", true},
        {"connect: Connection refused", true},
        {"connect: network is unreachable", true},
        {"The Internet connection appears to be offline.", true},
        {"check your internet connection or https://githubstatus.com", true},
        {"gh pr list needs the network, and there is no route to the network right now.", true},
        {"", false},
        {"HTTP 404: Not Found", false},
        {"HTTP 5020", true}, // plain substrings, no word boundaries
        {"GraphQL: Could not resolve to a PullRequest with the number of 9.", false},
        {"authentication required: run gh auth login", false},
    };
    for (const auto& [text, likely] : cases)
        EXPECT_EQ(GitHubOutage::isLikely(text), likely) << text;
}

TEST(GitHubOutageTests, classifiesErrorsByTheirMessage) {
    OfflineError offline("gh pr list");
    EXPECT_TRUE(GitHubOutage::isOffline(offline));
    EXPECT_TRUE(GitHubOutage::isLikely(offline));

    // This result and the one below share exit status 1, so only the text can tell an outage from
    // an ordinary refusal.
    CommandError badGateway("gh pr list", ProcessResult{1, "", "HTTP 502: Bad Gateway", false});
    EXPECT_TRUE(GitHubOutage::isLikely(badGateway));
    EXPECT_FALSE(GitHubOutage::isOffline(badGateway));

    CommandError notFound("gh pr view 3", ProcessResult{1, "", "no pull requests found", false});
    EXPECT_FALSE(GitHubOutage::isLikely(notFound));
    // A text that counts as a likely outage still does not make an error an offline one.
    EXPECT_FALSE(GitHubOutage::isOffline(std::runtime_error("HTTP 500")));
}

} // namespace
} // namespace corvanta
