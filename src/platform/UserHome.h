#pragma once
// The home and configuration folders of the user the program runs as. When
// it runs as root with the environment of another user (sudo -E), HOME and
// XDG_CONFIG_HOME name that user's folders: root's own files (settings,
// the accepted state of the guard, its autostart entry) never go there, so
// root's account folder stands in for them.
#include <string>

namespace vellox {

// $HOME, unless root would take a folder another user controls; else the
// account's home folder; "/" without either.
std::string OwnHomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path root may use, else
// `home`/.config.
std::string OwnConfigFolder(const std::string& home);

}  // namespace vellox
