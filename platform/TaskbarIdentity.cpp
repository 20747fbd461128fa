/*
 * Hands the program's identifier to the desktop, as UTF-16 on Windows and through Qt elsewhere.
 */
#include "platform/TaskbarIdentity.h"

#ifdef _WIN32
#include <shobjidl.h>
#include <windows.h>

#include <string>
#else
#include <QGuiApplication>
#include <QString>
#endif

namespace pixelsieve::platform {

void set_taskbar_identity(std::string_view app_id)
{
#ifdef _WIN32
    // This first call only measures. The length is passed because a string_view need not end in
    // NUL; the wstring supplies the terminator.
    const int size = MultiByteToWideChar(CP_UTF8, 0, app_id.data(), int(app_id.size()), nullptr, 0);
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, app_id.data(), int(app_id.size()), wide.data(), size);
    (void)SetCurrentProcessExplicitAppUserModelID(wide.c_str());
#else
    QGuiApplication::setDesktopFileName(QString::fromUtf8(app_id.data(), qsizetype(app_id.size())));
#endif
}

} // namespace pixelsieve::platform
