#pragma once
// The Registry page's four row pictures, 16 by 16, in image-list order:
// empty, registry cubes, string value "ab", text file.
#include <QIcon>

namespace vellox {

inline constexpr int kRegistryImageCount = 4;

// Picture `index` (0 to 3); a null icon for any other index.
QIcon RegistryImage(int index);

}  // namespace vellox
