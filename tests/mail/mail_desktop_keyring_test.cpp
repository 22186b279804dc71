// The mail login's password in a real secret service: gnome-keyring in a
// D-Bus session of its own, started for this test, and no service at all.
// Each case runs this program again inside its session, so the test's own
// environment never reaches a desktop keyring.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/MailSecrets.h"

extern char** environ;

namespace vellox {
namespace {

constexpr char kChildMode[] = "VELLOX_KEYRING_CHILD";
constexpr char kDbusRunSession[] = "/usr/bin/dbus-run-session";
constexpr char kKeyringDaemon[] = "/usr/bin/gnome-keyring-daemon";

// Runs this test program again for `filter` with `env` added; its exit code.
int RunChild(const std::string& filter, std::vector<std::string> prefix,
             std::vector<std::string> env) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> argv = std::move(prefix);
    argv.push_back(self);
    argv.push_back("--gtest_filter=" + filter);
    argv.push_back("--gtest_also_run_disabled_tests");
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsChild(const char* mode) {
    const char* value = std::getenv(kChildMode);
    return value != nullptr && std::string(value) == mode;
}

TEST(DesktopKeyring, KeepsAndFindsThePasswordInARealSecretService) {
    if (::access(kDbusRunSession, X_OK) != 0) GTEST_SKIP() << "dbus-run-session is not installed";
    if (::access(kKeyringDaemon, X_OK) != 0) GTEST_SKIP() << "gnome-keyring is not installed";
    char pattern[] = "/tmp/vellox-keyring-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    // The keyring is unlocked with a password of the test's own and lives in
    // the temporary home; the child runs once it answers.
    const std::string script =
        std::string("printf test | ") + kKeyringDaemon +
        " --unlock --components=secrets >/dev/null 2>&1 && exec \"$0\" \"$@\"";
    EXPECT_EQ(RunChild("DesktopKeyring.DISABLED_InsideASession",
                       {kDbusRunSession, "--", "/bin/sh", "-c", script},
                       {std::string(kChildMode) + "=keyring", "HOME=" + home,
                        "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + home}),
              0);
    EXPECT_EQ(RunChild("DesktopKeyring.DISABLED_WithoutASecretService", {},
                       {std::string(kChildMode) + "=none",
                        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus"}),
              0);
    std::filesystem::remove_all(home);
}

// Disabled: run only by the case above, inside its session.
TEST(DesktopKeyring, DISABLED_InsideASession) {
    ASSERT_TRUE(IsChild("keyring")) << "runs inside its own D-Bus session";
    auto secrets = MakeDesktopMailSecrets();
    const std::string password = "p\xc3\xa4ss w:rd\r\n\x01";
    EXPECT_FALSE(secrets->Lookup("mx.example:587", "tester").has_value());
    ASSERT_TRUE(secrets->Store("mx.example:587", "tester", password));
    EXPECT_EQ(secrets->Lookup("mx.example:587", "tester"), password);
    // Kept per server and user.
    EXPECT_FALSE(secrets->Lookup("mx.example:465", "tester").has_value());
    EXPECT_FALSE(secrets->Lookup("mx.example:587", "other").has_value());
    ASSERT_TRUE(secrets->Store("mx.example:587", "tester", "changed"));
    EXPECT_EQ(secrets->Lookup("mx.example:587", "tester"), "changed");
}

TEST(DesktopKeyring, DISABLED_WithoutASecretService) {
    ASSERT_TRUE(IsChild("none")) << "runs without a session bus";
    auto secrets = MakeDesktopMailSecrets();
    EXPECT_FALSE(secrets->Store("mx.example:587", "tester", "secret"));
    EXPECT_FALSE(secrets->Lookup("mx.example:587", "tester").has_value());
}

}  // namespace
}  // namespace vellox
