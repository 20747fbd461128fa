#pragma once
// A scratch folder for one fuzz process, in memory (/dev/shm) where there is one, so that
// each input can be written to a file for the engine's path-based entry points.

#include <filesystem>
#include <string>
#include <string_view>

namespace pixelsieve::fuzz {

class FuzzScratch {
  public:
    FuzzScratch();
    ~FuzzScratch();
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;

    // The scratch root; it holds nothing but base() while an input runs.
    const std::filesystem::path& root() const { return root_; }
    // root() / "base", emptied and made anew: the output base folder of one input.
    std::filesystem::path fresh_base();

  private:
    std::filesystem::path root_;
};

// Writes `size` bytes to a new file at `path`; aborts when it can't, since the run is then
// about the machine and not the input.
void write_input(const std::filesystem::path& path, const unsigned char* data, std::size_t size);

// The bytes of the file at `path`; "" when it can't be read.
std::string read_all(const std::filesystem::path& path);

// Aborts with `what` on standard error when `condition` is false: libFuzzer and the replay
// driver both report an abort as a finding.
void check(bool condition, std::string_view what);

} // namespace pixelsieve::fuzz
