#include "platform/CaptureSource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/PacketDriver.h"

namespace vellox {

namespace {

constexpr std::size_t kReadBufferBytes = 1 << 20;
constexpr int kWaitStepMs = 100;

// A stream's reads: each waits in steps for the writer and gives up once
// the cancel flag is set, or while the header is read, once the opener's
// `keepWaiting` says no (a writer may stall inside the header).
struct StreamCookie {
    int fd;
    CaptureSource::CancelFlag cancel;
    const std::function<bool()>* keepWaiting = nullptr;
    bool gaveUp = false;
};

ssize_t ReadStream(void* cookie, char* buffer, size_t size) {
    auto* stream = static_cast<StreamCookie*>(cookie);
    for (;;) {
        if (stream->cancel && *stream->cancel) {
            errno = EINTR;
            return -1;
        }
        struct pollfd ready = {stream->fd, POLLIN, 0};
        const int n = poll(&ready, 1, kWaitStepMs);
        if (n < 0 && errno != EINTR) return -1;
        if (n <= 0) {
            if (stream->keepWaiting && *stream->keepWaiting && !(*stream->keepWaiting)()) {
                stream->gaveUp = true;
                errno = EINTR;
                return -1;
            }
            continue;
        }
        const ssize_t got = read(stream->fd, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

int CloseStream(void* cookie) {
    auto* stream = static_cast<StreamCookie*>(cookie);
    const int result = close(stream->fd);
    delete stream;
    return result;
}

std::uint32_t OpenError(int error) {
    if (error == ENOENT || error == ENOTDIR) return kDriverErrorFileNotFound;
    if (error == EACCES || error == EPERM) return kDriverErrorAccessDenied;
    return kDriverErrorGenFailure;
}

}  // namespace

CaptureSource::~CaptureSource() {
    if (handle_ != nullptr) pcap_close(handle_);  // closes the file as well
}

std::unique_ptr<CaptureSource> CaptureSource::Open(const std::string& path,
                                                   const std::function<bool()>& keepWaiting,
                                                   std::string& reason, std::uint32_t& error,
                                                   CancelFlag cancel) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    // Without O_NONBLOCK, opening a FIFO would block until a writer comes,
    // deaf to stop requests.
    int fd =
        standardInput ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        reason = name + ": " + std::strerror(code);
        error = OpenError(code);
        return nullptr;
    }
    struct stat status {};
    const bool stream = fstat(fd, &status) == 0 && !S_ISREG(status.st_mode) &&
                        !S_ISDIR(status.st_mode) && !S_ISBLK(status.st_mode);
    if (stream) {
        // Wait for the writer's first bytes (or its end) so that the header
        // is read without blocking a stop request out.
        for (;;) {
            struct pollfd ready = {fd, POLLIN, 0};
            const int n = poll(&ready, 1, kWaitStepMs);
            if (n > 0) break;
            if (n < 0 && errno != EINTR) break;
            if (keepWaiting && !keepWaiting()) {
                close(fd);
                reason = name + ": stopped while waiting for the capture";
                error = kDriverErrorOperationAborted;
                return nullptr;
            }
        }
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = nullptr;
    StreamCookie* cookie = nullptr;
    if (stream) {
        cookie = new StreamCookie{fd, cancel, &keepWaiting};
        file = fopencookie(cookie, "rb",
                           cookie_io_functions_t{ReadStream, nullptr, nullptr, CloseStream});
        if (file == nullptr) {
            delete cookie;
            cookie = nullptr;
        }
    } else {
        file = fdopen(fd, "rb");
        // Large reads: a file is played as fast as the disk gives it.
        if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, kReadBufferBytes);
    }
    if (file == nullptr) {
        const int code = errno;
        close(fd);
        reason = name + ": " + std::strerror(code);
        error = kDriverErrorGenFailure;
        return nullptr;
    }
    char errors[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_fopen_offline(file, errors);  // owns the file from here on
    if (handle == nullptr) {
        const bool gaveUp = cookie != nullptr && cookie->gaveUp;
        std::fclose(file);
        if (gaveUp) {
            reason = name + ": stopped while reading the capture's header";
            error = kDriverErrorOperationAborted;
        } else {
            reason = name + ": not a capture file (" + errors + ")";
            error = kDriverErrorInvalidData;
        }
        return nullptr;
    }
    if (cookie != nullptr) cookie->keepWaiting = nullptr;  // only the open may ask it
    return std::unique_ptr<CaptureSource>(new CaptureSource(handle, stream, std::move(cancel)));
}

}  // namespace vellox
