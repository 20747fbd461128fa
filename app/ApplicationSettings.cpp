// The settings glue: the live settings, loading and saving them with the window's geometry,
// and the settings dialog.

#include "app/Application.h"

#include <QEventLoop>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "app/RootWindow.h"
#include "engine/ConversionFormat.h"
#include "run/OutputPlace.h"
#include "settings/GeometryText.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsWindow.h"

namespace pixelsieve::app {

// Must run before load_settings, save_settings and open_settings_window, which use these pointers.
// The values given here are the ones in force when no settings file exists. Each setting is a
// child of this object, so app_settings_ only borrows them.
void Application::setup_settings_variables()
{
    using settings::LiveSetting;
    target_office_ = new LiveSetting(true, this);
    target_pdf_ = new LiveSetting(true, this);
    target_ai_ = new LiveSetting(true, this);
    target_more_ = new LiveSetting(true, this);
    output_option_ =
        new LiveSetting(std::string(run::output_place_text(run::OutputPlace::alongside)), this);
    custom_output_path_ = new LiveSetting(std::string(), this);
    recursive_search_ = new LiveSetting(false, this);
    conversion_format_ = new LiveSetting(
        std::string(engine::conversion_format_text(engine::ConversionFormat::none)), this);
    pdf_keep_transparency_ = new LiveSetting(false, this);
    skip_duplicates_ = new LiveSetting(false, this);
    write_manifest_ = new LiveSetting(false, this);
    theme_var_ = new LiveSetting(std::string("dark"), this);
    // theme_var_ is left out of this table: the file functions take it as a separate argument, and
    // the settings dialog, which gets only the table, is not handed it.
    app_settings_ = {{"target_office", target_office_},
                     {"target_pdf", target_pdf_},
                     {"target_ai", target_ai_},
                     {"target_more", target_more_},
                     {"output_option", output_option_},
                     {"custom_output_path", custom_output_path_},
                     {"recursive_search", recursive_search_},
                     {"conversion_format", conversion_format_},
                     {"pdf_keep_transparency", pdf_keep_transparency_},
                     {"skip_duplicates", skip_duplicates_},
                     {"write_manifest", write_manifest_}};
}

// Ends in toggle_theme on both paths, so the theme step also runs on a first start without a file.
void Application::load_settings()
{
    const auto path = settings::get_settings_path();
    std::error_code error;
    // A plainly missing file is normal and stays silent. If the check itself fails, error is set
    // and the load goes ahead, so that a real problem can be reported through result.failure.
    if (!std::filesystem::exists(path, error) && !error) {
        toggle_theme();
        return;
    }
    const settings::LoadResult result =
        settings::load_settings_file(path, app_settings_, *theme_var_);
    initial_geometry_ = result.initial_geometry;
    if (result.failure)
        std::cout << "設定の読み込みに失敗しました: " << *result.failure << std::endl;
    // Comes after the load because theme_var_ is handed to it.
    toggle_theme();
}

std::string Application::current_geometry() const
{
    // Size of the inside, position of the outer frame: show_main_window moves by the same corner.
    return settings::format_geometry(master_->width(), master_->height(), master_->x(),
                                     master_->y());
}

// A failure is only printed; the caller gets no sign of it.
void Application::save_settings()
{
    const auto failure = settings::save_settings_file(
        settings::get_settings_path(), current_geometry(), *theme_var_, app_settings_);
    if (failure)
        std::cout << "設定の保存に失敗しました: " << *failure << std::endl;
}

void Application::open_settings_window()
{
    // This object may be destroyed while the nested loop runs, so members are touched afterwards
    // only if the pointer still holds.
    QPointer<Application> self(this);
    QPointer<settings::SettingsWindow> dialog =
        new settings::SettingsWindow(master_, app_settings_, &chooser_folder_);
    // The dialog is modal; a local loop waits for it while the message pump and drawing go on.
    QEventLoop wait;
    // The loop waits for the dialog's destruction: merely hiding the dialog would not end it.
    connect(dialog, &QObject::destroyed, &wait, &QEventLoop::quit);
    // A dialog already gone can no longer emit destroyed, and the loop would then have nothing to
    // end it.
    if (dialog)
        wait.exec();
    if (self)
        update_status_display();
}

} // namespace pixelsieve::app
