// The identity the desktop groups the program's windows under, read back from the system.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <shobjidl.h>
#include <windows.h>

#include "platform/Utf8Path.h"
#else
#include <QGuiApplication>
#endif

#include "platform/TaskbarIdentity.h"

namespace pixelsieve::platform {
namespace {

// What the taskbar (Windows) or the desktop file name (Linux) now holds; nothing when the
// system can't tell (Wine 8 answers E_NOTIMPL).
std::optional<std::string> current_identity()
{
#ifdef _WIN32
    PWSTR id = nullptr;
    if (GetCurrentProcessExplicitAppUserModelID(&id) == E_NOTIMPL)
        return std::nullopt;
    if (id == nullptr)
        return "";
    const std::string text = to_utf8(std::filesystem::path(id));
    CoTaskMemFree(id);
    return text;
#else
    return QGuiApplication::desktopFileName().toStdString();
#endif
}

TEST(TaskbarIdentity, IsTheGivenApplicationId)
{
    set_taskbar_identity("quillworks.image.single");
    const std::optional<std::string> identity = current_identity();
    if (!identity)
        GTEST_SKIP() << "this system can't read the application ID back";
    EXPECT_EQ(*identity, "quillworks.image.single");
}

} // namespace
} // namespace pixelsieve::platform
