#pragma once
// What the warning, the alert, the desktop notification and the tray tip say
// of one attack: its type and who came (the address, with the name when it
// is known). A line never breaks inside an address, a name or a port pair.
#include <QString>

#include "engine/AttackEvent.h"

namespace vellox {

// "TCP port scanning from 10.0.0.7 (scanner.example), ports 1999->139"; a
// scan record's detail stands for the ports: "..., 5 ports 21-80 (...) on ...".
QString AttackDetails(const AttackEvent& event);

// "Attack from scanner.example (10.0.0.7): TCP port scanning", at most
// `limit` characters: a long name is shortened first, so that the address
// and the type stay whole.
QString AttackTip(const AttackEvent& event, int limit);

// The text with word joiners after the characters a line may break at
// inside a word (hyphens), so that "1999->139" or "a-b.example" stays on one
// line. Blanks still break.
QString KeepTogether(const QString& text);
// The same text without the joiners (what a reader copies or compares).
QString WithoutJoiners(const QString& text);

// "3 more attacks came while this message was open. The latest:" and the
// latest attack on its own line.
QString LaterAttacksText(int count, const QString& latest);

}  // namespace vellox
