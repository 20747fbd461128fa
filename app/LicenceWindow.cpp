/*
 * Builds the licence window from two sources: texts compiled in as Qt resources, and the path of a
 * notices folder looked up on disk. A missing folder only drops one sentence from the label.
 */
#include "app/LicenceWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace pixelsieve::app {

namespace {

QString read_resource(const QString& name)
{
    // An unreadable resource gives the same empty string as an empty one.
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString licence_text()
{
    const QString notices = read_resource(":/licences/NOTICES.txt");
    const QString licence = read_resource(":/licences/LICENSE");
    // Both parts or nothing: half the text is not shown as if it were complete.
    if (notices.isEmpty() || licence.isEmpty())
        return {};
    return notices + "\n" + licence;
}

QString notices_folder()
{
    const QDir program(QCoreApplication::applicationDirPath());
    // The first existing folder wins. For a program in /usr/bin the second candidate is cleaned to
    // /usr/share/doc/pixelsieve.
    for (const QString& candidate :
         {program.filePath("LICENSES"), program.filePath("../share/doc/pixelsieve")}) {
        if (QDir(candidate).exists())
            return QDir::toNativeSeparators(QDir::cleanPath(candidate));
    }
    return {};
}

LicenceWindow::LicenceWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("ライセンス");
    // Closing deletes the window, so pointers to it or its public widgets must not be used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    QString where =
        "Pixelsieve は GNU Affero General Public License 第3版以降のもとで配布されます。"
        "ソースコードは、この版のソースアーカイブとして配布物と共に提供されます。";
    if (const QString folder = notices_folder(); !folder.isEmpty())
        where += QString("各コンポーネントの告知とライセンス: %1").arg(folder);
    where_label = new QLabel(where, this);
    where_label->setWordWrap(true);
    where_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where_label);
    text_view = new QPlainTextEdit(this);
    text_view->setReadOnly(true);
    text_view->setPlainText(licence_text());
    text_view->setAccessibleName("ライセンスの本文");
    layout->addWidget(text_view);
}

} // namespace pixelsieve::app
