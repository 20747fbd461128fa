#pragma once
// "ライセンス": the program's licence and the notices of what it carries, from the about box.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QLabel;

namespace pixelsieve::app {

class LicenceWindow : public QDialog {
    Q_OBJECT
  public:
    // A window owned by `parent` (Qt's tree). Its text is built in: it shows even when the
    // installed notice files are missing.
    explicit LicenceWindow(QWidget* parent);

    QPlainTextEdit* text_view = nullptr;
    QLabel* where_label = nullptr;
};

// The built-in text: the notices' summary, then the program's licence. Empty only when the
// program was built without them.
QString licence_text();

// The folder that holds every component's notice next to this program, or an empty string
// when there is none: LICENSES beside the program (Windows), share/doc/pixelsieve beside its
// bin folder (an installed Linux build).
QString notices_folder();

} // namespace pixelsieve::app
