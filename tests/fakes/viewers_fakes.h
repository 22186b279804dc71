#pragma once
// Test stand-ins for the viewers: a prompter that records and answers, a
// name lookup with fixed answers, a scripted connection-table agent, a sink
// that records rows, and writers of fake /proc trees.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/InetMibAgent.h"
#include "platform/Prompter.h"
#include "viewers/NameLookup.h"
#include "viewers/NetstatSource.h"

namespace vellox::viewer_test {

struct Shown {
    std::string text;
    PromptButtons buttons;
    PromptIcon icon;
};

class RecordingPrompter : public Prompter {
  public:
    explicit RecordingPrompter(int answer = kAnswerOk) : answer_(answer) {}
    int Show(const std::string& text, const std::string&, PromptButtons buttons,
             PromptIcon icon) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back({text, buttons, icon});
        return answer_;
    }
    std::vector<Shown> Messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const Shown& s : Messages()) texts.push_back(s.text);
        return texts;
    }

  private:
    std::mutex mutex_;
    int answer_;
    std::vector<Shown> shown_;
};

class FixedLookup : public NameLookup {
  public:
    std::string LocalHostName() override { return "testhost"; }
    bool ReverseLookup(const Ipv4Address& address, std::string* name) override {
        ++reverseCalls[address];
        auto it = hosts.find(address);
        if (it == hosts.end()) return false;
        *name = it->second;
        return true;
    }
    bool ReverseLookupV6(const IpAddress& address, std::string* name) override {
        const std::string text = address.Text();
        ++reverseCallsV6[text];
        auto it = hostsV6.find(text);
        if (it == hostsV6.end()) return false;
        *name = it->second;
        return true;
    }
    bool ServiceName(int port, const std::string& protocol, std::string* name) override {
        auto it = services.find({port, protocol});
        if (it == services.end()) return false;
        *name = it->second;
        return true;
    }
    std::map<Ipv4Address, std::string> hosts;
    std::map<std::pair<int, std::string>, std::string> services;
    std::map<Ipv4Address, int> reverseCalls;
    std::map<std::string, std::string> hostsV6;  // by RFC 5952 text
    std::map<std::string, int> reverseCallsV6;
};

// Answers GETNEXT from a fixed, ordered list of objects; can fail at a
// given request or answer the walk start with a short name.
class ScriptedAgent {
  public:
    std::vector<SnmpVarBind> objects;  // in identifier order
    int failAtRequest = -1;            // 0-based request number that returns false
    int requests = 0;

    bool Query(int type, SnmpVarBindList* list, int*, int*) {
        if (requests++ == failAtRequest || type != kSnmpRequestGetNext) return false;
        for (SnmpVarBind& binding : *list) {
            const SnmpVarBind* next = nullptr;
            for (const SnmpVarBind& object : objects) {
                if (CompareOid(object.name, binding.name) > 0) {
                    next = &object;
                    break;
                }
            }
            if (next) {
                binding = *next;
            } else {
                binding.value = SnmpValue{SnmpSyntax::EndOfMibView, 0, {}};
            }
        }
        return true;
    }
    AgentEntryPoints EntryPoints() {
        AgentEntryPoints points;
        points.init = [](std::uint32_t, int*, Oid*) { return true; };
        points.query = [this](int t, SnmpVarBindList* l, int* s, int* i) {
            return Query(t, l, s, i);
        };
        return points;
    }
};

inline SnmpValue IntValue(std::int64_t n) { return SnmpValue{SnmpSyntax::Integer, n, {}}; }
inline SnmpValue IpValue(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return SnmpValue{SnmpSyntax::IpAddress, 0, {a, b, c, d}};
}

class RecordingSink : public NetstatSink {
  public:
    NetstatCommandStates GetCommandStates() override { return initial; }
    void SetCommandStates(const NetstatCommandStates& states) override {
        stateChanges.push_back(states);
    }
    void InsertRow(int index, const NetstatRow& row) override {
        indices.push_back(index);
        rows.push_back(row);
    }
    NetstatCommandStates initial{true, false, true};
    std::vector<NetstatCommandStates> stateChanges;
    std::vector<int> indices;
    std::vector<NetstatRow> rows;
};

// One process of a fake /proc tree.
struct FakeProcess {
    std::uint32_t pid = 0;
    unsigned uid = 1000;
    std::string comm = "fake";
    std::string exe;  // link target; empty: no link (a kernel thread)
    std::uint64_t utime = 0, stime = 0, starttime = 0;
    long nice = 0;
    unsigned policy = 0;
    std::string statOverride;  // written as stat when set
    bool writeStatus = true;
    unsigned flags = 4194560;  // PF_* of the stat line (this one: no kernel thread)
    char state = 'S';
    std::string cmdline;  // arguments separated by NULs; none when empty
};

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string FakeStatLine(const FakeProcess& p) {
    // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt
    // cmajflt utime stime cutime cstime priority nice threads itreal starttime
    // ... fields up to policy (41).
    std::string line = std::to_string(p.pid) + " (" + p.comm + ") " + p.state + " 1 1 1 0 -1 " +
                       std::to_string(p.flags) + " 10 0 0 0 " + std::to_string(p.utime) + " " +
                       std::to_string(p.stime) + " 0 0 20 " + std::to_string(p.nice) + " 1 0 " +
                       std::to_string(p.starttime) + " 1000 100";
    for (int field = 25; field <= 40; ++field) line += " 0";
    line += " " + std::to_string(p.policy) + " 0 0 0 0\n";
    return line;
}

inline void WriteFakeProcess(const std::filesystem::path& root, const FakeProcess& p) {
    const std::filesystem::path dir = root / std::to_string(p.pid);
    std::filesystem::create_directories(dir);
    WriteFile(dir / "stat", p.statOverride.empty() ? FakeStatLine(p) : p.statOverride);
    if (p.writeStatus) {
        const std::string u = std::to_string(p.uid);
        WriteFile(dir / "status", "Name:\t" + p.comm + "\nUid:\t" + u + "\t" + u + "\t" + u + "\t" +
                                      u + "\nGid:\t100\t100\t100\t100\n");
    }
    if (!p.cmdline.empty()) WriteFile(dir / "cmdline", p.cmdline);
    if (!p.exe.empty()) {
        std::error_code ignored;
        std::filesystem::remove(dir / "exe", ignored);
        std::filesystem::create_symlink(p.exe, dir / "exe");
    }
}

inline void WriteFakeBootTime(const std::filesystem::path& root, std::int64_t btime) {
    WriteFile(root / "stat", "cpu  1 2 3 4\nbtime " + std::to_string(btime) + "\nprocesses 5\n");
}

// A process of a fake tree holding descriptors with the given link targets.
inline void WriteHolder(const std::filesystem::path& root, std::uint32_t pid, unsigned uid,
                        const std::vector<std::string>& targets) {
    viewer_test::FakeProcess p;
    p.pid = pid;
    p.uid = uid;
    p.comm = "holder" + std::to_string(pid);
    viewer_test::WriteFakeProcess(root, p);
    const auto fd = root / std::to_string(pid) / "fd";
    std::filesystem::create_directories(fd);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::filesystem::create_symlink(targets[i], fd / std::to_string(i + 3));
    }
}

// A /proc tree with IPv4 and IPv6 sockets and their holders: user 1000's
// processes 100, 120 and 250, and root's process 90.
inline void WriteDualStackTree(const std::filesystem::path& root) {
    viewer_test::WriteFile(root / "net" / "tcp",
                           "header\n"
                           "   0: 0100007F:1388 00000000:0000 0A 0:0 0:0 0 1000 0 5001\n"
                           "   1: 0100007F:1388 0100007F:9C40 01 0:0 0:0 0 1000 0 5002\n");
    // A dual-stack listener on [::]:8080, its accepted IPv4 client (mapped),
    // a connection 2001:db8::1:80 -> 2001:db8::2:50000 and a time-wait one.
    viewer_test::WriteFile(
        root / "net" / "tcp6",
        "header\n"
        "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
        "0:0 0:0 0 1000 0 6001\n"
        "   1: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:A000 01 "
        "0:0 0:0 0 1000 0 6002\n"
        "   2: B80D0120000000000000000001000000:0050 B80D0120000000000000000002000000:C350 01 "
        "0:0 0:0 0 0 0 6003\n"
        "   3: B80D0120000000000000000001000000:0050 B80D0120000000000000000002000000:C351 06 "
        "0:0 0:0 0 0 0 0\n");
    viewer_test::WriteFile(root / "net" / "udp",
                           "header\n"
                           "   0: 00000000:14E9 00000000:0000 07 0:0 0:0 0 1000 0 7001\n"
                           "   1: 00000000:14E9 00000000:0000 07 0:0 0:0 0 1000 0 7002\n");
    // ::1:53 connected to ::1:5353.
    viewer_test::WriteFile(
        root / "net" / "udp6",
        "header\n"
        "   0: 00000000000000000000000001000000:0035 00000000000000000000000001000000:14E9 01 "
        "0:0 0:0 0 0 0 7003\n");
    WriteHolder(root, 100, 1000, {"socket:[5001]", "socket:[6001]", "pipe:[5002]"});
    // Both hold 5002 after a fork: the lower PID owns it.
    WriteHolder(root, 250, 1000, {"socket:[5002]", "socket:[7002]"});
    WriteHolder(root, 120, 1000, {"socket:[5002]", "socket:[6002]", "/dev/null"});
    // Another user's process: its sockets have no owner for this viewer.
    WriteHolder(root, 90, 0, {"socket:[6003]", "socket:[7001]"});
}

// A fresh folder under the temporary folder, removed with the object.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vellox-viewers-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace vellox::viewer_test
