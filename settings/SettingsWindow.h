#pragma once
// The modal settings dialog. Its widgets are bound to the main window's live run settings, so
// an edit is in force the moment it is made; "キャンセル" and the title bar's close button put
// back the values from the moment the dialog opened.

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/LiveSetting.h"

class QCloseEvent;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace pixelsieve::settings {

class SettingsWindow : public QWidget {
    Q_OBJECT

  public:
    // Texts of the conversion formats that the combo box offers, in their order.
    static const std::vector<std::string>& conversion_formats();

    // Builds the dialog as a transient, application-modal window of `master` and shows it.
    // `app_settings` must hold the seven run settings and outlive the dialog.
    SettingsWindow(QWidget* master, const SettingsMap& app_settings);

    // Shows the folder chooser titled "出力先フォルダを選択"; a chosen folder becomes
    // `custom_output_path` and selects "custom", a cancelled chooser changes nothing.
    void select_custom_output_folder();
    // Writes every backed-up value into its live setting, then destroys the dialog.
    void cancel();
    // Destroys the dialog; the edits stay in force.
    void close_dialog();

    QWidget* master;
    const SettingsMap& app_settings;
    std::vector<std::pair<std::string, LiveSetting::Value>> backup;
    QLineEdit* custom_path_entry = nullptr;
    QPushButton* custom_path_button = nullptr;
    QComboBox* format_combo = nullptr;

    // The folder chooser: given the parent and the title, the chosen folder or "" when the
    // user cancels. Tests replace it.
    std::function<QString(QWidget*, const QString&)> choose_folder;

  protected:
    // The title bar's close button cancels.
    void closeEvent(QCloseEvent* event) override;

  private:
    void create_widgets();
    LiveSetting* setting(std::string_view key) const;
    bool closing_ = false;
};

} // namespace pixelsieve::settings
