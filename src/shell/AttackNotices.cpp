/*
 * Builds the texts for one attack from the wording that the report helpers give for its type,
 * address, name and ports. AttackDetails and AttackTip share the small helpers above them, and
 * LaterAttacksText passes the latest attack through KeepTogether. Nothing is stored, so each call
 * depends on its arguments alone.
 */
#include "shell/AttackNotices.h"

#include "report/ReportText.h"

namespace vellox {

namespace {

constexpr QChar kWordJoiner(0x2060);

QString TypeText(const AttackEvent& event) {
    return QString::fromUtf8(AttackTypeText(event.type, event.direction));
}

QString AddressText(const AttackEvent& event) {
    return QString::fromStdString(HackerAddressText(event));
}

// The name as the log window shows it; empty when none is known (or the
// attack did not involve the station, whose host text is not a name).
QString NameText(const AttackEvent& event) {
    if (!TowardsStation(event)) return QString();
    const std::string_view name = HostText(event);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// "ports 1999->139", or a scan's own detail ("5 ports 21-80 (...) on ..."),
// which names its ports itself.
QString PortsText(const AttackEvent& event) {
    // Takes the fifth window line without its first seven characters; substr throws if that line
    // is shorter than seven.
    const QString ports = QString::fromStdString(AttackWindowLines(event)[4].substr(7));
    return event.scanDetail.empty() ? QStringLiteral("ports ") + ports : ports;
}

}  // namespace

QString AttackDetails(const AttackEvent& event) {
    const QString name = NameText(event);
    QString who = AddressText(event);
    if (!name.isEmpty()) who += QStringLiteral(" (%1)").arg(name);
    return QStringLiteral("%1 from %2, %3").arg(TypeText(event), who, PortsText(event));
}

QString AttackTip(const AttackEvent& event, int limit) {
    const QString address = AddressText(event);
    const QString tail = QStringLiteral(": ") + TypeText(event);
    QString name = NameText(event);
    if (!name.isEmpty()) {
        const qsizetype room =
            limit - (QStringLiteral("Attack from  ()").size() + address.size() + tail.size());
        if (name.size() > room) name = room >= 4 ? name.left(room - 3) + QStringLiteral("...") : "";
    }
    const QString who = name.isEmpty() ? address : QStringLiteral("%1 (%2)").arg(name, address);
    return (QStringLiteral("Attack from ") + who + tail).left(limit);
}

QString KeepTogether(const QString& text) {
    QString kept;
    kept.reserve(text.size() + 8);
    for (const QChar c : text) {
        kept += c;
        // The hyphen in "1999->139" would otherwise allow a line break before the ">".
        if (c == u'-') kept += kWordJoiner;
    }
    return kept;
}

QString WithoutJoiners(const QString& text) {
    QString plain = text;
    plain.remove(kWordJoiner);
    return plain;
}

QString LaterAttacksText(int count, const QString& latest) {
    // The latest attack is filled in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("%1 more %2 came while this message was open. The latest:\n%3")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("attack") : QStringLiteral("attacks"))
        .arg(KeepTogether(latest));
}

}  // namespace vellox
