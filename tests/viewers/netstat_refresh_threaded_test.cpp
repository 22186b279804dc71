// A second refresh while one is running ends at once and leaves the list to
// the running worker.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "fakes/viewers_fakes.h"
#include "viewers/NetstatSource.h"

namespace vellox {
namespace {

// Holds the worker inside its first row until the test lets it go on.
class GatedSink : public viewer_test::RecordingSink {
  public:
    void InsertRow(int index, const NetstatRow& row) override {
        std::unique_lock<std::mutex> lock(mutex_);
        inside_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        RecordingSink::InsertRow(index, row);
    }
    void WaitInside() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return inside_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool open_ = false;
};

TEST(NetstatRefresh, SecondRefreshWhileOneRunsEndsAtOnce) {
    viewer_test::RecordingPrompter prompter;
    viewer_test::FixedLookup lookup;
    NetstatEnvironment env;
    env.prompter = &prompter;
    env.lookup = &lookup;
    auto agent = std::make_shared<InetMibAgent>(std::string(VELLOX_SOURCE_DIR) +
                                                "/tests/fixtures/viewers/procnet");
    env.loadAgent = [agent](const std::string&, AgentEntryPoints* out) {
        *out = MakeAgentEntryPoints(agent);
        return 0;
    };
    NetstatSource source(env);
    ASSERT_TRUE(source.IsReady());

    GatedSink first;
    std::thread running([&] { source.RunRefresh(first); });
    first.WaitInside();
    EXPECT_TRUE(source.IsBusy());

    viewer_test::RecordingSink second;
    std::thread another([&] { source.RunRefresh(second); });
    another.join();
    EXPECT_TRUE(second.rows.empty());
    EXPECT_TRUE(second.stateChanges.empty());  // it never touched the commands
    EXPECT_TRUE(source.IsBusy());

    first.Open();
    running.join();
    EXPECT_EQ(first.rows.size(), 8u);
    EXPECT_FALSE(source.IsBusy());

    // Idle again: the next refresh runs.
    viewer_test::RecordingSink third;
    source.RunRefresh(third);
    EXPECT_EQ(third.rows.size(), 8u);
}

}  // namespace
}  // namespace vellox
