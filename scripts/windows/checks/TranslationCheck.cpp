// Run from a copy of the package folder (scripts/windows/checks/in_package.sh): Qt's Japanese
// texts load as the desktop program loads them (install_qt_translations, Qt's translation
// folder beside its DLLs), and the log's context menu then reads "コピー" / "すべてを選択".
// Exits 0 when they do, 1 naming what is missing.

#include <QCoreApplication>
#include <QLibraryInfo>

#include <iostream>
#include <utility>

#include "app/StartUp.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!pixelsieve::app::install_qt_translations()) {
        std::cerr << "no qtbase_ja.qm loaded from " << folder.toStdString() << "\n";
        return 1;
    }
    int faults = 0;
    for (const auto& [context, text] :
         {std::pair{"QWidgetTextControl", "&Copy"}, std::pair{"QWidgetTextControl", "Select All"},
          std::pair{"QPlatformTheme", "Cancel"}}) {
        const QString translated = QCoreApplication::translate(context, text);
        std::cout << context << " \"" << text << "\": " << translated.toStdString() << "\n";
        faults += translated == QLatin1String(text);
    }
    std::cout << "from " << folder.toStdString() << "\n";
    return faults == 0 ? 0 : 1;
}
