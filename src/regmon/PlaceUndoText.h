#pragma once
// The text an entry of a start-up place keeps for its undo, made by the
// reading and read back by the undo: one letter and fields separated by NUL
// bytes (the last field takes the rest):
//   D path content    a desktop entry file as it was read
//   d path checksum   one too big to keep; it can be removed, not put back
//   K path target     a symbolic link
//   N path k line     the k-th line of a file that reads `line`
//   T path line       a line read through a link to a file outside the place
//   S path line       a line of a file a start file sources, read through a link
//   H path k line     the k-th line of a file in the home a start file sources
//   W path key line   a value line of a Wine registry file in the section `key`
// A file's identity as read, "@<identity>" and a NUL byte, may follow the
// letter: an undo then acts only on that very file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/BeneathPath.h"

namespace vellox {

struct Undo {
    char tag = 0;
    std::string path;
    std::string second;
    std::string third;
    bool identified = false;
    FileIdentity identity;
};

std::string MakeUndo(char tag, const std::string& path, const std::string& second,
                     const std::string* third = nullptr, const FileIdentity* identity = nullptr);
std::optional<Undo> ParseUndo(const std::string& text);

// The checksum a 'd' or 'N' text records of a file's content.
inline constexpr std::uint64_t kChecksumStart = 1469598103934665603ULL;
std::uint64_t AddToChecksum(std::uint64_t hash, std::string_view data);
std::string ChecksumText(std::uint64_t hash);
std::string Checksum(std::string_view data);

// A place without its leading '?' and its "/*suffix": the folder or file.
std::string PlaceRoot(std::string place);

}  // namespace vellox
