#pragma once
// A fresh folder for one test, removed with everything in it at the end.

#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

namespace pixelsieve::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / UTF-8 relative name.
    std::filesystem::path operator/(std::string_view utf8) const;

  private:
    std::filesystem::path path_;
};

// The corpus folder beside the project (shared/corpus), or a sub-path of it.
std::filesystem::path corpus_path(std::string_view utf8_relative = {});

// Success when corpus_path(utf8_relative) is a folder with something in it; otherwise a
// failure naming that folder and the CMake cache variable that points the build at it.
::testing::AssertionResult corpus_available(std::string_view utf8_relative = {});

} // namespace pixelsieve::test
