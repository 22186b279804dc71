/*
 * Turns the byte stream of a capture process into calls on the window's outputs.
 * CarryMonitorChannel blocks in recv, feeds the bytes to a decoder and passes each decoded message
 * to Show, so one read may yield no message or several. Show forwards texts and attacks, stores
 * the counters, or notes a stop in the ChannelEnd that the loop returns. A Stopped message does
 * not end the loop; a closed or failed socket or a damaged stream does.
 */
#include "shell/MonitorChannelReader.h"

#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "engine/ReportTarget.h"
#include "report/MonitorMessages.h"
#include "report/ReportSink.h"

namespace vellox {

namespace {

void Show(const MonitorMessage& message, const ChannelOutputs& outputs, ChannelEnd& end) {
    switch (message.kind) {
        case MonitorMessageKind::Lines:
            outputs.window.AddLines(message.lines.data(), message.lines.size());
            break;
        case MonitorMessageKind::Attack:
            outputs.display.OnAttack(message.event);
            break;
        case MonitorMessageKind::HeldBack:
            outputs.display.OnHeldBack(message.summary);
            break;
        case MonitorMessageKind::Counters:
            // Each message's count replaces the last one instead of adding to it: with
            // packetsBefore 500, messages of 20 and then 50 show 520 and 550.
            outputs.packets = outputs.packetsBefore + message.packets;
            outputs.buffersFree = message.buffersFree;
            if (message.dropsKnown) {
                outputs.dropped = outputs.droppedBefore + message.droppedKernel +
                                  message.droppedInterface;
                if (message.reportsLostKnown) {
                    outputs.reportsLost = outputs.reportsLostBefore + message.reportsLost;
                }
            }
            break;
        case MonitorMessageKind::Error:
            outputs.window.ShowError(message.lines[0], message.lines[1]);
            break;
        case MonitorMessageKind::Stopped:
            end.stopped = true;
            end.code = message.code;
            break;
        default:
            break;  // the window's own kinds mean nothing coming back
    }
}

}  // namespace

ChannelEnd CarryMonitorChannel(int fd, const ChannelOutputs& outputs) {
    MonitorMessageDecoder decoder;
    ChannelEnd end;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the peer's close, a negative value a failed read. Both return `end` as it
        // stands, so `stopped` tells an announced stop from a channel that merely broke off.
        if (n <= 0) return end;
        decoder.Feed(buffer, static_cast<std::size_t>(n));
        MonitorMessage message;
        std::string error;
        MonitorMessageDecoder::Result result;
        // Drained before the next recv, which could block while a complete message still waits in
        // the decoder.
        while ((result = decoder.Next(message, error)) == MonitorMessageDecoder::Result::Message) {
            Show(message, outputs, end);
        }
        if (result == MonitorMessageDecoder::Result::Damaged) {
            outputs.window.AddLine("The capture program sent " + error +
                                   ": network monitoring is off.");
            end.damaged = true;
            return end;
        }
    }
}

}  // namespace vellox
