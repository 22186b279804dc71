// Dial-up enumeration and hang-up through the NetworkManager client, against
// small stand-in scripts that print what the client prints.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/NmcliDialUp.h"

namespace vellox {
namespace {

// Runs NmcliDialUp against a shell script written into a fresh temporary directory for each test,
// so no real connection is listed or dropped. Client() writes the script and returns its path for
// the constructor. Each run appends its arguments to a file, which Arguments() reads back to show
// what was asked of the client. A test has one script path and one arguments file: a later
// Client() call replaces the script for objects built earlier too, while the recorded arguments
// accumulate.
class NmcliDialUpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/vellox-nmcli-XXXXXX";
        directory_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // A stand-in client that records its arguments and runs `body`.
    std::string Client(const std::string& body) {
        std::string path = directory_ + "/nmcli";
        std::ofstream script(path);
        script << "#!/bin/sh\necho \"$@\" >> '" << ArgumentsPath() << "'\n" << body << "\n";
        // Closing flushes the text and ends write access; Linux refuses to execute a file still
        // open for writing.
        script.close();
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string ArgumentsPath() const { return directory_ + "/arguments"; }
    std::string Arguments() const {
        std::ifstream in(ArgumentsPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string directory_;
};

TEST_F(NmcliDialUpTest, EnumeratesActiveDialUpConnections) {
    // Names come last, their colons and backslashes escaped; an older
    // client's line without a name still counts.
    NmcliDialUp dialUp(Client(
        "printf '%s\\n' 1b9c-00aa:802-3-ethernet:Wired 2c0d-11bb:gsm:'Mobile\\: home' "
        "3e1f-22cc:vpn:Work 4a2b-33dd:pppoe:'DSL\\\\x' 5b3c-44ee:bluetooth "
        "6c4d-55ff:802-11-wireless:Cafe 7d5e-6600:cdma:C 8e6f-7711:adsl:A"));
    std::vector<DialUpConnection> connections;
    ASSERT_TRUE(dialUp.EnumerateConnections(connections, 20));
    std::vector<std::string> ids;
    // Joining the fields makes a missing name visible as a trailing colon, as in
    // "5b3c-44ee:bluetooth:".
    for (const auto& c : connections) ids.push_back(c.id + ":" + c.type + ":" + c.name);
    EXPECT_EQ(ids, (std::vector<std::string>{"2c0d-11bb:gsm:Mobile: home", "4a2b-33dd:pppoe:DSL\\x",
                                             "5b3c-44ee:bluetooth:", "7d5e-6600:cdma:C",
                                             "8e6f-7711:adsl:A"}));
    EXPECT_EQ(Arguments(), "-t -f UUID,TYPE,NAME connection show --active\n");
}

TEST_F(NmcliDialUpTest, FailedEnumerations) {
    struct Case {
        const char* name;
        std::string body;
        std::size_t capacity = 20;
        bool ok;
        std::size_t count = 0;
    } cases[] = {
        {"nothing active", "true", 20, true, 0},
        {"client fails", "echo 2c0d:gsm; exit 8", 20, false},
        {"line without a type", "echo 2c0d-11bb", 20, false},
        {"not a UUID", "echo '--help:gsm'", 20, false},
        {"twenty", "for i in $(seq 10 29); do echo aa$i:gsm; done", 20, true, 20},
        {"more than the table holds", "for i in $(seq 10 30); do echo aa$i:gsm; done", 20, false},
        {"late", "exec sleep 10", 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NmcliDialUp dialUp(Client(c.body), 300);
        // The stale entry shows that the vector is emptied even on failure: "client fails" prints
        // a valid line before exit 8, yet the count must be 0. For the capacity, seq 10 29 gives
        // exactly 20 lines and seq 10 30 gives 21, which fails outright instead of being cut to
        // 20.
        std::vector<DialUpConnection> connections = {{"stale", "gsm"}};
        EXPECT_EQ(dialUp.EnumerateConnections(connections, c.capacity), c.ok);
        EXPECT_EQ(connections.size(), c.count);
    }

    NmcliDialUp missing(directory_ + "/no-such-client");
    std::vector<DialUpConnection> connections;
    EXPECT_FALSE(missing.EnumerateConnections(connections, 20));
}

TEST_F(NmcliDialUpTest, HangUpNamesTheConnectionByUuid) {
    NmcliDialUp works(Client("exit 0"));
    EXPECT_TRUE(works.HangUp({"2c0d-11bb", "gsm"}));
    EXPECT_EQ(Arguments(), "connection down uuid 2c0d-11bb\n");

    NmcliDialUp fails(Client("exit 10"));
    EXPECT_FALSE(fails.HangUp({"2c0d-11bb", "gsm"}));
    // An id that is not a UUID never reaches the client.
    EXPECT_FALSE(works.HangUp({"--all", "gsm"}));
    // Two lines for three calls: `works` and `fails` each ran the script, and "--all" added
    // nothing. The false result alone would not prove that, since the shared script now exits with
    // 10.
    EXPECT_EQ(Arguments(), "connection down uuid 2c0d-11bb\nconnection down uuid 2c0d-11bb\n");
}

TEST_F(NmcliDialUpTest, NetworkingOffAndTheClientsPresence) {
    NmcliDialUp works(Client("exit 0"));
    EXPECT_TRUE(works.ClientPresent());
    EXPECT_TRUE(works.TurnNetworkingOff());
    // ClientPresent() left no line here, so it answers without running the client.
    EXPECT_EQ(Arguments(), "networking off\n");
    EXPECT_FALSE(NmcliDialUp(Client("exit 1")).TurnNetworkingOff());

    NmcliDialUp missing(directory_ + "/no-such-client");
    EXPECT_FALSE(missing.ClientPresent());
    EXPECT_FALSE(missing.TurnNetworkingOff());
    // Found by name on PATH, as it is started.
    const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    // The script in this directory now exits with 1, yet it must count as present. Both answers
    // are stored and PATH is restored before anything is checked.
    setenv("PATH", directory_.c_str(), 1);
    const bool onPath = NmcliDialUp("nmcli").ClientPresent();
    setenv("PATH", "/nonexistent", 1);
    const bool offPath = NmcliDialUp("nmcli").ClientPresent();
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(onPath);
    EXPECT_FALSE(offPath);
}

}  // namespace
}  // namespace vellox
