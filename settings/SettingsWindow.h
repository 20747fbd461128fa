#pragma once
// The modal settings dialog. Its widgets are bound to the main window's live run settings, so
// an edit is in force the moment it is made; "キャンセル" and the title bar's close button put
// back the values from the moment the dialog opened.

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/LiveSetting.h"

class QCloseEvent;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;

namespace pixelsieve::widgets {
class ChooserFolder;
}

namespace pixelsieve::settings {

// A QDialog, so that assistive technology announces a dialog; it is shown, not exec'd, and keeps
// no keys of a dialog: Enter and Escape close nothing.
class SettingsWindow : public QDialog {
    Q_OBJECT

  public:
    // Texts of the conversion formats that the combo box offers, in their order.
    static const std::vector<std::string>& conversion_formats();

    // Builds the dialog as a transient, application-modal window of `master` and shows it.
    // `app_settings` must hold the seven run settings and outlive the dialog; so must
    // `chooser_folder`, which is told the folder chosen here (the window's choosers open there
    // next; may be null).
    SettingsWindow(QWidget* master, const SettingsMap& app_settings,
                   widgets::ChooserFolder* chooser_folder = nullptr);

    // Shows the folder chooser titled "出力先フォルダを選択", opening in the output folder set
    // (the Documents folder when there is none, or it is gone); a chosen folder becomes
    // `custom_output_path`, with the platform's separators, and selects "custom"; a cancelled
    // chooser changes nothing.
    void select_custom_output_folder();
    // Writes every backed-up value into its live setting, then destroys the dialog.
    void cancel();
    // Destroys the dialog; the edits stay in force.
    void close_dialog();
    // A dialog's own ways of closing: accept is OK, reject (the close button) is cancel.
    void accept() override;
    void reject() override;

    QWidget* master;
    const SettingsMap& app_settings;
    std::vector<std::pair<std::string, LiveSetting::Value>> backup;
    QLineEdit* custom_path_entry = nullptr;
    QPushButton* custom_path_button = nullptr;
    QComboBox* format_combo = nullptr;

    // The folder chooser: given the parent, the title and the start folder, the chosen folder
    // or "" when the user cancels. Tests replace it.
    std::function<QString(QWidget*, const QString&, const QString&)> choose_folder;

  protected:
    // The title bar's close button cancels.
    void closeEvent(QCloseEvent* event) override;
    // Enter and Escape go to the focused control only, never to the dialog.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void create_widgets();
    LiveSetting* setting(std::string_view key) const;
    // The whole path, its end in view (the folder's own name) and as the tooltip.
    void show_custom_path();
    widgets::ChooserFolder* chooser_folder_;
    bool closing_ = false;
};

} // namespace pixelsieve::settings
