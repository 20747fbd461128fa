/*
 * Gives a test its own folder under the system's temporary directory and removes it on
 * destruction, and locates the test corpus from the path built in as PIXELSIEVE_CORPUS_DIR. Names
 * come in as UTF-8 and pass through the platform helpers on their way to paths.
 */
#include "tests/support/TempDir.h"

#include <atomic>
#include <random>
#include <string>
#include <system_error>

#include <unistd.h>

#include "platform/TreeRemoval.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::test {

TempDir::TempDir()
{
    // The counter separates folders within a process, the process id those of parallel runs, and
    // the random number those left by an earlier process with the same id.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        const std::string name = "pixelsieve-test-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(random());
        std::error_code error;
        // create_directory() returns false for a folder that already exists, so only one made by
        // this call is taken over.
        if (std::filesystem::create_directory(base / name, error)) {
            path_ = base / name;
            return;
        }
    }
}

TempDir::~TempDir()
{
    std::error_code error;
    // Tests may leave read-only folders behind; give the owner rights back before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // permissions() follows links, so without the symlink test a link could change a folder
        // outside the tree. The rights are added before the iterator advances, which is when it
        // enters the folder.
        if (it->is_directory(error) && !it->is_symlink(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    }
    // The iterator does not visit path_ itself, and its entries cannot be removed without write
    // access to it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    platform::remove_tree(path_, error); // bounded, and at any path length
}

std::filesystem::path TempDir::operator/(std::string_view utf8) const
{
    return path_ / platform::from_utf8(utf8);
}

std::filesystem::path corpus_path(std::string_view utf8_relative)
{
    const std::filesystem::path root(PIXELSIEVE_CORPUS_DIR);
    // Joining an empty path would leave a trailing separator on the root.
    return utf8_relative.empty() ? root : root / platform::from_utf8(utf8_relative);
}

::testing::AssertionResult corpus_available(std::string_view utf8_relative)
{
    const std::filesystem::path folder = corpus_path(utf8_relative);
    std::error_code error;
    // is_empty() also returns false when it fails, so the error has to be tested after it.
    if (std::filesystem::is_directory(folder, error) && !std::filesystem::is_empty(folder, error) &&
        !error)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the corpus folder " << platform::to_utf8(folder)
           << " is missing or empty; point the build at the corpus with cmake -B <build folder> "
              "-DPIXELSIEVE_CORPUS_DIR=<corpus folder> (tests/CMakeLists.txt)";
}

} // namespace pixelsieve::test
