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
#include <QVBoxLayout>

#include <utility>

#include "app/DropArea.h"
#include "app/FailureHighlighter.h"
#include "app/LastRunLogWindow.h"
#include "app/LicenceWindow.h"
#include "app/ProgressBar.h"
#include "app/RootWindow.h"
#include "app/RunDisplay.h"
#include "platform/Fonts.h"
#include "platform/ResourcePath.h"
#include "platform/Utf8Path.h"
#include "run/DocumentKinds.h"
#include "run/OutputPlace.h"
#include "settings/KindSettings.h"
#include "widgets/Theme.h"

namespace pixelsieve::app {

namespace {

// A button whose inner spacing is given in pixels around its text.
class PaddedButton : public QPushButton {
  public:
    // The pads only widen the size hint; nothing is drawn from them, so they take effect through
    // the layout that asks for sizeHint.
    PaddedButton(const QString& text, int pad_x, int pad_y, QWidget* parent)
        : QPushButton(text, parent), pad_x_(pad_x), pad_y_(pad_y)
    {
    }
    QSize sizeHint() const override
    {
        // The style's own hint is the floor, and each dimension takes the larger value. With pads
        // 20 and 10, a text of 100 x 15 asks for 148 x 35 (100 + 40 + 8, 15 + 20); against a style
        // hint of 120 x 40 the result is 148 x 40. TextShowMnemonic keeps the "&" of the access
        // key out of the measured width.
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
    // setText derives the button's shortcut from the "&" and overwrites any shortcut set earlier,
    // so a button that has another key must go through give_second_access_key.
    button->setText(label + "(&" + QChar(key) + ")");
    button->setAccessibleName(label);
}

// As give_access_key for a button whose shortcut is another key: the access key clicks it
// while it is shown and enabled, as the shortcut does.
void give_second_access_key(QPushButton* button, const QString& label, char key)
{
    // Read before give_access_key runs, because its setText replaces the shortcut with the
    // mnemonic; the saved one is put back afterwards.
    const QKeySequence shortcut = button->shortcut();
    give_access_key(button, label, key);
    button->setShortcut(shortcut);
    // The button has a single shortcut slot, now taken again by the first key, so the access key
    // needs an object of its own. It is a child of the button and goes away with it.
    auto* access = new QShortcut(QKeySequence::mnemonic(button->text()), button);
    // animateClick emits clicked like a mouse press, so whatever is connected to clicked serves
    // both keys.
    QObject::connect(access, &QShortcut::activated, button, [button] { button->animateClick(); });
}

// Building the layout with a parent installs it on that widget, which therefore must not have one
// yet. Spacing is 0, so gaps between rows come from explicit addSpacing calls or margins.
QVBoxLayout* column(QWidget* parent, int left, int top, int right, int bottom)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    return layout;
}

} // namespace

// The order of the steps matters: the queue exists before RunDisplay receives it, the live
// settings before the menu connects to theme_var_, and the widgets before anything that fills or
// adjusts them.
Application::Application(RootWindow* master_window, platform::ThreadGroup& workers)
    : QFrame(master_window), master_(master_window), run_workers_(workers)
{
    setFrameShape(QFrame::NoFrame);
    master_->setWindowTitle(window_title);
    master_->set_close_handler([this] { on_closing(); });
    initial_geometry_.reset();

    // A missing or unreadable icon leaves the default one.
    const auto icon_path = platform::get_resource_path("app_icon.ico");
    const QIcon icon(QString::fromStdString(platform::to_utf8(icon_path)));
    // An icon made from a file name can be non-null although no picture could be loaded, so the
    // available sizes are asked as well.
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        master_->setWindowIcon(icon);

    // The root window takes ownership of its central widget, so deleting the root window also
    // deletes this object.
    master_->setCentralWidget(this);

    // Shared pointers because start_worker copies both into the worker's function: the queue and
    // the flag stay valid for a run that outlasts the window.
    message_queue_ = std::make_shared<run::MessageQueue>();
    cancel_requested_ = std::make_shared<run::EventFlag>();
    last_output_path_.clear();
    // With run_in_progress off; its signals reach the widgets only from the first pass on.
    run_display_ = new RunDisplay(message_queue_, this);
    connect_run_display();

    // The input methods open their boxes through these three functions and not through Qt
    // directly, so replacing one changes every warning or chooser they show.
    modal_boxes_.show_warning = [this](const QString& title, const QString& text) {
        QMessageBox::warning(master_, title, text);
    };
    modal_boxes_.choose_files = [this](const QString& title, const QString& filters,
                                       const QString& start) {
        // The preselected filter is the first entry: "A (*.a);;B (*.b)" gives "A (*.a)". Qt writes
        // the user's selection back through the pointer, hence a local copy, whose final value is
        // not used.
        QString first = filters.section(QStringLiteral(";;"), 0, 0);
        return QFileDialog::getOpenFileNames(master_, title, start, filters, &first);
    };
    modal_boxes_.choose_folder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(master_, title, start);
    };

    // Must precede create_widgets: create_menu connects to theme_var_ and reads its text at once.
    setup_settings_variables();
    create_widgets();
    load_settings();
    // Needs log_text_, whose own drop handling it turns off, so it cannot move above
    // create_widgets.
    setup_drag_and_drop();
    process_message_queue();
    // Composes the first status text from the settings in their state after load_settings.
    update_status_display();
}

// Joins no worker: run_workers_ is a reference to a group owned elsewhere, and a run still going
// holds its own copies of what it shares with the window.
Application::~Application() = default;

// The flag lives in RunDisplay alone, so the pump that clears it and start_processing, which tests
// it, cannot disagree.
bool Application::run_in_progress() const
{
    return run_display_->run_in_progress();
}

void Application::set_run_in_progress(bool on)
{
    run_display_->set_run_in_progress(on);
}

void Application::create_widgets()
{
    create_menu();

    auto* rows = column(this, 0, 0, 0, 0);

    main_content_ = new DropArea(this);
    auto* content_layout = column(main_content_, 15, 15, 15, 15);
    // Created before the two view methods run, since each makes its frame a child of views_ and
    // adds it as a page.
    views_ = new QStackedWidget(main_content_);
    content_layout->addWidget(views_);
    // The only row with a stretch factor: extra window height goes to the views, while the status
    // line and bottom bar keep their own height.
    rows->addWidget(main_content_, 1);
    create_welcome_view();
    create_log_view();

    status_display_frame_ = new QGroupBox("現在の設定", this);
    auto* status_layout = column(status_display_frame_, 10, 5, 10, 5);
    // Holds the status line's text. Code that changes the status sets this value, and the
    // connection below copies it to the label; text written to the label directly would be lost at
    // the next change.
    status_text_var_ = new settings::LiveSetting(std::string(), this);
    status_label_ = new QLabel(status_display_frame_);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A description, not a name: a QLabel's accessible name is its text unless one is set.
    status_label_->setAccessibleDescription("現在の設定の概要");
    status_label_->setToolTip("処理の対象、出力先と変換の設定です。"
                              "「ファイル」→「設定...」で変更できます");
    connect(status_text_var_, &settings::LiveSetting::changed, status_label_,
            [this] { status_label_->setText(QString::fromStdString(status_text_var_->text())); });
    status_layout->addWidget(status_label_);
    auto* status_row = new QHBoxLayout;
    status_row->setContentsMargins(10, 0, 10, 5);
    status_row->addWidget(status_display_frame_);
    rows->addLayout(status_row);

    bottom_frame_ = new QFrame(this);
    auto* bottom = new QHBoxLayout(bottom_frame_);
    bottom->setContentsMargins(15, 10, 15, 10);
    bottom->setSpacing(0);
    open_folder_button_ = new QPushButton(bottom_frame_);
    give_access_key(open_folder_button_, "出力先を開く", 'E');
    open_folder_button_->setEnabled(false);
    open_folder_button_->setToolTip("最後に画像を書き出したフォルダを開きます");
    connect(open_folder_button_, &QPushButton::clicked, this,
            &Application::open_last_output_folder);
    progress_bar_ = new ProgressBar(bottom_frame_);
    progress_bar_->setOrientation(Qt::Horizontal);
    progress_bar_->setTextVisible(false);
    progress_bar_->setMinimumWidth(100);
    progress_bar_->setAccessibleName("処理の進捗");
    progress_bar_->setAccessibleDescription("処理全体の進み具合 (0 から 100)");
    cancel_button_ = new QPushButton(bottom_frame_);
    give_access_key(cancel_button_, "キャンセル", 'C');
    cancel_button_->setEnabled(false);
    cancel_button_->setToolTip("処理中のファイルを終えたところで処理を止めます");
    connect(cancel_button_, &QPushButton::clicked, this, &Application::request_cancel);
    bottom->addWidget(open_folder_button_);
    bottom->addSpacing(10);
    bottom->addWidget(progress_bar_, 1);
    bottom->addSpacing(10);
    bottom->addWidget(cancel_button_);
    rows->addWidget(bottom_frame_);

    show_welcome_view();
}

void Application::create_menu()
{
    QMenuBar* bar = master_->menuBar();

    // Access keys after the labels, as Japanese desktop programs write them.
    QMenu* file_menu = bar->addMenu("ファイル(&F)");
    connect(file_menu->addAction("設定..."), &QAction::triggered, this,
            &Application::open_settings_window);
    file_menu->addSeparator();
    exit_action_ = file_menu->addAction("終了");
    exit_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exit_action_, &QAction::triggered, this, &Application::on_closing);

    QMenu* view_menu = bar->addMenu("表示(&V)");
    theme_group_ = new QActionGroup(this);
    // Optional exclusivity: a theme value from a hand-edited file marks neither entry.
    theme_group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    dark_mode_action_ = view_menu->addAction("ダークモード");
    light_mode_action_ = view_menu->addAction("ライトモード");
    for (auto [action, value] :
         {std::pair{dark_mode_action_, "dark"}, {light_mode_action_, "light"}}) {
        action->setCheckable(true);
        theme_group_->addAction(action);
        // The value is copied into a std::string that the lambda owns. triggered comes from the
        // user's choice and not from setChecked, so sync_theme_marks can set the marks without
        // running this again.
        connect(action, &QAction::triggered, this, [this, value = std::string(value)] {
            theme_var_->set(value);
            sync_theme_marks(); // choosing the marked entry again must not clear its mark
            toggle_theme();
        });
    }
    // Covers changes made anywhere but in the menu; the direct call after it sets the marks for
    // the value theme_var_ already has.
    connect(theme_var_, &settings::LiveSetting::changed, this, &Application::sync_theme_marks);
    sync_theme_marks();
    view_menu->addSeparator();
    show_last_log_action_ = view_menu->addAction(show_last_log_text);
    show_last_log_action_->setEnabled(false);
    connect(show_last_log_action_, &QAction::triggered, this, &Application::show_last_run_log);

    QMenu* help_menu = bar->addMenu("ヘルプ(&H)");
    connect(help_menu->addAction("このアプリについて"), &QAction::triggered, this,
            &Application::show_about);
}

void Application::sync_theme_marks()
{
    // With "dark" the first entry is marked and the second cleared; with an unknown value such as
    // "blue" both are cleared, which a strictly exclusive group would refuse.
    dark_mode_action_->setChecked(theme_var_->text() == "dark");
    light_mode_action_->setChecked(theme_var_->text() == "light");
}

void Application::create_welcome_view()
{
    welcome_frame_ = new QFrame(views_);
    auto* centring = new QGridLayout(welcome_frame_);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* center_container = new QFrame(welcome_frame_);
    // Centred in the single cell, the container keeps its preferred size and stays in the middle
    // as the window grows.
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
    select_files_button_ = new PaddedButton("ファイルを選択", 20, 10, button_frame);
    widgets::set_accent_style(select_files_button_);
    // A button's shortcut works only while it is enabled and shown, as the button itself does.
    select_files_button_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // Comes after setShortcut, because it reads the button's shortcut in order to restore it.
    // Ctrl+O and the access key O then both click the button.
    give_second_access_key(select_files_button_, "ファイルを選択", 'O');
    select_files_button_->setToolTip("処理するファイルを選びます (Ctrl+O)");
    connect(select_files_button_, &QPushButton::clicked, this, &Application::select_files);
    select_folder_button_ = new PaddedButton("フォルダを選択", 20, 10, button_frame);
    select_folder_button_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    give_second_access_key(select_folder_button_, "フォルダを選択", 'D');
    select_folder_button_->setToolTip("フォルダを選び、その中の対象ファイルを処理します "
                                      "(Ctrl+Shift+O)");
    connect(select_folder_button_, &QPushButton::clicked, this, &Application::select_folder);
    buttons->addSpacing(10);
    buttons->addWidget(select_files_button_);
    buttons->addWidget(select_folder_button_);
    buttons->addSpacing(10);
    stack->addWidget(button_frame, 0, Qt::AlignHCenter);

    last_run_label_ = new QLabel(center_container);
    last_run_label_->setAlignment(Qt::AlignCenter);
    last_run_label_->setWordWrap(true);
    // A hidden label takes no room in the layout, so the view has no gap here before there is a
    // result to show.
    last_run_label_->hide();
    stack->addWidget(last_run_label_, 0, Qt::AlignHCenter);

    views_->addWidget(welcome_frame_);
}

void Application::create_log_view()
{
    log_frame_ = new QFrame(views_);
    auto* layout = column(log_frame_, 0, 0, 0, 0);
    log_text_ = new QPlainTextEdit(log_frame_);
    log_text_->setReadOnly(true);
    log_text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks lines at word boundaries only, unlike the widget's default, which may also break
    // inside a word.
    log_text_->setWordWrapMode(QTextOption::WordWrap);
    log_text_->setFont(widgets::ui_font());
    // A permanent scroll bar keeps the text width constant, so lines do not wrap anew when the log
    // first overflows.
    log_text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_text_->setAccessibleName("処理ログ");
    log_text_->setAccessibleDescription("処理中の各ファイルの結果");
    // No pointer is kept; toggle_theme reaches the highlighter through the text widget.
    new FailureHighlighter(log_text_);
    layout->addWidget(log_text_);
    views_->addWidget(log_frame_);
}

void Application::update_status_display()
{
    // While a cancel is pending its text wins over the settings, so a settings change during that
    // time does not hide it.
    if (cancelling_) {
        status_text_var_->set(std::string(cancelling_text));
        return;
    }
    std::string targets;
    // The kinds come from app_settings_, whereas the output place and format below come from the
    // live settings; both must be up to date before this is called.
    const run::EnabledKinds enabled = settings::enabled_kinds(app_settings_);
    for (const run::KindChoiceText& choice : run::kind_choices()) {
        if (!enabled.has(choice.choice))
            continue;
        // The separator goes before each label but the first: two enabled kinds give "A, B", and
        // none leaves the string empty for the fallback below.
        if (!targets.empty())
            targets += ", ";
        targets += choice.status_label;
    }
    if (targets.empty())
        targets = "なし";
    // Only alongside has wording of its own; every other place is shown as the chosen folder.
    const std::string place =
        run::output_place_for_setting(output_option_->text()) == run::OutputPlace::alongside
            ? "元のファイルと同じ場所"
            : "指定フォルダ";
    status_text_var_->set("対象: " + targets + "  |  出力: " + place +
                          "  |  変換: " + conversion_format_->text());
}

// Applies the theme named by theme_var_ and does not flip it, so the caller sets the value first.
void Application::toggle_theme()
{
    widgets::apply_theme_variant(widgets::theme_variant_for(theme_var_->text()));
    widgets::apply_theme_fonts();
    // The failure lines' colour is the theme's, not the palette's.
    FailureHighlighter::recolour(log_text_);
    // Null until the log window is first made, and again if that window has been deleted.
    if (last_run_log_window_)
        FailureHighlighter::recolour(last_run_log_window_->log_text);
}

QMessageBox* Application::make_about_box()
{
    auto* box = new QMessageBox(QMessageBox::Information, "このアプリについて",
                                "Pixelsieve v" PIXELSIEVE_VERSION "\n"
                                "\n"
                                "多形式対応の画像抽出アプリケーションです。\n"
                                "Officeのベクター画像(EMF/WMF)の抽出にも対応しました。",
                                QMessageBox::Ok, master_);
    // The box deletes itself once closed, so a caller must neither delete it nor use the pointer
    // after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The program's own addition below the four lines: the licence, and a way to read it.
    box->setInformativeText("GNU Affero General Public License 第3版以降");
    QPushButton* licences = box->addButton("ライセンス...", QMessageBox::ActionRole);
    // The licence window is a child of the root window, not of the box, so it survives the box's
    // deletion.
    connect(licences, &QPushButton::clicked, master_, [this] { show_licences(); });
    return box;
}

LicenceWindow* Application::show_licences()
{
    auto* window = new LicenceWindow(master_);
    window->show();
    return window;
}

void Application::show_about()
{
    make_about_box()->exec();
}

void Application::show_last_run_log()
{
    // The QPointer turns null if the window is deleted, in which case a new one is made here;
    // otherwise the existing one is reused.
    if (!last_run_log_window_)
        last_run_log_window_ = new LastRunLogWindow(master_, chooser_folder_);
    last_run_log_window_->set_log(last_run_log_);
    last_run_log_window_->show();
    // show does nothing for a window already visible, so raising and activating bring it forward
    // when it lies behind others.
    last_run_log_window_->raise();
    last_run_log_window_->activateWindow();
}

void Application::on_closing()
{
    // Saved first, while the root window and the live settings still exist and the window is still
    // on screen.
    save_settings();
    // Destroying the root window ends the event loop; a running worker keeps its own queue.
    master_->set_close_handler({});
    master_->hide();
    // Deferred because this method may be running inside an event of that very window or its menu;
    // deletion waits until control is back in the event loop.
    master_->deleteLater();
}

} // namespace pixelsieve::app
