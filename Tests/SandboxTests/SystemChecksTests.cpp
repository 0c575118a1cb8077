/*
 * Checks how a profile file is read and how the kernel's settings for user namespaces are judged.
 * The expected owner and the root of the settings tree are both parameters, so the tests pass
 * their own user id and a temporary folder and need neither root rights nor a particular kernel.
 * Each function reports a refusal as an optional text, where nullopt means that nothing was found
 * against it.
 */
#include "TestSupport/TemporaryDirectory.h"
#include "sandbox/SystemChecks.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta::sandbox {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

TEST(SandboxProfileReadingTest, ReadsAProfileOnlyItsTrustedOwnerCanChange) {
    TemporaryDirectory folder;
    auto profile = folder / "profile.sb";
    writeFile(profile, "read-only /\n");
    // The mode is set outright because the umask would otherwise have a say in it.
    chmod(profile.c_str(), 0644);
    auto reading = readProfile(profile, getuid());
    EXPECT_EQ(reading.text, "read-only /\n");
    EXPECT_EQ(reading.refusal, std::nullopt);
}

TEST(SandboxProfileReadingTest, RefusesProfilesOthersCouldChangeAndLinksFifosAndFolders) {
    TemporaryDirectory folder;
    auto profile = folder / "profile.sb";
    writeFile(profile, "read-only /\n");
    // One wording covers a wrong mode, a wrong owner and a wrong file type.
    auto refusal = "the profile " + profile + " must be a regular file that only root can change";

    // 0664 lets the group write and 0646 everyone else; either bit is enough to refuse. The mode
    // then returns to 0644, so that the next refusal can come only from the owner, who is not
    // getuid() + 1.
    chmod(profile.c_str(), 0664);
    EXPECT_EQ(readProfile(profile, getuid()).refusal, refusal);
    chmod(profile.c_str(), 0646);
    EXPECT_EQ(readProfile(profile, getuid()).refusal, refusal);
    chmod(profile.c_str(), 0644);
    EXPECT_EQ(readProfile(profile, getuid() + 1).refusal, refusal);

    auto fifo = folder / "fifo.sb";
    // Nobody ever opens this FIFO for writing, so a reader that opened it in the blocking way
    // would hang here instead of refusing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(readProfile(fifo, getuid()).refusal,
              "the profile " + fifo + " must be a regular file that only root can change");
    EXPECT_EQ(readProfile(folder.string(), getuid()).refusal,
              "the profile " + folder.string() + " must be a regular file that only root can change");

    auto link = folder / "link.sb";
    // The target would pass by itself, being 0644 and owned by this user, so the refusal is due to
    // the link alone.
    std::filesystem::create_symlink(profile, link);
    EXPECT_EQ(readProfile(link, getuid()).refusal, "cannot open the profile " + link + ": it is a link");
    EXPECT_FALSE(readProfile(link, getuid()).text);
    // The end of the message is the C library's text for ENOENT.
    EXPECT_EQ(readProfile(folder / "missing.sb", getuid()).refusal,
              "cannot open the profile " + folder / "missing.sb" + ": No such file or directory");
}

TEST(UserNamespacesTest, NamesTheSettingThatRefusesThem) {
    TemporaryDirectory proc;
    std::filesystem::create_directories(proc / "kernel");
    std::filesystem::create_directories(proc / "user");
    // A kernel without either setting allows them.
    EXPECT_EQ(userNamespacesRefusal(proc.string()), std::nullopt);

    // The values end in a newline, as the kernel writes them, and must still be read as numbers.
    writeFile(proc / "kernel/unprivileged_userns_clone", "1\n");
    writeFile(proc / "user/max_user_namespaces", "63492\n");
    EXPECT_EQ(userNamespacesRefusal(proc.string()), std::nullopt);

    // The clone setting is still 1, so the limit alone causes this refusal.
    writeFile(proc / "user/max_user_namespaces", "0\n");
    auto refusal = userNamespacesRefusal(proc.string());
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("user.max_user_namespaces is 0"), std::string::npos);

    // Both settings are 0 now; the text must name this one along with the command that turns it
    // on.
    writeFile(proc / "kernel/unprivileged_userns_clone", "0\n");
    refusal = userNamespacesRefusal(proc.string());
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("kernel.unprivileged_userns_clone is 0"), std::string::npos);
    EXPECT_NE(refusal->find("sudo sysctl -w kernel.unprivileged_userns_clone=1"), std::string::npos);
}

} // namespace
} // namespace corvanta::sandbox
