// The window and its menu: construction, the welcome and log views' widgets, the status line,
// the theme, the about box and closing.

#include "app/Application.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "app/DropArea.h"
#include "app/FailureHighlighter.h"
#include "app/LastRunLogWindow.h"
#include "app/LicenceWindow.h"
#include "app/ProgressBar.h"
#include "app/RootWindow.h"
#include "platform/Fonts.h"
#include "platform/ResourcePath.h"
#include "platform/Utf8Path.h"
#include "run/DocumentKinds.h"
#include "settings/KindSettings.h"
#include "widgets/Theme.h"

namespace pixelsieve::app {

namespace {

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

// Gives `button` the access key `key` after its label ("ファイルを選択(&O)"); screen readers
// read the label, and the key as the button's shortcut.
void give_access_key(QPushButton* button, const QString& label, char key)
{
    button->setText(label + "(&" + QChar(key) + ")");
    button->setAccessibleName(label);
}

// As give_access_key for a button whose shortcut is another key: the access key clicks it
// while it is shown and enabled, as the shortcut does.
void give_second_access_key(QPushButton* button, const QString& label, char key)
{
    const QKeySequence shortcut = button->shortcut();
    give_access_key(button, label, key);
    button->setShortcut(shortcut);
    auto* access = new QShortcut(QKeySequence::mnemonic(button->text()), button);
    QObject::connect(access, &QShortcut::activated, button, [button] { button->animateClick(); });
}

QVBoxLayout* column(QWidget* parent, int left, int top, int right, int bottom)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    return layout;
}

} // namespace

Application::Application(RootWindow* master_window, platform::ThreadGroup& workers)
    : QFrame(master_window), master(master_window), run_workers(workers)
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

    message_queue = std::make_shared<run::MessageQueue>();
    cancel_requested = std::make_shared<run::EventFlag>();
    last_output_path.clear();
    run_in_progress = false;

    pump_timer = new QTimer(this);
    pump_timer->setSingleShot(true);
    pump_timer->setInterval(pump_period_ms);
    connect(pump_timer, &QTimer::timeout, this, &Application::process_message_queue);
    message_queue->set_on_first_message(
        [this] { QMetaObject::invokeMethod(this, &Application::wake_pump, Qt::QueuedConnection); });

    show_warning = [this](const QString& title, const QString& text) {
        QMessageBox::warning(master, title, text);
    };
    choose_files = [this](const QString& title, const QString& filters, const QString& start) {
        QString first = filters.section(QStringLiteral(";;"), 0, 0);
        return QFileDialog::getOpenFileNames(master, title, start, filters, &first);
    };
    choose_folder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(master, title, start);
    };

    setup_settings_variables();
    create_widgets();
    load_settings();
    setup_drag_and_drop();
    process_message_queue();
    update_status_display();
}

Application::~Application()
{
    // A worker may outlive the window and still post.
    message_queue->set_on_first_message(nullptr);
}

void Application::create_widgets()
{
    create_menu();

    auto* rows = column(this, 0, 0, 0, 0);

    main_content = new DropArea(this);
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
    status_label->setToolTip("処理の対象、出力先と変換の設定です。"
                             "「ファイル」→「設定...」で変更できます");
    connect(status_text_var, &settings::LiveSetting::changed, status_label,
            [this] { status_label->setText(QString::fromStdString(status_text_var->text())); });
    status_layout->addWidget(status_label);
    auto* status_row = new QHBoxLayout;
    status_row->setContentsMargins(10, 0, 10, 5);
    status_row->addWidget(status_display_frame);
    rows->addLayout(status_row);

    bottom_frame = new QFrame(this);
    auto* bottom = new QHBoxLayout(bottom_frame);
    bottom->setContentsMargins(15, 10, 15, 10);
    bottom->setSpacing(0);
    open_folder_button = new QPushButton(bottom_frame);
    give_access_key(open_folder_button, "出力先を開く", 'E');
    open_folder_button->setEnabled(false);
    open_folder_button->setToolTip("最後に画像を書き出したフォルダを開きます");
    connect(open_folder_button, &QPushButton::clicked, this, &Application::open_last_output_folder);
    progress_bar = new ProgressBar(bottom_frame);
    progress_bar->setOrientation(Qt::Horizontal);
    progress_bar->setTextVisible(false);
    progress_bar->setMinimumWidth(100);
    progress_bar->setAccessibleName("処理の進捗");
    progress_bar->setAccessibleDescription("処理全体の進み具合 (0 から 100)");
    cancel_button = new QPushButton(bottom_frame);
    give_access_key(cancel_button, "キャンセル", 'C');
    cancel_button->setEnabled(false);
    cancel_button->setToolTip("処理中のファイルを終えたところで処理を止めます");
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

    // Access keys after the labels, as Japanese desktop programs write them.
    QMenu* file_menu = bar->addMenu("ファイル(&F)");
    connect(file_menu->addAction("設定..."), &QAction::triggered, this,
            &Application::open_settings_window);
    file_menu->addSeparator();
    exit_action = file_menu->addAction("終了");
    exit_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exit_action, &QAction::triggered, this, &Application::on_closing);

    QMenu* view_menu = bar->addMenu("表示(&V)");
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
    view_menu->addSeparator();
    show_last_log_action = view_menu->addAction(show_last_log_text);
    show_last_log_action->setEnabled(false);
    connect(show_last_log_action, &QAction::triggered, this, &Application::show_last_run_log);

    QMenu* help_menu = bar->addMenu("ヘルプ(&H)");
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
    widgets::set_accent_style(select_files_button);
    // A button's shortcut works only while it is enabled and shown, as the button itself does.
    select_files_button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    give_second_access_key(select_files_button, "ファイルを選択", 'O');
    select_files_button->setToolTip("処理するファイルを選びます (Ctrl+O)");
    connect(select_files_button, &QPushButton::clicked, this, &Application::select_files);
    select_folder_button = new PaddedButton("フォルダを選択", 20, 10, button_frame);
    select_folder_button->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    give_second_access_key(select_folder_button, "フォルダを選択", 'D');
    select_folder_button->setToolTip("フォルダを選び、その中の対象ファイルを処理します "
                                     "(Ctrl+Shift+O)");
    connect(select_folder_button, &QPushButton::clicked, this, &Application::select_folder);
    buttons->addSpacing(10);
    buttons->addWidget(select_files_button);
    buttons->addWidget(select_folder_button);
    buttons->addSpacing(10);
    stack->addWidget(button_frame, 0, Qt::AlignHCenter);

    last_run_label = new QLabel(center_container);
    last_run_label->setAlignment(Qt::AlignCenter);
    last_run_label->setWordWrap(true);
    last_run_label->hide();
    stack->addWidget(last_run_label, 0, Qt::AlignHCenter);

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
    log_text->setFont(widgets::ui_font());
    log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_text->setAccessibleName("処理ログ");
    log_text->setAccessibleDescription("処理中の各ファイルの結果");
    new FailureHighlighter(log_text);
    layout->addWidget(log_text);
    views->addWidget(log_frame);
}

void Application::update_status_display()
{
    if (cancelling) {
        status_text_var->set(std::string(cancelling_text));
        return;
    }
    std::string targets;
    const run::EnabledKinds enabled = settings::enabled_kinds(app_settings);
    for (const run::KindChoiceText& choice : run::kind_choices()) {
        if (!enabled.has(choice.choice))
            continue;
        if (!targets.empty())
            targets += ", ";
        targets += choice.status_label;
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
    widgets::apply_theme_variant(widgets::theme_variant_for(theme_var->text()));
    widgets::apply_theme_fonts();
    // The failure lines' colour is the theme's, not the palette's.
    FailureHighlighter::recolour(log_text);
    if (last_run_log_window)
        FailureHighlighter::recolour(last_run_log_window->log_text);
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
    // The program's own addition below the four lines: the licence, and a way to read it.
    box->setInformativeText("GNU Affero General Public License 第3版以降");
    QPushButton* licences = box->addButton("ライセンス...", QMessageBox::ActionRole);
    connect(licences, &QPushButton::clicked, master, [this] { show_licences(); });
    return box;
}

LicenceWindow* Application::show_licences()
{
    auto* window = new LicenceWindow(master);
    window->show();
    return window;
}

void Application::show_about()
{
    make_about_box()->exec();
}

void Application::show_last_run_log()
{
    if (!last_run_log_window)
        last_run_log_window = new LastRunLogWindow(master, chooser_folder);
    last_run_log_window->set_log(last_run_log);
    last_run_log_window->show();
    last_run_log_window->raise();
    last_run_log_window->activateWindow();
}

void Application::on_closing()
{
    save_settings();
    // Destroying the root window ends the event loop; a running worker keeps its own queue.
    master->set_close_handler({});
    master->hide();
    master->deleteLater();
}

} // namespace pixelsieve::app
