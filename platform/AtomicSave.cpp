#include "platform/AtomicSave.h"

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

} // namespace pixelsieve::platform
