// wmf_compare IN.wmf OUT.png [--emf OUT.emf] [--libwmf OUT.png]
// Draws a WMF picture as the EMF path does after wmf_to_emf(); with --libwmf also as today's
// libwmf path does, for side-by-side pictures.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "decoder/WmfToEmf.h"
#include "engine/image/MetafileRasterizer.h"
#include "engine/image/VipsRuntime.h"

namespace {

using namespace pixelsieve::engine;
using pixelsieve::decoder::wmf_to_emf;
using pixelsieve::decoder::WmfToEmfResult;

// An empty optional means the file could not be opened; an empty file gives an empty string
// instead, so the caller can tell the two apart. Binary mode keeps Windows from translating line
// ends inside the picture data.
std::optional<std::string> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open also ends up here as false, because writing to a stream that did not open sets
    // its fail state.
    return bool(out);
}

// Rasterises `bytes` and saves the picture as PNG; prints the reason when there is none.
bool draw_alone(const std::string& bytes, const std::filesystem::path& png, const char* path_name)
{
    DecodeResult drawn = rasterize_metafile(bytes);
    if (!drawn.image) {
        std::fprintf(stderr, "%s: %s\n", path_name,
                     drawn.reason.empty() ? "not a metafile" : drawn.reason.c_str());
        return false;
    }
    // The nullptr ends the variable list of save options that vips functions take.
    if (vips_pngsave(drawn.image.get(), png.string().c_str(), nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", path_name, take_vips_errors().c_str());
        return false;
    }
    std::printf("%s: %d x %d\n", path_name, vips_image_get_width(drawn.image.get()),
                vips_image_get_height(drawn.image.get()));
    return true;
}

bool draw(const std::string& bytes, const std::filesystem::path& png, const char* path_name)
{
    // The lambda hands its result back through this local, so it has to finish before
    // run_vips_alone() returns. If it does not run, the picture counts as not drawn.
    bool drawn = false;
    run_vips_alone([&] { drawn = draw_alone(bytes, png, path_name); });
    return drawn;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: wmf_compare IN.wmf OUT.png [--emf OUT.emf] "
                             "[--libwmf OUT.png]\n");
        return 2;
    }
    std::filesystem::path emf_path, libwmf_path;
    // Options are read in pairs, and a last option without a value is dropped: with argc 6, i = 3
    // takes argv[3] and argv[4], then i = 5 fails 6 < 6. An unknown option is skipped together
    // with its value.
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--emf")
            emf_path = argv[i + 1];
        else if (option == "--libwmf")
            libwmf_path = argv[i + 1];
    }
    if (auto failed = start_vips()) {
        std::fprintf(stderr, "vips: %s\n", failed->c_str());
        return 1;
    }
    const auto wmf = read_file(argv[1]);
    if (!wmf) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // From here on a failure is only noted, so the libwmf picture is still drawn when the
    // translation gives nothing.
    int status = 0;
    // The clock covers the translation alone, without file reading or drawing.
    const auto start = std::chrono::steady_clock::now();
    const WmfToEmfResult translated = wmf_to_emf(*wmf);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("translated in %.3f ms: %zu WMF bytes, %zu EMF bytes\n", took.count(), wmf->size(),
                translated.emf.size());
    if (translated.emf.empty()) {
        std::fprintf(stderr, "wmf_to_emf: %s\n", translated.reason.c_str());
        status = 1;
    } else {
        if (!emf_path.empty() && !write_file(emf_path, translated.emf))
            status = 1;
        if (!draw(translated.emf, argv[2], "wmf_to_emf"))
            status = 1;
    }
    // This takes the untranslated WMF bytes through the same draw().
    if (!libwmf_path.empty() && !draw(*wmf, libwmf_path, "libwmf"))
        status = 1;
    return status;
}
