/*
 * Turns addresses into printable host names, either directly on the caller's thread or through
 * detached workers that share one locked state. Request puts an unfinished entry in the cache and
 * the address in a queue; a worker takes it, asks the resolver and fills the entry in; Await
 * sleeps until then. Await starts no look-up itself, so Request has to come first. The workers
 * share ownership of the state, which therefore lives on while a look-up outlasts the
 * NameResolver.
 */
#include "report/NameResolver.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/EngineServices.h"

namespace vellox {

std::string SanitizeHostName(std::string_view name) {
    std::string safe(name.substr(0, kMaxHostNameLength));
    for (char& c : safe) {
        // A UTF-8 letter of two bytes becomes two question marks, as the text is judged byte by
        // byte.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '?';
    }
    return safe;
}

std::string ResolveHost(const IpAddress& address) {
    return SanitizeHostName(EngineResolver().ReverseLookup(address));
}

struct NameResolver::State {
    State(HostResolver& r, NameResolverLimits l) : resolver(r), limits(l) {}

    // Not done means queued or being looked up; done with an empty name is a remembered miss.
    struct Entry {
        bool done = false;
        std::string name;
        std::int64_t expiresMs = 0;
    };

    HostResolver& resolver;
    const NameResolverLimits limits;
    std::mutex mutex;
    std::condition_variable queued;    // workers wait here
    std::condition_variable answered;  // readers wait here
    std::deque<IpAddress> queue;
    std::unordered_map<IpAddress, Entry, IpAddressHash> cache;
    bool stopping = false;

    // Room for one more entry: expired ones go first, then every finished one.
    void MakeRoom(std::int64_t nowMs) {
        // Needs the mutex held. Unfinished entries stay, since a worker will still fill them in,
        // so the cache can be full even afterwards and Request checks again.
        if (cache.size() < limits.maxEntries) return;
        std::erase_if(cache, [nowMs](const auto& item) {
            return item.second.done && item.second.expiresMs <= nowMs;
        });
        if (cache.size() < limits.maxEntries) return;
        std::erase_if(cache, [](const auto& item) { return item.second.done; });
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            queued.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) return;
            const IpAddress address = queue.front();
            queue.pop_front();
            // The look-up runs unlocked, or one slow answer would block Request, Await and the
            // other workers.
            lock.unlock();
            std::string name = SanitizeHostName(resolver.ReverseLookup(address));
            lock.lock();
            if (stopping) return;  // nobody reads the cache any more
            Entry& entry = cache[address];
            entry.done = true;
            // The lifetime counts from the answer: with the default limits, a miss at 5000 ms
            // expires at 65000, a name at 605000.
            entry.expiresMs = EngineMonotonicMilliseconds() +
                              (name.empty() ? limits.missLifetimeMs : limits.nameLifetimeMs);
            entry.name = std::move(name);
            answered.notify_all();
        }
    }
};

NameResolver::NameResolver(HostResolver& resolver, NameResolverLimits limits)
    : state_(std::make_shared<State>(resolver, limits)) {
    for (int i = 0; i < limits.workers; ++i) {
        // Detached: a look-up that hangs must not hold the program's end.
        std::thread([state = state_] { state->Work(); }).detach();
    }
}

NameResolver::~NameResolver() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->queued.notify_all();
    state_->answered.notify_all();
}

void NameResolver::Request(const IpAddress& address) {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::int64_t nowMs = EngineMonotonicMilliseconds();
    auto found = s.cache.find(address);
    if (found != s.cache.end() && (!found->second.done || found->second.expiresMs > nowMs)) return;
    // Checked before the cache is touched, so a dropped request leaves no unfinished entry that no
    // worker would complete.
    if (s.queue.size() >= s.limits.maxQueued) return;
    if (found == s.cache.end()) {
        s.MakeRoom(nowMs);
        if (s.cache.size() >= s.limits.maxEntries) return;  // every entry still in flight
        found = s.cache.emplace(address, State::Entry{}).first;
    }
    // Resetting an expired entry makes Await wait for the new answer.
    found->second = State::Entry{};
    s.queue.push_back(address);
    s.queued.notify_one();
}

std::string NameResolver::Await(const IpAddress& address,
                                std::chrono::steady_clock::time_point deadline) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    // A missing entry ends the wait at once, as no answer is due for it. The address is searched
    // anew each time because the map can change while the lock is released.
    auto finished = [&] {
        auto found = s.cache.find(address);
        return s.stopping || found == s.cache.end() || found->second.done;
    };
    s.answered.wait_until(lock, deadline, finished);
    auto found = s.cache.find(address);
    return found != s.cache.end() && found->second.done ? found->second.name : std::string();
}

}  // namespace vellox
