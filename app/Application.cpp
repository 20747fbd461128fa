#include "app/Application.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "app/ChooserFilters.h"
#include "app/RootWindow.h"
#include "app/RunningWorkers.h"
#include "app/Theme.h"
#include "platform/Fonts.h"
#include "platform/ResourcePath.h"
#include "platform/Utf8Path.h"
#include "run/DropText.h"
#include "run/ProcessingThread.h"
#include "run/TargetGathering.h"
#include "settings/GeometryText.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsWindow.h"

namespace pixelsieve::app {

namespace {

constexpr int progress_steps_per_percent = 100;

constexpr const char* settings_error_title = "設定エラー";
constexpr const char* no_kind_warning = "対象ファイル形式が選択されていません。\n"
                                        "メニューの「ファイル」→「設定」から設定してください。";
constexpr const char* no_custom_folder_warning =
    "出力方法で「指定フォルダに保存」を選びましたが、フォルダが指定されていません。\n"
    "メニューの「ファイル」→「設定」から設定してください。";

std::vector<std::string> utf8_paths(const QStringList& paths)
{
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const QString& path : paths)
        texts.push_back(path.toStdString());
    return texts;
}

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// A button whose inner spacing is given in pixels around its text.
class PaddedButton : public QPushButton {
  public:
    PaddedButton(const QString& text, int pad_x, int pad_y, QWidget* parent)
        : QPushButton(text, parent), pad_x_(pad_x), pad_y_(pad_y)
    {
    }
    QSize sizeHint() const override
    {
        const QSize base = QPushButton::sizeHint();
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
        return base.expandedTo(QSize(text.width() + 2 * pad_x_ + 8, text.height() + 2 * pad_y_));
    }

  private:
    int pad_x_;
    int pad_y_;
};

QVBoxLayout* column(QWidget* parent, int left, int top, int right, int bottom)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    return layout;
}

} // namespace

Application::Application(RootWindow* master_window) : QFrame(master_window), master(master_window)
{
    setFrameShape(QFrame::NoFrame);
    master->setWindowTitle(window_title);
    master->set_close_handler([this] { on_closing(); });
    initial_geometry.reset();

    // A missing or unreadable icon leaves the default one.
    const auto icon_path = platform::get_resource_path("app_icon.ico");
    const QIcon icon(QString::fromStdString(platform::to_utf8(icon_path)));
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        master->setWindowIcon(icon);

    master->setCentralWidget(this);

    message_queue = std::make_shared<engine::MessageQueue>();
    cancel_requested = std::make_shared<engine::EventFlag>();
    last_output_path.clear();
    run_in_progress = false;

    pump_timer = new QTimer(this);
    pump_timer->setSingleShot(true);
    pump_timer->setInterval(pump_period_ms);
    connect(pump_timer, &QTimer::timeout, this, &Application::process_message_queue);

    show_warning = [this](const QString& title, const QString& text) {
        QMessageBox::warning(master, title, text);
    };
    choose_files = [this](const QString& title, const QString& filters) {
        QString first = filters.section(QStringLiteral(";;"), 0, 0);
        return QFileDialog::getOpenFileNames(master, title, QString(), filters, &first);
    };
    choose_folder = [this](const QString& title) {
        return QFileDialog::getExistingDirectory(master, title);
    };

    setup_settings_variables();
    create_widgets();
    load_settings();
    setup_drag_and_drop();
    process_message_queue();
    update_status_display();
}

Application::~Application() = default;

void Application::setup_settings_variables()
{
    using settings::LiveSetting;
    target_office = new LiveSetting(true, this);
    target_pdf = new LiveSetting(true, this);
    target_ai = new LiveSetting(true, this);
    output_option = new LiveSetting(std::string("alongside"), this);
    custom_output_path = new LiveSetting(std::string(), this);
    recursive_search = new LiveSetting(false, this);
    conversion_format = new LiveSetting(std::string("None"), this);
    theme_var = new LiveSetting(std::string("dark"), this);
    app_settings = {{"target_office", target_office},
                    {"target_pdf", target_pdf},
                    {"target_ai", target_ai},
                    {"output_option", output_option},
                    {"custom_output_path", custom_output_path},
                    {"recursive_search", recursive_search},
                    {"conversion_format", conversion_format}};
}

void Application::create_widgets()
{
    create_menu();

    auto* rows = column(this, 0, 0, 0, 0);

    main_content = new QWidget(this);
    auto* content_layout = column(main_content, 15, 15, 15, 15);
    views = new QStackedWidget(main_content);
    content_layout->addWidget(views);
    rows->addWidget(main_content, 1);
    create_welcome_view();
    create_log_view();

    status_display_frame = new QGroupBox("現在の設定", this);
    auto* status_layout = column(status_display_frame, 10, 5, 10, 5);
    status_text_var = new settings::LiveSetting(std::string(), this);
    status_label = new QLabel(status_display_frame);
    status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A description, not a name: a QLabel's accessible name is its text unless one is set.
    status_label->setAccessibleDescription("現在の設定の概要");
    connect(status_text_var, &settings::LiveSetting::changed, status_label,
            [this] { status_label->setText(qt(status_text_var->text())); });
    status_layout->addWidget(status_label);
    auto* status_row = new QHBoxLayout;
    status_row->setContentsMargins(10, 0, 10, 5);
    status_row->addWidget(status_display_frame);
    rows->addLayout(status_row);

    bottom_frame = new QFrame(this);
    auto* bottom = new QHBoxLayout(bottom_frame);
    bottom->setContentsMargins(15, 10, 15, 10);
    bottom->setSpacing(0);
    open_folder_button = new QPushButton("出力先を開く", bottom_frame);
    open_folder_button->setEnabled(false);
    connect(open_folder_button, &QPushButton::clicked, this, &Application::open_last_output_folder);
    progress_bar = new QProgressBar(bottom_frame);
    progress_bar->setOrientation(Qt::Horizontal);
    progress_bar->setRange(0, 100 * progress_steps_per_percent);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress_bar->setMinimumWidth(100);
    progress_bar->setAccessibleDescription("処理の進捗");
    cancel_button = new QPushButton("キャンセル", bottom_frame);
    cancel_button->setEnabled(false);
    connect(cancel_button, &QPushButton::clicked, this, &Application::request_cancel);
    bottom->addWidget(open_folder_button);
    bottom->addSpacing(10);
    bottom->addWidget(progress_bar, 1);
    bottom->addSpacing(10);
    bottom->addWidget(cancel_button);
    rows->addWidget(bottom_frame);

    show_welcome_view();
}

void Application::create_menu()
{
    QMenuBar* bar = master->menuBar();

    QMenu* file_menu = bar->addMenu("ファイル");
    connect(file_menu->addAction("設定..."), &QAction::triggered, this,
            &Application::open_settings_window);
    file_menu->addSeparator();
    connect(file_menu->addAction("終了"), &QAction::triggered, this, &Application::on_closing);

    QMenu* view_menu = bar->addMenu("表示");
    theme_group_ = new QActionGroup(this);
    // Optional exclusivity: a theme value from a hand-edited file marks neither entry.
    theme_group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    dark_mode_action = view_menu->addAction("ダークモード");
    light_mode_action = view_menu->addAction("ライトモード");
    for (auto [action, value] :
         {std::pair{dark_mode_action, "dark"}, {light_mode_action, "light"}}) {
        action->setCheckable(true);
        theme_group_->addAction(action);
        connect(action, &QAction::triggered, this, [this, value = std::string(value)] {
            theme_var->set(value);
            sync_theme_marks(); // choosing the marked entry again must not clear its mark
            toggle_theme();
        });
    }
    connect(theme_var, &settings::LiveSetting::changed, this, &Application::sync_theme_marks);
    sync_theme_marks();

    QMenu* help_menu = bar->addMenu("ヘルプ");
    connect(help_menu->addAction("このアプリについて"), &QAction::triggered, this,
            &Application::show_about);
}

void Application::sync_theme_marks()
{
    dark_mode_action->setChecked(theme_var->text() == "dark");
    light_mode_action->setChecked(theme_var->text() == "light");
}

void Application::create_welcome_view()
{
    welcome_frame = new QFrame(views);
    auto* centring = new QGridLayout(welcome_frame);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* center_container = new QFrame(welcome_frame);
    centring->addWidget(center_container, 0, 0, Qt::AlignCenter);
    auto* stack = column(center_container, 0, 0, 0, 0);

    auto* glyph = new QLabel(QString::fromUtf8("\xF0\x9F\x93\xA5"), center_container);
    glyph->setFont(QFont(platform::symbol_font_family, 60));
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setAccessibleDescription("受信トレイ");
    stack->addSpacing(10);
    stack->addWidget(glyph, 0, Qt::AlignHCenter);
    stack->addSpacing(10);

    auto* title = new QLabel("ここにファイルやフォルダをドラッグ＆ドロップ", center_container);
    QFont title_font(platform::ui_font_family, 12);
    title_font.setBold(true);
    title->setFont(title_font);
    stack->addSpacing(5);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    stack->addSpacing(2);

    auto* hint = new QLabel("または下のボタンから処理対象を選択してください", center_container);
    stack->addWidget(hint, 0, Qt::AlignHCenter);

    auto* button_frame = new QFrame(center_container);
    auto* buttons = new QHBoxLayout(button_frame);
    buttons->setContentsMargins(0, 20, 0, 20);
    buttons->setSpacing(20); // 10 on each side of each button
    select_files_button = new PaddedButton("ファイルを選択", 20, 10, button_frame);
    set_accent_style(select_files_button);
    connect(select_files_button, &QPushButton::clicked, this, &Application::select_files);
    select_folder_button = new PaddedButton("フォルダを選択", 20, 10, button_frame);
    connect(select_folder_button, &QPushButton::clicked, this, &Application::select_folder);
    buttons->addSpacing(10);
    buttons->addWidget(select_files_button);
    buttons->addWidget(select_folder_button);
    buttons->addSpacing(10);
    stack->addWidget(button_frame, 0, Qt::AlignHCenter);

    views->addWidget(welcome_frame);
}

void Application::create_log_view()
{
    log_frame = new QFrame(views);
    auto* layout = column(log_frame, 0, 0, 0, 0);
    log_text = new QPlainTextEdit(log_frame);
    log_text->setReadOnly(true);
    log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_text->setWordWrapMode(QTextOption::WordWrap);
    log_text->setFont(ui_font());
    log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_text->setAccessibleDescription("処理ログ");
    layout->addWidget(log_text);
    views->addWidget(log_frame);
}

void Application::show_welcome_view()
{
    views->setCurrentWidget(welcome_frame);
    // Read-only stops the user only; the program's own edits go through.
    log_text->clear();
}

void Application::show_log_view()
{
    views->setCurrentWidget(log_frame);
}

void Application::update_status_display()
{
    std::string targets;
    for (auto [setting, name] :
         {std::pair{target_office, "Office"}, {target_pdf, "PDF"}, {target_ai, "AI"}}) {
        if (!setting->boolean())
            continue;
        if (!targets.empty())
            targets += ", ";
        targets += name;
    }
    if (targets.empty())
        targets = "なし";
    const std::string place =
        output_option->text() == "alongside" ? "元のファイルと同じ場所" : "指定フォルダ";
    status_text_var->set("対象: " + targets + "  |  出力: " + place +
                         "  |  変換: " + conversion_format->text());
}

void Application::toggle_theme()
{
    apply_theme_variant(theme_variant_for(theme_var->text()));
    apply_theme_fonts();
}

QMessageBox* Application::make_about_box()
{
    auto* box = new QMessageBox(QMessageBox::Information, "このアプリについて",
                                "Pixelsieve v6.0.2\n"
                                "\n"
                                "多形式対応の画像抽出アプリケーションです。\n"
                                "Officeのベクター画像(EMF/WMF)の抽出にも対応しました。",
                                QMessageBox::Ok, master);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void Application::show_about()
{
    make_about_box()->exec();
}

void Application::on_closing()
{
    save_settings();
    // Destroying the root window ends the event loop; a running worker keeps its own queue.
    master->set_close_handler({});
    master->hide();
    master->deleteLater();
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

void Application::process_message_queue()
{
    // Consecutive log lines go into the log as one insertion with one scroll: a burst of
    // thousands of lines would otherwise lay out and scroll the log once per line. Pending lines
    // are written before any other message is handled, so the order stays as posted.
    QString pending_lines;
    const auto flush_lines = [&] {
        if (!pending_lines.isEmpty())
            append_to_log(pending_lines);
        pending_lines.clear();
    };
    while (auto message = message_queue->try_get()) {
        const std::string& kind = message->msg_type;
        if (kind == "log") {
            pending_lines += qt(message->text());
            pending_lines += QLatin1Char('\n');
            continue;
        }
        flush_lines();
        if (kind == "progress") {
            set_progress(message->number());
        } else if (kind == "state") {
            const std::string& state = message->text();
            if (state == "start") {
                set_ui_state("processing");
            } else if (state == "finished") {
                run_in_progress = false;
                set_ui_state("idle");
            } else if (state == "cancelled") {
                run_in_progress = false;
                set_ui_state("idle");
                log_message("--- 処理がキャンセルされました ---\n");
            }
        } else if (kind == "enable_open_folder") {
            last_output_path = message->text();
            open_folder_button->setEnabled(true);
        }
    }
    flush_lines();
    pump_timer->start();
}

void Application::log_message(const std::string& message)
{
    append_to_log(qt(message) + QLatin1Char('\n'));
}

void Application::append_to_log(const QString& text)
{
    QTextCursor cursor(log_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    QScrollBar* bar = log_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void Application::set_ui_state(const std::string& state)
{
    const bool processing = state == "processing";
    select_files_button->setEnabled(!processing);
    select_folder_button->setEnabled(!processing);
    cancel_button->setEnabled(processing);
    if (!processing)
        show_welcome_view();
}

void Application::request_cancel()
{
    cancel_requested->set();
}

void Application::open_last_output_folder()
{
    if (last_output_path.empty())
        return;
    const auto path = platform::from_utf8(last_output_path);
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return;
    // The shell's answer is not shown to the user.
    (void)QDesktopServices::openUrl(QUrl::fromLocalFile(qt(platform::to_utf8(path))));
}

double Application::progress_percent() const
{
    return double(progress_bar->value()) / progress_steps_per_percent;
}

void Application::set_progress(double percent)
{
    const double clamped = std::clamp(percent, 0.0, 100.0);
    progress_bar->setValue(int(std::lround(clamped * progress_steps_per_percent)));
}

void Application::setup_drag_and_drop()
{
    master->setAcceptDrops(true);
    master->set_drop_handler([this](QDropEvent* event) { drop_handler(event); });
    // The log is read-only; a drop onto it belongs to the window.
    log_text->setAcceptDrops(false);
    log_text->viewport()->setAcceptDrops(false);
}

void Application::drop_handler(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data == nullptr)
        return;
    std::vector<std::string> paths;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths.push_back(url.toLocalFile().toStdString());
    } else {
        paths = run::split_drop_text(data->text().toStdString());
    }
    // Once the drop has returned: the source (Explorer) waits for it, and would hang behind a
    // warning box or a long folder search.
    QMetaObject::invokeMethod(
        this, [this, paths = std::move(paths)] { start_processing(paths); }, Qt::QueuedConnection);
}

void Application::select_files()
{
    const std::vector<std::string> extensions = get_allowed_extensions();
    if (extensions.empty()) {
        show_warning(settings_error_title, no_kind_warning);
        return;
    }
    const QStringList chosen =
        choose_files("処理するファイルを選択", file_chooser_filters(extensions));
    if (!chosen.isEmpty())
        start_processing(utf8_paths(chosen));
}

void Application::select_folder()
{
    // No test first: start_processing warns once a folder has been chosen.
    const QString chosen = choose_folder("処理するフォルダを選択");
    if (!chosen.isEmpty())
        start_processing({chosen.toStdString()});
}

std::vector<std::string> Application::get_allowed_extensions() const
{
    return run::get_allowed_extensions(target_office->boolean(), target_pdf->boolean(),
                                       target_ai->boolean());
}

void Application::open_settings_window()
{
    QPointer<Application> self(this);
    QPointer<settings::SettingsWindow> dialog = new settings::SettingsWindow(master, app_settings);
    // The dialog is modal; a local loop waits for it while the message pump and drawing go on.
    QEventLoop wait;
    connect(dialog, &QObject::destroyed, &wait, &QEventLoop::quit);
    if (dialog)
        wait.exec();
    if (self)
        update_status_display();
}

void Application::start_processing(const std::vector<std::string>& paths)
{
    if (run_in_progress)
        return; // a drop during a run
    const std::vector<std::string> extensions = get_allowed_extensions();
    if (extensions.empty()) {
        show_warning(settings_error_title, no_kind_warning);
        return;
    }
    const run::SortedPaths sorted = run::sort_paths(paths, extensions);
    if (sorted.empty())
        return;
    if (output_option->text() == "custom" && custom_output_path->text().empty()) {
        show_warning(settings_error_title, no_custom_folder_warning);
        return;
    }
    show_log_view();
    // The search runs here, before the worker exists; its line shows once the pump runs again.
    std::vector<std::string> documents =
        run::collect_documents(sorted, extensions, recursive_search->boolean(), *message_queue);
    start_worker(std::move(documents));
}

void Application::start_worker(std::vector<std::string> files)
{
    cancel_requested->clear();
    set_progress(0);
    run_in_progress = true;
    RunningWorkers::start([queue = message_queue, cancel = cancel_requested,
                           files = std::move(files), option = output_option->text(),
                           custom = custom_output_path->text(),
                           format = conversion_format->text()] {
        run::processing_thread(files, option, custom, format, *queue, *cancel);
    });
}

} // namespace pixelsieve::app
