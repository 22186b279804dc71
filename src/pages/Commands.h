#pragma once
// Command, control and resource numbers of the main window, shared by the
// menus, the toolbar and the tray menu.

namespace vellox {

enum Command : int {
    kCmdAbout = 40003,
    kCmdViewLog = 40010,
    kCmdOptions = 40011,
    kCmdClear = 40017,
    kCmdHideRestore = 40020,
    kCmdMail = 40033,
    kCmdRefresh = 40040,
    kCmdResolve = 40045,
    kCmdRemove = 40046,
    kCmdConnectedPc = 40048,
    kCmdExit = 57665,
    kCmdHelpTopics = 57667,
};

inline constexpr int kStrAppTitle = 57344;
inline constexpr int kStrReady = 57345;
inline constexpr int kStrTabCaptions = 3;

inline constexpr int kIconMain = 102;
inline constexpr int kIconAlertFirst = 102;
inline constexpr int kIconAlertLast = 114;
inline constexpr int kTrayMenu = 130;
inline constexpr int kTrayMessage = 1034;  // user message 10
inline constexpr int kFolderTabId = 1006;

// Status-bar panes and pictures.
inline constexpr int kPanePackets = 61745;
inline constexpr int kPaneBuffers = 59143;
inline constexpr int kPaneClock = 59142;
inline constexpr int kBitmapPackets = 23001;
inline constexpr int kBitmapGreen = 23003;
inline constexpr int kBitmapYellow = 23004;
inline constexpr int kBitmapRed = 23005;

// Toolbar pictures of the two toggles.
inline constexpr int kFaceResolveOn = 1;
inline constexpr int kFaceConnectedOn = 2;
inline constexpr int kFaceResolveOff = 9;
inline constexpr int kFaceConnectedOff = 10;

}  // namespace vellox
