#include "engine/image/VipsRuntime.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <vips/vips.h>

namespace pixelsieve::engine {

namespace {

// Class names as `vips -l foreign` lists them; each covers its file, buffer and source forms.
// Not jp2kload: in 8.14 it writes past its tile buffers on some JPX images from PDF files
// (JpxDecoder reads JPEG 2000 instead). Not svgload: librsvg aborts the process on some SVG
// (a Rust panic), so SVG is drawn in the decoder helper (MetafileRasterizer).
constexpr std::array allowed_loaders = {
    "VipsForeignLoadPng",  "VipsForeignLoadJpeg", "VipsForeignLoadNsgif",
    "VipsForeignLoadTiff", "VipsForeignLoadWebp", "VipsForeignLoadHeif",
};

// Shared by work beside others, held alone otherwise (see the header).
std::shared_mutex vips_lock;
// Work holding vips_lock shared now, and the pool size set for it.
std::mutex sharing_lock;
int sharing = 0; // guarded by sharing_lock

// One more (or one less) sharer; the pool size follows under the same lock, so that the
// last to come in sets it.
void share(int change, int threads)
{
    std::lock_guard guard(sharing_lock);
    sharing += change;
    if (change > 0)
        // Always a number: 0 would keep whatever was set last (1 from an overlap), and vips'
        // own default is the machine's processors, not the run's budget.
        vips_concurrency_set(sharing > 1 ? 1 : std::max(threads, 1));
}

std::mutex warnings_lock;
std::string warnings; // guarded by warnings_lock: vips' worker threads log too

void collect_warning(const gchar*, GLogLevelFlags, const gchar* message, gpointer)
{
    // Some causes (a truncated file, a bad profile) come only as warnings; keep them for the
    // failure text rather than letting them reach stderr.
    std::lock_guard guard(warnings_lock);
    if (warnings.size() > 4000) // one bad file can warn per row
        return;
    if (!warnings.empty())
        warnings += "; ";
    warnings += message ? message : "";
}

std::optional<std::string> start_once()
{
    if (VIPS_INIT("pixelsieve") != 0) {
        std::string reason = vips_error_buffer();
        vips_error_clear();
        return reason.empty() ? std::string("libvips could not be started") : reason;
    }
    g_log_set_handler(
        "VIPS",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        collect_warning, nullptr);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : allowed_loaders)
        vips_operation_block_set(loader, FALSE);
    // Loads from memory are cached by buffer address: a new file at a reused address would
    // come back as the old picture.
    vips_cache_set_max(0);
    return std::nullopt;
}

std::string tidy(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

std::optional<std::string> start_vips()
{
    static const std::optional<std::string> outcome = start_once();
    return outcome;
}

bool is_allowed_loader(std::string_view loader)
{
    for (std::string_view allowed : allowed_loaders)
        if (loader.substr(0, allowed.size()) == allowed)
            return true;
    return false;
}

std::optional<std::string>
run_vips_work(const std::function<std::optional<std::string>(bool alone)>& attempt, int threads)
{
    {
        std::shared_lock lock(vips_lock);
        share(1, threads);
        std::optional<std::string> failed;
        try {
            failed = attempt(false);
        } catch (...) {
            share(-1, threads);
            throw;
        }
        share(-1, threads);
        if (!failed)
            return std::nullopt;
    }
    std::optional<std::string> outcome;
    run_vips_alone([&] { outcome = attempt(true); }, threads);
    return outcome;
}

void run_vips_alone(const std::function<void()>& work, int threads)
{
    std::unique_lock lock(vips_lock);
    vips_concurrency_set(std::max(threads, 1));
    take_vips_errors(); // whatever an earlier vips user left behind is not ours
    work();
}

std::string take_vips_errors()
{
    std::string text = tidy(vips_error_buffer());
    vips_error_clear();
    std::lock_guard guard(warnings_lock);
    const std::string logged = tidy(std::exchange(warnings, {}));
    if (!logged.empty())
        text += (text.empty() ? "" : "; ") + logged;
    return text;
}

} // namespace pixelsieve::engine
