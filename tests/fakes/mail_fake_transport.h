#pragma once
// A transport for the SMTP client without a network: the server's bytes come
// from a string in chunks of given sizes, the client's writes are kept, and
// time moves only when the client sleeps. Header-only, so the fuzzer can use it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mail/MailClock.h"
#include "mail/MailSocket.h"

namespace vellox::testing {

class FakeMailClock final : public MailClock {
  public:
    TimePoint Now() override { return now_; }
    void Sleep(std::chrono::milliseconds duration) override {
        now_ += duration;
        ++sleeps_;
    }
    int Sleeps() const { return sleeps_; }

  private:
    TimePoint now_{};
    int sleeps_ = 0;
};

class ChunkedMailSocket final : public CMailSocket {
  public:
    // `chunks` gives the size of each read in turn (cycled; 0 means "nothing
    // waiting at this poll"). An empty list hands over everything at once.
    ChunkedMailSocket(std::string serverBytes, std::vector<std::size_t> chunks,
                      std::string* written)
        : serverBytes_(std::move(serverBytes)), chunks_(std::move(chunks)), written_(written) {}

    bool Create() override { return created_ = true; }
    bool Connect(const char*, std::uint16_t) override { return created_; }
    bool Send(const char* bytes, std::size_t length) override {
        if (!created_) return false;
        if (written_ != nullptr) written_->append(bytes, length);
        return true;
    }
    int Receive(char* buffer, std::size_t size) override {
        if (!created_) return -1;
        std::size_t count = std::min({size, serverBytes_.size() - offset_, pendingChunk_});
        std::memcpy(buffer, serverBytes_.data() + offset_, count);
        offset_ += count;
        pendingChunk_ = 0;
        return static_cast<int>(count);
    }
    bool IsReadable(bool& readable) override {
        if (!created_) return false;
        if (offset_ >= serverBytes_.size()) {
            readable = true;  // the end of the connection is waiting
            pendingChunk_ = 0;
            return true;
        }
        pendingChunk_ = chunks_.empty() ? serverBytes_.size() : chunks_[next_++ % chunks_.size()];
        readable = pendingChunk_ > 0;
        return true;
    }
    void Close() override { created_ = false; }
    // Every byte read: the server has nothing more to say.
    bool PeerClosed() const override { return offset_ >= serverBytes_.size(); }
    // Pretends to agree on TLS (or to fail with `reason`); what the client
    // writes afterwards counts as encrypted.
    bool StartTls(const std::string&, const std::string&, std::string& reason) override {
        if (!created_) return false;
        tlsStartedAt_ = written_ != nullptr ? written_->size() : 0;
        if (!tlsAgrees_) {
            reason = tlsFailure_;
            return false;
        }
        encrypted_ = true;
        return true;
    }
    bool IsEncrypted() const override { return encrypted_; }
    std::string TlsProtocol() const override { return encrypted_ ? "TLSv1.3" : ""; }

    void RefuseTls(std::string reason) {
        tlsAgrees_ = false;
        tlsFailure_ = std::move(reason);
    }
    // Where in the written text TLS began; npos when it never did.
    std::size_t TlsStartedAt() const { return tlsStartedAt_; }

  private:
    std::string serverBytes_;
    std::vector<std::size_t> chunks_;
    std::string* written_;
    std::size_t offset_ = 0;
    std::size_t next_ = 0;
    std::size_t pendingChunk_ = 0;
    bool created_ = false;
    bool tlsAgrees_ = true;
    bool encrypted_ = false;
    std::string tlsFailure_;
    std::size_t tlsStartedAt_ = std::string::npos;
};

}  // namespace vellox::testing
