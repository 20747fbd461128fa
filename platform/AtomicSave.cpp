#include "platform/AtomicSave.h"

#include <random>

#include <QSaveFile>
#include <QString>

#include "platform/Utf8Path.h"

namespace pixelsieve::platform {

std::optional<SaveFailure> save_atomically(const std::filesystem::path& path,
                                           std::string_view bytes, LineEnds line_ends)
{
    // QSaveFile writes a temporary file beside `path`, syncs it to disk and renames it over
    // `path` on commit; one that is not committed is removed with it.
    QSaveFile file(QString::fromStdString(to_utf8(path)));
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    if (line_ends == LineEnds::native)
        mode |= QIODevice::Text;
    if (!file.open(mode))
        return SaveFailure{SaveStep::create, file.errorString().toStdString()};
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        SaveFailure failure{SaveStep::write, file.errorString().toStdString()};
        file.cancelWriting();
        return failure;
    }
    if (!file.commit()) {
        // A write error here is the last buffered bytes or the sync failing, not the rename.
        const SaveStep step =
            file.error() == QFileDevice::WriteError ? SaveStep::write : SaveStep::replace;
        return SaveFailure{step, file.errorString().toStdString()};
    }
    return std::nullopt;
}

std::filesystem::path unused_temporary_name(const std::filesystem::path& folder,
                                            std::string_view extension, std::error_code& error)
{
    // One engine per thread: conversions and drawings run on several threads at once.
    thread_local std::mt19937_64 random{std::random_device{}()};
    error.clear();
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        const std::filesystem::path path =
            folder / from_utf8(".pixelsieve-" + std::to_string(random() % 1'000'000'000'000ull) +
                               std::string(extension));
        const std::filesystem::file_type type = std::filesystem::symlink_status(path, error).type();
        if (type == std::filesystem::file_type::not_found) {
            error.clear();
            return path;
        }
        // A folder that can no longer be searched (its rights taken away, a link loop put in
        // its place) gives every name an error rather than "not found".
        if (error)
            return {};
    }
    return {};
}

} // namespace pixelsieve::platform
