// The settings glue: the live settings, loading and saving them with the window's geometry,
// and the settings dialog.

#include "app/Application.h"

#include <QEventLoop>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "app/RootWindow.h"
#include "settings/GeometryText.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsWindow.h"

namespace pixelsieve::app {

void Application::setup_settings_variables()
{
    using settings::LiveSetting;
    target_office = new LiveSetting(true, this);
    target_pdf = new LiveSetting(true, this);
    target_ai = new LiveSetting(true, this);
    target_more = new LiveSetting(true, this);
    output_option = new LiveSetting(std::string("alongside"), this);
    custom_output_path = new LiveSetting(std::string(), this);
    recursive_search = new LiveSetting(false, this);
    conversion_format = new LiveSetting(std::string("None"), this);
    pdf_keep_transparency = new LiveSetting(false, this);
    skip_duplicates = new LiveSetting(false, this);
    write_manifest = new LiveSetting(false, this);
    theme_var = new LiveSetting(std::string("dark"), this);
    app_settings = {{"target_office", target_office},
                    {"target_pdf", target_pdf},
                    {"target_ai", target_ai},
                    {"target_more", target_more},
                    {"output_option", output_option},
                    {"custom_output_path", custom_output_path},
                    {"recursive_search", recursive_search},
                    {"conversion_format", conversion_format},
                    {"pdf_keep_transparency", pdf_keep_transparency},
                    {"skip_duplicates", skip_duplicates},
                    {"write_manifest", write_manifest}};
}

void Application::load_settings()
{
    const auto path = settings::get_settings_path();
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) {
        toggle_theme();
        return;
    }
    const settings::LoadResult result =
        settings::load_settings_file(path, app_settings, *theme_var);
    initial_geometry = result.initial_geometry;
    if (result.failure)
        std::cout << "設定の読み込みに失敗しました: " << *result.failure << std::endl;
    toggle_theme();
}

std::string Application::current_geometry() const
{
    // Size of the inside, position of the outer frame: show_main_window moves by the same corner.
    return settings::format_geometry(master->width(), master->height(), master->x(), master->y());
}

void Application::save_settings()
{
    const auto failure = settings::save_settings_file(settings::get_settings_path(),
                                                      current_geometry(), *theme_var, app_settings);
    if (failure)
        std::cout << "設定の保存に失敗しました: " << *failure << std::endl;
}

void Application::open_settings_window()
{
    QPointer<Application> self(this);
    QPointer<settings::SettingsWindow> dialog =
        new settings::SettingsWindow(master, app_settings, &chooser_folder);
    // The dialog is modal; a local loop waits for it while the message pump and drawing go on.
    QEventLoop wait;
    connect(dialog, &QObject::destroyed, &wait, &QEventLoop::quit);
    if (dialog)
        wait.exec();
    if (self)
        update_status_display();
}

} // namespace pixelsieve::app
