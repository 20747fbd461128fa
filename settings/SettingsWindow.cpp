#include "settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "engine/ConversionFormat.h"
#include "run/DocumentKinds.h"
#include "run/OutputPlace.h"
#include "widgets/ChooserFolder.h"
#include "widgets/Theme.h"

namespace pixelsieve::settings {

namespace {

QString qt_text(const std::string& text)
{
    return QString::fromStdString(text);
}

// A check box that shows `setting` and flips it.
QCheckBox* bound_check_box(const QString& text, LiveSetting* setting, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setChecked(setting->boolean());
    QObject::connect(setting, &LiveSetting::changed, box,
                     [box, setting] { box->setChecked(setting->boolean()); });
    QObject::connect(box, &QCheckBox::toggled, setting, [setting](bool on) { setting->set(on); });
    return box;
}

// The extensions of `choice`, one line for each reader.
std::string extension_lines(run::KindChoice choice)
{
    std::string text;
    const run::DocumentKind* previous = nullptr;
    for (const run::DocumentKind& kind : run::document_kinds()) {
        if (kind.choice != choice)
            continue;
        if (previous)
            text += previous->reader == kind.reader ? " " : "\n";
        text += kind.extension;
        previous = &kind;
    }
    return text;
}

// Ticks the radio button whose value `setting` holds; with any other value both stay clear.
void show_output_option(QButtonGroup* group, const std::vector<std::string>& values,
                        const LiveSetting* setting)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == setting->text()) {
            group->button(static_cast<int>(i))->setChecked(true);
            return;
        }
    }
    // An exclusive group keeps one button ticked, so lift it while clearing both.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(false);
    group->setExclusive(true);
}

// The combo box shows the setting's text: the entry of that text, or, for a text outside the
// list, the text itself with no entry picked.
void show_conversion_format(QComboBox* combo, const LiveSetting* setting)
{
    const QString text = qt_text(setting->text());
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setPlaceholderText(index < 0 ? text : QString());
    combo->setCurrentIndex(index);
}

QGroupBox* labelled_frame(const QString& caption, QWidget* parent)
{
    auto* frame = new QGroupBox(caption, parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    return frame;
}

QFrame* tab_frame(QWidget* parent)
{
    auto* tab = new QFrame(parent);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    return tab;
}

// A labelled frame fills its tab's width and, at its natural height, stands centred in its
// share of the tab's spare height.
void add_labelled_frame(QFrame* tab, QGroupBox* frame)
{
    static_cast<QVBoxLayout*>(tab->layout())->addWidget(frame, 1, Qt::AlignVCenter);
}

} // namespace

const std::vector<std::string>& SettingsWindow::conversion_formats()
{
    using engine::ConversionFormat;
    static const std::vector<std::string> formats{
        std::string(engine::conversion_format_text(ConversionFormat::none)),
        std::string(engine::conversion_format_text(ConversionFormat::jpeg)),
        std::string(engine::conversion_format_text(ConversionFormat::png))};
    return formats;
}

SettingsWindow::SettingsWindow(QWidget* master, const SettingsMap& app_settings,
                               widgets::ChooserFolder* chooser_folder)
    : QDialog(master), master(master), app_settings(app_settings),
      choose_folder([](QWidget* parent, const QString& title, const QString& start) {
          return QFileDialog::getExistingDirectory(parent, title, start);
      }),
      chooser_folder_(chooser_folder)
{
    setWindowTitle("設定");
    // A parent makes the window transient for it; application modality blocks every other
    // window until this one is gone.
    setWindowModality(Qt::ApplicationModal);
    for (const auto& [key, live] : app_settings)
        backup.emplace_back(key, live->value());
    create_widgets();
    show();
}

LiveSetting* SettingsWindow::setting(std::string_view key) const
{
    for (const auto& [name, live] : app_settings) {
        if (name == key)
            return live;
    }
    return nullptr;
}

void SettingsWindow::create_widgets()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* main_frame = new QFrame(this);
    outer->addWidget(main_frame, 1);
    auto* main_layout = new QVBoxLayout(main_frame);
    main_layout->setContentsMargins(15, 15, 15, 15);
    main_layout->setSpacing(0);

    auto* notebook = new QTabWidget(main_frame);
    main_layout->addWidget(notebook, 1);
    main_layout->addSpacing(15);

    // "一般": the document kinds and the search of sub-folders.
    QFrame* general_tab = tab_frame(notebook);
    QGroupBox* target_frame = labelled_frame("対象ファイル形式", general_tab);
    for (const run::KindChoiceText& choice : run::kind_choices()) {
        QCheckBox* box =
            bound_check_box(QString::fromUtf8(choice.dialog_text.data(),
                                              static_cast<qsizetype>(choice.dialog_text.size())),
                            setting(choice.settings_key), target_frame);
        if (choice.choice == run::KindChoice::More)
            box->setToolTip(QString::fromStdString(extension_lines(choice.choice)));
        target_frame->layout()->addWidget(box);
    }
    for (int i = 0; i < target_frame->layout()->count(); ++i)
        target_frame->layout()->itemAt(i)->setAlignment(Qt::AlignLeft);
    add_labelled_frame(general_tab, target_frame);

    static_cast<QVBoxLayout*>(general_tab->layout())->addSpacing(10);
    QGroupBox* search_frame = labelled_frame("検索オプション", general_tab);
    static_cast<QVBoxLayout*>(search_frame->layout())
        ->addWidget(bound_check_box("サブフォルダ内も検索する (フォルダ選択時)",
                                    setting("recursive_search"), search_frame),
                    0, Qt::AlignLeft);
    add_labelled_frame(general_tab, search_frame);
    notebook->addTab(general_tab, "一般");

    // "出力": beside each document, or all in one chosen folder.
    QFrame* output_tab = tab_frame(notebook);
    QGroupBox* output_frame = labelled_frame("出力先", output_tab);
    auto* output_layout = static_cast<QVBoxLayout*>(output_frame->layout());
    auto* alongside_radio = new QRadioButton("元のファイルと同じ場所に保存", output_frame);
    output_layout->addWidget(alongside_radio, 0, Qt::AlignLeft);
    output_layout->addSpacing(5);

    auto* custom_path_frame = new QFrame(output_frame);
    output_layout->addWidget(custom_path_frame);
    auto* custom_layout = new QHBoxLayout(custom_path_frame);
    custom_layout->setContentsMargins(0, 0, 0, 0);
    custom_layout->setSpacing(0);
    auto* custom_radio = new QRadioButton("指定フォルダにまとめて保存:", custom_path_frame);
    custom_layout->addWidget(custom_radio);
    custom_layout->addSpacing(5);
    custom_path_entry = new QLineEdit(custom_path_frame);
    custom_path_entry->setReadOnly(true);
    // Read without a label of its own; the radio button beside it names the choice.
    custom_path_entry->setAccessibleName("保存先フォルダ");
    // Wide enough at the dialog's natural size for a folder's own name, not just a fragment.
    custom_path_entry->setMinimumWidth(
        custom_path_entry->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 30);
    custom_layout->addWidget(custom_path_entry, 1);
    custom_layout->addSpacing(5);
    custom_path_button = new QPushButton("参照...", custom_path_frame);
    custom_layout->addWidget(custom_path_button);
    add_labelled_frame(output_tab, output_frame);
    // Each box only where the map holds its setting.
    LiveSetting* skip_duplicates = setting("skip_duplicates");
    LiveSetting* write_manifest = setting("write_manifest");
    if (skip_duplicates || write_manifest) {
        static_cast<QVBoxLayout*>(output_tab->layout())->addSpacing(10);
        QGroupBox* pictures_frame = labelled_frame("画像の保存", output_tab);
        auto* pictures_layout = static_cast<QVBoxLayout*>(pictures_frame->layout());
        if (skip_duplicates)
            pictures_layout->addWidget(
                bound_check_box("同じ画像は1回だけ保存する", skip_duplicates, pictures_frame), 0,
                Qt::AlignLeft);
        if (write_manifest) {
            QCheckBox* box =
                bound_check_box("画像の一覧を書き出す", write_manifest, pictures_frame);
            box->setToolTip("出力フォルダごとに manifest.jsonl を書き出します");
            pictures_layout->addWidget(box, 0, Qt::AlignLeft);
        }
        add_labelled_frame(output_tab, pictures_frame);
    }
    notebook->addTab(output_tab, "出力");

    LiveSetting* output_option = setting("output_option");
    static const std::vector<std::string> option_values{
        std::string(run::output_place_text(run::OutputPlace::alongside)),
        std::string(run::output_place_text(run::OutputPlace::custom))};
    // The two radio buttons sit in different frames; the group makes them one choice.
    auto* option_group = new QButtonGroup(this);
    option_group->addButton(alongside_radio, 0);
    option_group->addButton(custom_radio, 1);
    show_output_option(option_group, option_values, output_option);
    connect(output_option, &LiveSetting::changed, option_group, [option_group, output_option] {
        show_output_option(option_group, option_values, output_option);
    });
    connect(option_group, &QButtonGroup::idToggled, output_option,
            [output_option](int id, bool checked) {
                if (checked)
                    output_option->set(option_values[static_cast<std::size_t>(id)]);
            });

    LiveSetting* custom_output_path = setting("custom_output_path");
    show_custom_path();
    connect(custom_output_path, &LiveSetting::changed, custom_path_entry,
            [this] { show_custom_path(); });
    connect(custom_path_button, &QPushButton::clicked, this,
            &SettingsWindow::select_custom_output_folder);

    // "変換": the format every extracted image is converted to.
    QFrame* conversion_tab = tab_frame(notebook);
    QGroupBox* conversion_frame = labelled_frame("画像形式の変換", conversion_tab);
    auto* conversion_layout = static_cast<QVBoxLayout*>(conversion_frame->layout());
    conversion_layout->addWidget(
        new QLabel("抽出した画像を自動で変換する形式を選択:", conversion_frame), 0, Qt::AlignLeft);
    conversion_layout->addSpacing(5);
    format_combo = new QComboBox(conversion_frame);
    for (const std::string& format : conversion_formats())
        format_combo->addItem(qt_text(format));
    format_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A text from outside the list is drawn as the placeholder; it should read as the value
    // it is, not greyed out.
    QPalette combo_palette = format_combo->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        combo_palette.setColor(group, QPalette::PlaceholderText,
                               combo_palette.color(group, QPalette::ButtonText));
    format_combo->setPalette(combo_palette);
    conversion_layout->addWidget(format_combo, 0, Qt::AlignLeft);
    // Off, a PDF image comes out without its mask, as MuPDF hands it out.
    if (LiveSetting* keep = setting("pdf_keep_transparency")) {
        conversion_layout->addSpacing(10);
        QCheckBox* keep_box = bound_check_box("PDFの画像の透明部分を保つ", keep, conversion_frame);
        keep_box->setToolTip("マスクや透明度を持つPDFの画像を、透明部分を含むPNGとして保存します"
                             " (JPEGに変換するときは白の上に合成します)");
        conversion_layout->addWidget(keep_box, 0, Qt::AlignLeft);
    }
    add_labelled_frame(conversion_tab, conversion_frame);
    notebook->addTab(conversion_tab, "変換");

    LiveSetting* conversion_format = setting("conversion_format");
    show_conversion_format(format_combo, conversion_format);
    connect(conversion_format, &LiveSetting::changed, format_combo,
            [this, conversion_format] { show_conversion_format(format_combo, conversion_format); });
    // Only a pick by the user writes the setting.
    connect(format_combo, &QComboBox::activated, conversion_format,
            [this, conversion_format](int index) {
                conversion_format->set(format_combo->itemText(index).toStdString());
            });

    // The buttons at the right end: "OK", then "キャンセル".
    auto* button_frame = new QFrame(main_frame);
    main_layout->addWidget(button_frame);
    auto* button_layout = new QHBoxLayout(button_frame);
    button_layout->setContentsMargins(0, 0, 0, 0);
    button_layout->setSpacing(0);
    button_layout->addStretch(1);
    auto* ok_button = new QPushButton("OK", button_frame);
    ok_button->setToolTip("変更した設定で閉じます");
    widgets::set_accent_style(ok_button);
    button_layout->addWidget(ok_button);
    button_layout->addSpacing(10);
    auto* cancel_button = new QPushButton("キャンセル", button_frame);
    cancel_button->setToolTip("開いたときの設定に戻して閉じます");
    button_layout->addWidget(cancel_button);
    // A dialog's push buttons are pressed by Enter unless told otherwise.
    for (auto* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    connect(ok_button, &QPushButton::clicked, this, &SettingsWindow::close_dialog);
    connect(cancel_button, &QPushButton::clicked, this, &SettingsWindow::cancel);
}

void SettingsWindow::show_custom_path()
{
    const QString path = QDir::toNativeSeparators(qt_text(setting("custom_output_path")->text()));
    custom_path_entry->setText(path);
    // The field is narrower than most paths: the end is the part that tells folders apart.
    custom_path_entry->setCursorPosition(int(path.size()));
    custom_path_entry->setToolTip(path);
}

void SettingsWindow::select_custom_output_folder()
{
    const QString start =
        widgets::ChooserFolder::output_folder_start(qt_text(setting("custom_output_path")->text()));
    const QString folder = choose_folder(this, "出力先フォルダを選択", start);
    if (folder.isEmpty())
        return;
    if (chooser_folder_)
        chooser_folder_->remember_folder(folder);
    // Qt's chooser writes "/"; the field and the settings file hold what Explorer shows.
    setting("custom_output_path")->set(QDir::toNativeSeparators(folder).toStdString());
    setting("output_option")->set(std::string("custom"));
}

void SettingsWindow::cancel()
{
    if (closing_)
        return;
    for (const auto& [key, value] : backup) {
        if (LiveSetting* live = setting(key))
            live->set(value);
    }
    close_dialog();
}

void SettingsWindow::close_dialog()
{
    if (closing_)
        return;
    closing_ = true;
    hide();
    deleteLater();
}

void SettingsWindow::accept()
{
    close_dialog();
}

void SettingsWindow::reject()
{
    cancel();
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    cancel();
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
        event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace pixelsieve::settings
