/*
 * Splits text at line ends into write() calls and carries on after short or interrupted writes.
 */
#include "platform/WholeLines.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

namespace vellox {

int WriteWholeLines(int fd, std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        std::size_t piece = text.size() - written;
        if (piece > PIPE_BUF) {
            // Looks back from the last byte that still fits, so the piece is as many whole lines
            // as PIPE_BUF allows.
            const std::size_t lineEnd = text.rfind('\n', written + PIPE_BUF - 1);
            if (lineEnd != std::string_view::npos && lineEnd >= written) {
                piece = lineEnd + 1 - written;
            } else {
                // The line alone exceeds PIPE_BUF, so it goes out by itself.
                const std::size_t end = text.find('\n', written);
                piece = (end == std::string_view::npos ? text.size() : end + 1) - written;
            }
        }
        const ssize_t n = write(fd, text.data() + written, piece);
        if (n < 0 && errno == EINTR) continue;
        // A write of nothing would loop forever, so it counts as a full device.
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int WriteWholeLines(std::FILE* stream, std::string_view text) {
    std::fflush(stream);
    return WriteWholeLines(fileno(stream), text);
}

}  // namespace vellox
