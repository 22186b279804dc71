/*
 * Turns a detected attack into an event and passes it to one of two outlets: the target's pipeline
 * if it has one, otherwise a process-wide delivery function that runs inside the call. ShowAttack
 * checks the protocol and builds the event, and ShowAttackEvent picks the outlet. TickReports is
 * the path for times without frames: it expires scans first and then ticks the pipeline.
 */
#include "engine/AttackReport.h"

#include <atomic>

#include "engine/EngineServices.h"
#include "engine/FrameDispatch.h"
#include "engine/ScanTracker.h"

namespace vellox {
namespace {

// Stored with release and loaded with acquire, so what the installing thread wrote before the
// store is visible to a thread that then calls the function. Null means that none is installed.
std::atomic<ImmediateDelivery> immediateDelivery{nullptr};

}  // namespace

void SetImmediateDelivery(ImmediateDelivery delivery) {
    immediateDelivery.store(delivery, std::memory_order_release);
}

ImmediateDelivery CurrentImmediateDelivery() {
    return immediateDelivery.load(std::memory_order_acquire);
}

AttackEvent MakeAttackEvent(AttackType type, const TransportRecord& record, ProtocolCode protocol,
                            bool infected) {
    AttackEvent event;
    event.type = type;
    event.direction = record.direction;
    event.protocol = protocol;
    event.infected = infected;
    // A frame time of 0 counts as missing. The fallback clock has whole seconds, so 1700000000
    // becomes 1700000000000000.
    event.frameTimeMicros = record.frameTimeMicros != 0
                                ? record.frameTimeMicros
                                : static_cast<std::int64_t>(EngineWallTime()) * 1000000;
    event.frameNumber = FramesDispatched.load(std::memory_order_relaxed);
    event.sourceAddress = record.sourceAddress;
    event.destinationAddress = record.destinationAddress;
    event.sourcePort = record.sourcePort;
    event.destinationPort = record.destinationPort;
    return event;
}

int ShowAttack(AttackType type, const TransportRecord& record, ProtocolCode protocol, bool infected,
               ReportTarget& target) {
    if (protocol != ProtoTcp && protocol != ProtoUdp) {
        target.AddLine("Unknown protocol in ShowAttack(...)");
        return -1;
    }
    return ShowAttackEvent(MakeAttackEvent(type, record, protocol, infected), target);
}

int ShowAttackEvent(AttackEvent event, ReportTarget& target) {
    // The pipeline comes first even when a delivery function is installed, so an event never goes
    // to both.
    if (AttackReceiver* pipeline = target.Pipeline()) {
        pipeline->Submit(event);
        return 0;
    }
    if (ImmediateDelivery deliver = CurrentImmediateDelivery()) {
        deliver(event, target);
        return 0;
    }
    // A program that sets up neither would lose its reports without a word.
    target.AddLine("No report output in ShowAttack(...)");
    return -1;
}

void TickReports(ReportTarget& target) {
    // A quiet line still ends scans and counts unanswered requests.
    EngineScans().Expire(static_cast<std::int64_t>(EngineWallTime()) * 1000, EngineScanSettings(),
                        target);
    // Tick takes microseconds where Expire above is given milliseconds, hence the different
    // factors.
    if (AttackReceiver* pipeline = target.Pipeline()) {
        pipeline->Tick(static_cast<std::int64_t>(EngineWallTime()) * 1000000);
    }
}

}  // namespace vellox
