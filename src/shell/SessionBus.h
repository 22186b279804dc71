#pragma once
// The session bus, found or refused before anything touches D-Bus. Without
// an address libdbus and GDBus would auto-launch a bus daemon of their own
// (dbus-launch), which outlives the program; the program never lets them.
namespace vellox {

// Call first in main, before the application object: with no
// DBUS_SESSION_BUS_ADDRESS it names $XDG_RUNTIME_DIR/bus when that socket
// exists, else sets the address to "disabled:", which no library launches
// anything for. True when a session bus address is set afterwards.
bool PrepareSessionBus();

// Whether DBUS_SESSION_BUS_ADDRESS names a bus (set, and not "disabled:").
bool SessionBusPresent();

// The log window's line when there is none.
inline constexpr char kNoSessionBusLine[] =
    "No session bus: desktop notifications and the keyring are unavailable.";

}  // namespace vellox
