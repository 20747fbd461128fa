#pragma once
// The main window's content: welcome and log views, status line, bottom bar, menus, theme,
// live settings and the run display. It lives in a RootWindow, which it gives its title, icon,
// menu bar and close handler.

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RunTally.h"
#include "platform/ThreadGroup.h"
#include "run/EventFlag.h"
#include "run/MessageQueue.h"
#include "settings/LiveSetting.h"
#include "widgets/ChooserFolder.h"

class QAction;
class QActionGroup;
class QDropEvent;
class QGroupBox;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace pixelsieve::app {

class DropArea;
class LastRunLogWindow;
class LicenceWindow;
class ProgressBar;
class RootWindow;

inline constexpr const char* window_title = "Pixelsieve v6.0.2";
inline constexpr int pump_period_ms = 100;
inline constexpr const char* cancelling_text = "キャンセルしています...";

class Application : public QFrame {
    Q_OBJECT

  public:
    // Runs start in `run_workers`, which must outlive this window: a run goes on to the end
    // of its list after the window has gone, and the program joins it after the event loop.
    Application(RootWindow* master, platform::ThreadGroup& run_workers);
    ~Application() override;

    // Shared with the worker thread, which keeps its own references for as long as it runs.
    RootWindow* master;
    platform::ThreadGroup& run_workers;
    std::optional<std::string> initial_geometry;
    std::shared_ptr<run::MessageQueue> message_queue;
    std::shared_ptr<run::EventFlag> cancel_requested;
    std::string last_output_path;
    bool run_in_progress = false;
    // キャンセル was pressed during the run in hand: the status line says so until it ends.
    bool cancelling = false;
    // The counts of the run in hand, or of the last one once it has ended.
    RunTally run_tally;

    // Live settings, owned by this window (Qt children).
    settings::LiveSetting* target_office = nullptr;
    settings::LiveSetting* target_pdf = nullptr;
    settings::LiveSetting* target_ai = nullptr;
    settings::LiveSetting* target_more = nullptr; // the other documents
    settings::LiveSetting* output_option = nullptr;
    settings::LiveSetting* custom_output_path = nullptr;
    settings::LiveSetting* recursive_search = nullptr;
    settings::LiveSetting* conversion_format = nullptr;
    settings::LiveSetting* pdf_keep_transparency = nullptr; // PDF images keep their masks
    settings::LiveSetting* skip_duplicates = nullptr; // equal pictures written once
    settings::LiveSetting* write_manifest = nullptr;  // manifest.jsonl in each output folder
    settings::LiveSetting* theme_var = nullptr;
    settings::SettingsMap app_settings;

    DropArea* main_content = nullptr; // highlighted while files are dragged over the window
    QStackedWidget* views = nullptr;  // shows exactly one of the two views
    QFrame* welcome_frame = nullptr;
    QPushButton* select_files_button = nullptr;
    QPushButton* select_folder_button = nullptr;
    // The last run's result (RunTally::summary); hidden until a run has ended.
    QLabel* last_run_label = nullptr;
    QFrame* log_frame = nullptr;
    QPlainTextEdit* log_text = nullptr;
    QGroupBox* status_display_frame = nullptr;
    settings::LiveSetting* status_text_var = nullptr;
    QLabel* status_label = nullptr;
    QFrame* bottom_frame = nullptr;
    QPushButton* open_folder_button = nullptr;
    ProgressBar* progress_bar = nullptr;
    QPushButton* cancel_button = nullptr;
    QAction* dark_mode_action = nullptr;
    QAction* light_mode_action = nullptr;
    QAction* exit_action = nullptr;
    // "前回のログを表示...": disabled until a run has ended.
    QAction* show_last_log_action = nullptr;
    // The whole log of the last run that ended, as the log held it at its closing message
    // (the cancel line included after a cancel).
    QString last_run_log;
    // Made on first use, then shown again with the latest log.
    QPointer<LastRunLogWindow> last_run_log_window;
    // Where the choosers open: the folder last chosen in this session.
    widgets::ChooserFolder chooser_folder;
    QTimer* pump_timer = nullptr;

    // The modal boxes the input operations open; tests put recorders in their place.
    // (title, text): a warning box with one OK button, returning when it is closed.
    std::function<void(const QString&, const QString&)> show_warning;
    // (title, name filters, start folder): the chosen existing files, in the chooser's order;
    // empty if cancelled. An empty start folder leaves the chooser's own default.
    std::function<QStringList(const QString&, const QString&, const QString&)> choose_files;
    // (title, start folder): the chosen folder; empty if cancelled.
    std::function<QString(const QString&, const QString&)> choose_folder;

    // The window and menu (Application.cpp): construction steps, status line, theme, about box,
    // closing.
    void create_widgets();
    void create_menu();
    void create_welcome_view();
    void create_log_view();
    void update_status_display();
    void toggle_theme();
    void show_about();
    // The about box, not yet shown; show_about runs it modally. Its "ライセンス..." button
    // closes it and opens the licence window.
    QMessageBox* make_about_box();
    // The licence window, shown and owned by the root window (deleted when closed).
    LicenceWindow* show_licences();
    void on_closing();
    // Opens the window "前回のログ" with last_run_log, or raises it with that log when open.
    void show_last_run_log();

    // Settings glue (ApplicationSettings.cpp): the live settings, their file, the dialog.
    void setup_settings_variables();
    void load_settings();
    void save_settings();
    // The root window's geometry as the settings file stores it.
    std::string current_geometry() const;
    void open_settings_window();

    // Run display (ApplicationRunDisplay.cpp).
    void show_welcome_view();
    void show_log_view();
    void process_message_queue();
    // Starts the pump if it sleeps: the queue calls it (queued) when a message comes to it
    // empty. The pump sleeps after a pass that found nothing while no run is in progress.
    void wake_pump();
    void log_message(const std::string& message);
    void set_ui_state(const std::string& state);
    void request_cancel();
    void open_last_output_folder();
    // After a run's closing message: the last run's line on the welcome view, and the status
    // line back from "キャンセルしています...".
    void end_run(bool cancelled);
    // The progress bar's value as a percentage, fraction included.
    double progress_percent() const;
    // Keeps `log` as the last run's log and enables "前回のログを表示..."; an open log window
    // shows it at once.
    void keep_last_run_log(const QString& log);

    // Input (ApplicationInput.cpp): choosers, drops and starting a run.
    void setup_drag_and_drop();
    void select_files();
    void select_folder();
    // Takes the local paths of a drop's URLs, in order, or else the paths listed in its text,
    // and hands them to start_processing as soon as the event loop runs again.
    void drop_handler(QDropEvent* event);
    // The extensions of the kinds enabled in the live settings, read at each call.
    std::vector<std::string> get_allowed_extensions() const;
    void start_processing(const std::vector<std::filesystem::path>& paths);
    // Clears the cancel flag, sets the progress to 0, marks the run and starts the worker over
    // `files` with the current output option, custom folder and conversion format.
    void start_worker(std::vector<std::filesystem::path> files);

  private:
    // Inserts `text` at the end of the log and scrolls to it.
    void append_to_log(const QString& text);
    void set_progress(double percent);
    void sync_theme_marks();
    // Highlights the drop area while a drag is over the window and a drop would start a run.
    void show_drag_hover(bool on);
    QActionGroup* theme_group_ = nullptr;
};

} // namespace pixelsieve::app
