/*
 * Gives a fuzz process a folder of its own and the file and check helpers its targets share. The
 * constructor makes the root once, and fresh_base() then empties one subfolder for each input, so
 * that no input sees what an earlier one left. Trouble with the folder or the input file goes
 * through check() and aborts just as a failed expectation does.
 */
#include "fuzz/FuzzScratch.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "platform/ProcessSetUp.h"

namespace pixelsieve::fuzz {

namespace fs = std::filesystem;

FuzzScratch::FuzzScratch()
{
    std::error_code error;
    const fs::path shm = "/dev/shm";
    const fs::path parent = fs::is_directory(shm, error) ? shm : fs::temp_directory_path();
    // A new folder of a random name, as mkdtemp makes it, on any platform.
    std::random_device random;
    // create_directory returns false for a name already taken, so a folder is adopted only if this
    // call made it; otherwise another number is tried, up to 100 times.
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
        const fs::path candidate = parent / ("pixelsieve-fuzz-" + std::to_string(random()));
        if (fs::create_directory(candidate, error))
            root_ = candidate;
    }
    check(!root_.empty(), "can't make the scratch folder");
}

// An abort in check() skips this destructor, so the folder and the failing input's files stay on
// disk.
FuzzScratch::~FuzzScratch()
{
    std::error_code error;
    fs::remove_all(root_, error);
}

fs::path FuzzScratch::fresh_base()
{
    const fs::path base = root_ / "base";
    std::error_code error;
    // On the first input there is no base yet; remove_all doesn't count a missing path as an
    // error.
    fs::remove_all(base, error);
    check(!error, "can't empty the scratch folder");
    fs::create_directory(base, error);
    check(!error, "can't make the base folder");
    return base;
}

void write_input(const fs::path& path, const unsigned char* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // tested next.
    out.close();
    check(static_cast<bool>(out), "can't write the input file");
}

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void check(bool condition, std::string_view what)
{
    if (condition)
        return;
    // A string_view need not end in a null character, hence the explicit length.
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

} // namespace pixelsieve::fuzz

// libFuzzer calls this once on the main thread before the first input; the replay driver too.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pixelsieve::platform::set_up_process();
    return 0;
}
