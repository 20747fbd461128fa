#pragma once
// A picture that a package's manifest lists.

#include <string>
#include <vector>

namespace pixelsieve::engine {

struct PackagePicture {
    std::string reference;               // as the manifest writes it, for messages
    std::vector<std::string> components; // its part name, from the package root
    bool encrypted = false;              // the package says its data is encrypted
};

} // namespace pixelsieve::engine
