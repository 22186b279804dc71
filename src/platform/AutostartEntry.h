#pragma once
// Launch at start-up: the desktop's autostart entry "vellox.desktop" in the
// user's autostart folder, whose Exec line starts the program installed in
// the work folder. A folder that cannot be written is left alone without a
// report, so the entry is simply not there.
#include <string>

namespace vellox {

class AutostartEntry {
  public:
    // `folder` is the autostart folder itself (tests give their own).
    explicit AutostartEntry(std::string folder);

    // $XDG_CONFIG_HOME/autostart when that variable holds an absolute path,
    // else $HOME/.config/autostart (the account's home folder without $HOME).
    static std::string DefaultFolder();

    // Writes the entry so that it starts `workFolder`/vellox; makes the
    // folder when it is missing. False when nothing could be written (also
    // for a work folder whose name cannot be put on one line).
    bool Set(const std::string& workFolder);
    // Removes the entry; true when it is gone afterwards.
    bool Remove();

    const std::string& Folder() const { return folder_; }
    std::string Path() const;

    // The Exec value that starts `program`, quoted and escaped as desktop
    // entries require.
    static std::string ExecValue(const std::string& program);

    // Called with the entry's path after every Set or Remove that changed
    // it, so that the start-up guard takes the program's own entry as
    // accepted rather than asking about it. One hook for the program.
    using ChangeHook = void (*)(const std::string& path);
    static void SetChangeHook(ChangeHook hook);

  private:
    std::string folder_;
};

}  // namespace vellox
