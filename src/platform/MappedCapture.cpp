#include "platform/MappedCapture.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace vellox {
namespace {

// The one mapping the bus-error handler stands in for.
std::atomic<std::uintptr_t> guardedBegin{0};
std::atomic<std::uintptr_t> guardedEnd{0};
std::atomic<bool> cutShort{false};
// The lowest page that faulted: the file ends before it.
std::atomic<std::uintptr_t> cutFrom{UINTPTR_MAX};
std::atomic<bool> mapped{false};
struct sigaction previousAction;
std::once_flag handlerInstalled;

void OnBusError(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t begin = guardedBegin.load();
    const std::uintptr_t end = guardedEnd.load();
    if (at >= begin && at < end) {
        // Zeros from the faulting page on: the read goes on, and the reader
        // learns from CutShort() that the file ends before them. The fault
        // may come from the read-ahead thread, ahead of the reader.
        const auto page = at & ~static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
        void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            std::uintptr_t lowest = cutFrom.load();
            while (page < lowest && !cutFrom.compare_exchange_weak(lowest, page)) {
            }
            cutShort.store(true);
            return;
        }
    }
    // Not ours: the fault happens again under the handling it had before.
    sigaction(SIGBUS, &previousAction, nullptr);
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
}

const std::uint8_t* MapWhole(int fd, std::size_t size) {
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return nullptr;
    madvise(data, size, MADV_SEQUENTIAL);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    guardedBegin.store(begin);
    guardedEnd.store(begin + size);
    return static_cast<const std::uint8_t*>(data);
}

std::size_t RegularFileSize(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return 0;
    return static_cast<std::size_t>(status.st_size);
}

}  // namespace

std::unique_ptr<MappedCapture> MappedCapture::Map(int fd) {
    const std::size_t size = RegularFileSize(fd);
    if (size == 0 || mapped.exchange(true)) return nullptr;
    std::call_once(handlerInstalled, InstallHandler);
    cutShort.store(false);
    cutFrom.store(UINTPTR_MAX);
    const std::uint8_t* data = MapWhole(fd, size);
    if (data == nullptr) {
        mapped.store(false);
        return nullptr;
    }
    return std::unique_ptr<MappedCapture>(new MappedCapture(fd, data, size, &cutShort));
}

MappedCapture::~MappedCapture() {
    readAhead_.reset();  // it works on the mapping
    guardedBegin.store(0);
    guardedEnd.store(0);
    munmap(const_cast<std::uint8_t*>(data_), size_);
    mapped.store(false);
}

bool MappedCapture::Grow() {
    const std::size_t size = RegularFileSize(fd_);
    if (size <= size_ || CutShort()) return false;
    readAhead_.reset();
    readAheadTried_ = false;
    guardedBegin.store(0);
    guardedEnd.store(0);
    munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = MapWhole(fd_, size);
    if (data_ == nullptr) {
        // Read as cut short from here: nothing more can be read.
        cutShort.store(true);
        size_ = 0;
        return false;
    }
    size_ = size;
    released_ = 0;
    return true;
}

std::size_t MappedCapture::CutOffset() const {
    if (!CutShort()) return size_;
    // Made again only after another fault: the reader asks at every record.
    const std::uintptr_t page = cutFrom.load();
    if (page == cutPage_) return cutOffset_;
    cutPage_ = page;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data_);
    cutOffset_ = page >= begin && page - begin < size_ ? page - begin : size_;
    // Within the last page the kernel gives zeros past the end, without a fault.
    const std::size_t now = RegularFileSize(fd_);
    if (now < cutOffset_) cutOffset_ = now;
    return cutOffset_;
}

void MappedCapture::ReleaseHere(std::size_t offset) {
    if (!readAheadTried_) {
        readAheadTried_ = true;
        if (size_ > MappedReadAhead::kPiece) {
            readAhead_ = MappedReadAhead::Start(data_, size_, offset, cutShort_);
            if (readAhead_) return;
        }
    }
    // In steps of 16 MB: one call for thousands of frames.
    constexpr std::size_t kStep = 16 << 20;
    if (offset > size_ || offset - released_ < kStep) return;
    const std::size_t end = offset & ~(kStep - 1);
    madvise(const_cast<std::uint8_t*>(data_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

}  // namespace vellox
