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

namespace pixelsieve::app {

class DropArea;
class LastRunLogWindow;
class LicenceWindow;
class ProgressBar;
class RootWindow;
class RunDisplay;

// PIXELSIEVE_VERSION: the project version of the root CMakeLists.txt.
inline constexpr const char* window_title = "Pixelsieve v" PIXELSIEVE_VERSION;
inline constexpr const char* cancelling_text = "キャンセルしています...";

class Application : public QFrame {
    Q_OBJECT

  public:
    // Runs start in `run_workers`, which must outlive this window: a run goes on to the end
    // of its list after the window has gone, and the program joins it after the event loop.
    Application(RootWindow* master, platform::ThreadGroup& run_workers);
    ~Application() override;

    // The modal boxes the input operations open; tests put recorders in their place.
    struct ModalBoxes {
        // (title, text): a warning box with one OK button, returning when it is closed.
        std::function<void(const QString&, const QString&)> show_warning;
        // (title, name filters, start folder): the chosen existing files, in the chooser's
        // order; empty if cancelled. An empty start folder leaves the chooser's own default.
        std::function<QStringList(const QString&, const QString&, const QString&)> choose_files;
        // (title, start folder): the chosen folder; empty if cancelled.
        std::function<QString(const QString&, const QString&)> choose_folder;
    };
    ModalBoxes& modal_boxes() { return modal_boxes_; }

    // What the window owns and shares with the worker thread, which keeps its own references
    // for as long as it runs.
    RootWindow* master() const { return master_; }
    platform::ThreadGroup& run_workers() const { return run_workers_; }
    // The geometry text from the settings file, which show_main_window applies.
    const std::optional<std::string>& initial_geometry() const { return initial_geometry_; }
    const std::shared_ptr<run::MessageQueue>& message_queue() const { return message_queue_; }
    const std::shared_ptr<run::EventFlag>& cancel_requested() const { return cancel_requested_; }
    const std::string& last_output_path() const { return last_output_path_; }
    // Set by start_worker, cleared by the pump on the run's closing message; while it is set
    // start_processing starts nothing. Tests that stand in for a worker set it themselves.
    bool run_in_progress() const;
    void set_run_in_progress(bool on);
    // The message pump, whose signals drive the run display.
    RunDisplay* run_display() const { return run_display_; }
    // Where the choosers open: the folder last chosen in this session.
    widgets::ChooserFolder& chooser_folder() { return chooser_folder_; }

    // The live settings, owned by this window (Qt children).
    settings::LiveSetting* target_office() const { return target_office_; }
    settings::LiveSetting* target_pdf() const { return target_pdf_; }
    settings::LiveSetting* target_ai() const { return target_ai_; }
    settings::LiveSetting* target_more() const { return target_more_; } // the other documents
    settings::LiveSetting* output_option() const { return output_option_; }
    settings::LiveSetting* custom_output_path() const { return custom_output_path_; }
    settings::LiveSetting* recursive_search() const { return recursive_search_; }
    settings::LiveSetting* conversion_format() const { return conversion_format_; }
    // PDF images keep their masks.
    settings::LiveSetting* pdf_keep_transparency() const { return pdf_keep_transparency_; }
    // Equal pictures of a document written once.
    settings::LiveSetting* skip_duplicates() const { return skip_duplicates_; }
    // manifest.jsonl in each output folder.
    settings::LiveSetting* write_manifest() const { return write_manifest_; }
    settings::LiveSetting* theme_var() const { return theme_var_; }
    const settings::SettingsMap& app_settings() const { return app_settings_; }

    // The widgets, owned by this window.
    DropArea* main_content() const { return main_content_; } // highlighted under a drag
    QStackedWidget* views() const { return views_; }         // exactly one of the two views
    QFrame* welcome_frame() const { return welcome_frame_; }
    QPushButton* select_files_button() const { return select_files_button_; }
    QPushButton* select_folder_button() const { return select_folder_button_; }
    // The last run's result (RunTally::summary); hidden until a run has ended.
    QLabel* last_run_label() const { return last_run_label_; }
    QFrame* log_frame() const { return log_frame_; }
    QPlainTextEdit* log_text() const { return log_text_; }
    QGroupBox* status_display_frame() const { return status_display_frame_; }
    settings::LiveSetting* status_text_var() const { return status_text_var_; }
    QLabel* status_label() const { return status_label_; }
    QFrame* bottom_frame() const { return bottom_frame_; }
    QPushButton* open_folder_button() const { return open_folder_button_; }
    ProgressBar* progress_bar() const { return progress_bar_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QAction* dark_mode_action() const { return dark_mode_action_; }
    QAction* light_mode_action() const { return light_mode_action_; }
    QAction* exit_action() const { return exit_action_; }
    // "前回のログを表示...": disabled until a run has ended.
    QAction* show_last_log_action() const { return show_last_log_action_; }
    // The window "前回のログ", once made (show_last_run_log); null before.
    const QPointer<LastRunLogWindow>& last_run_log_window() const { return last_run_log_window_; }

    // The window and menu (Application.cpp): status line, theme, about box, closing.
    void update_status_display();
    void toggle_theme();
    void show_about();
    // The about box, not yet shown; show_about runs it modally. Its "ライセンス..." button
    // closes it and opens the licence window.
    QMessageBox* make_about_box();
    // The licence window, shown and owned by the root window (deleted when closed).
    LicenceWindow* show_licences();
    void on_closing();
    // Opens the window "前回のログ" with the last run's log, or raises it with that log when
    // open.
    void show_last_run_log();

    // Settings glue (ApplicationSettings.cpp): saving the settings file and the dialog.
    void save_settings();
    // The root window's geometry as the settings file stores it.
    std::string current_geometry() const;
    void open_settings_window();

    // Run display (ApplicationRunDisplay.cpp): the window's reactions to the pump's signals
    // and the two buttons of the bottom bar.
    void show_welcome_view();
    void show_log_view();
    // One pass of the message pump (RunDisplay::process_message_queue).
    void process_message_queue();
    void log_message(const std::string& message);
    void set_ui_state(const std::string& state);
    void request_cancel();
    void open_last_output_folder();
    // The progress bar's value as a percentage, fraction included.
    double progress_percent() const;

    // Input (ApplicationInput.cpp): choosers, drops and starting a run.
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
    // Construction steps, each called once by the constructor.
    void create_widgets();
    void create_menu();
    void create_welcome_view();
    void create_log_view();
    void setup_settings_variables();
    void load_settings();
    void setup_drag_and_drop();
    // Connects the pump's signals to the reactions below.
    void connect_run_display();

    // The pump's signals.
    void take_log_lines(const QStringList& lines);
    void take_run_start();
    void take_run_end(bool cancelled);
    void take_output_folder(const std::string& path_utf8);
    // After a run's closing message: the last run's line on the welcome view, and the status
    // line back from "キャンセルしています...".
    void end_run(bool cancelled);
    // Keeps `log` as the last run's log and enables "前回のログを表示..."; an open log window
    // shows it at once.
    void keep_last_run_log(const QString& log);
    // Inserts `text` at the end of the log and scrolls to it.
    void append_to_log(const QString& text);
    void set_progress(double percent);
    void sync_theme_marks();
    // Highlights the drop area while a drag is over the window and a drop would start a run.
    void show_drag_hover(bool on);

    RootWindow* master_;
    platform::ThreadGroup& run_workers_;
    std::optional<std::string> initial_geometry_;
    std::shared_ptr<run::MessageQueue> message_queue_;
    std::shared_ptr<run::EventFlag> cancel_requested_;
    std::string last_output_path_;
    RunDisplay* run_display_ = nullptr;
    // キャンセル was pressed during the run in hand: the status line says so until it ends.
    bool cancelling_ = false;
    // The counts of the run in hand, or of the last one once it has ended.
    RunTally run_tally_;
    ModalBoxes modal_boxes_;

    settings::LiveSetting* target_office_ = nullptr;
    settings::LiveSetting* target_pdf_ = nullptr;
    settings::LiveSetting* target_ai_ = nullptr;
    settings::LiveSetting* target_more_ = nullptr;
    settings::LiveSetting* output_option_ = nullptr;
    settings::LiveSetting* custom_output_path_ = nullptr;
    settings::LiveSetting* recursive_search_ = nullptr;
    settings::LiveSetting* conversion_format_ = nullptr;
    settings::LiveSetting* pdf_keep_transparency_ = nullptr;
    settings::LiveSetting* skip_duplicates_ = nullptr;
    settings::LiveSetting* write_manifest_ = nullptr;
    settings::LiveSetting* theme_var_ = nullptr;
    settings::SettingsMap app_settings_;

    DropArea* main_content_ = nullptr;
    QStackedWidget* views_ = nullptr;
    QFrame* welcome_frame_ = nullptr;
    QPushButton* select_files_button_ = nullptr;
    QPushButton* select_folder_button_ = nullptr;
    QLabel* last_run_label_ = nullptr;
    QFrame* log_frame_ = nullptr;
    QPlainTextEdit* log_text_ = nullptr;
    QGroupBox* status_display_frame_ = nullptr;
    settings::LiveSetting* status_text_var_ = nullptr;
    QLabel* status_label_ = nullptr;
    QFrame* bottom_frame_ = nullptr;
    QPushButton* open_folder_button_ = nullptr;
    ProgressBar* progress_bar_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QAction* dark_mode_action_ = nullptr;
    QAction* light_mode_action_ = nullptr;
    QAction* exit_action_ = nullptr;
    QAction* show_last_log_action_ = nullptr;
    QActionGroup* theme_group_ = nullptr;
    // The whole log of the last run that ended, as the log held it at its closing message
    // (the cancel line included after a cancel).
    QString last_run_log_;
    // Made on first use, then shown again with the latest log.
    QPointer<LastRunLogWindow> last_run_log_window_;
    widgets::ChooserFolder chooser_folder_;
};

} // namespace pixelsieve::app
