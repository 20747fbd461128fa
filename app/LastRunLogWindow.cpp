/*
 * Shows a finished run's log and saves it to a text file. set_log fills the text field, and
 * save_log later reads the same field back, so what is written is what the window holds. Saving
 * runs from the chooser through the extension rule to an atomic write, and only a failed write
 * raises a warning. The chooser and the warning are replaceable functions, set to real dialogs by
 * the constructor.
 */
#include "app/LastRunLogWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/FailureHighlighter.h"
#include "platform/AtomicSave.h"
#include "platform/Utf8Path.h"
#include "widgets/ChooserFolder.h"
#include "widgets/Theme.h"

namespace pixelsieve::app {

namespace {

constexpr const char* save_title = "ログを保存";
constexpr const char* suggested_name = "Pixelsieve_ログ.txt";

} // namespace

LastRunLogWindow::LastRunLogWindow(QWidget* parent, widgets::ChooserFolder& folder)
    : QDialog(parent), folder_(folder)
{
    setWindowTitle(last_run_log_title);
    setModal(false);
    resize(640, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);
    log_text = new QPlainTextEdit(this);
    log_text->setReadOnly(true);
    // Read-only text is selectable by mouse only; keyboard users select and copy too.
    log_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_text->setWordWrapMode(QTextOption::WordWrap);
    log_text->setFont(widgets::ui_font());
    log_text->setAccessibleName(last_run_log_title);
    // Not stored, because the log's document owns it.
    new FailureHighlighter(log_text);
    layout->addWidget(log_text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    save_button = new QPushButton("ログを保存...", this);
    save_button->setToolTip("このログを UTF-8 のテキスト ファイルに保存します");
    close_button = new QPushButton("閉じる", this);
    for (QPushButton* button : {save_button, close_button}) {
        // Buttons in a QDialog are auto-default, so without this Enter could press one of them
        // unasked.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(save_button, &QPushButton::clicked, this, &LastRunLogWindow::save_log);
    // reject hides the dialog without deleting it, so its text is still there when it is shown
    // again.
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);

    choose_save_file = [](QWidget* owner, const QString& title, const QString& start,
                          const QString& name) {
        // With no remembered folder the bare name is passed, which leaves the folder to the
        // chooser.
        const QString suggested = start.isEmpty() ? name : QDir(start).filePath(name);
        QFileDialog chooser(owner, title, suggested,
                            "テキスト ファイル (*.txt);;すべてのファイル (*)");
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        // The chooser's own overwrite question then asks about the name that is written.
        chooser.setDefaultSuffix("txt");
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
            return QString();
        return chooser.selectedFiles().front();
    };
    show_warning = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this, title, text);
    };
}

void LastRunLogWindow::set_log(const QString& text)
{
    // Replacing the text puts the view back at the top, hence the scroll afterwards.
    log_text->setPlainText(text);
    QScrollBar* bar = log_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString LastRunLogWindow::log() const
{
    return log_text->toPlainText();
}

void LastRunLogWindow::save_log()
{
    // An empty path from a cancelled chooser passes through with_text_extension unchanged, so the
    // check below still sees it.
    const QString path =
        with_text_extension(choose_save_file(this, save_title, folder_.start(), suggested_name));
    if (path.isEmpty())
        return;
    // Remembered before writing, so the next chooser opens there even if this write fails.
    folder_.remember_file(path);
    if (const auto failure = write_log(path, log()))
        show_warning(save_title, "ログを保存できませんでした: " + *failure);
}

QString LastRunLogWindow::with_text_extension(const QString& path)
{
    if (path.isEmpty())
        return path;
    // Only the file name is searched, so a dot in a folder does not count: "v1.2/log" becomes
    // "v1.2/log.txt".
    const QString name = QFileInfo(path).fileName();
    // An extension is a last "." with something other than dots before it.
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.b" has "a" before its last dot and is kept. ".txt" has nothing there and "..x" only a
    // dot, so both get ".txt" added. Without any dot the index is -1 and the loop does not run.
    bool has_extension = false;
    for (qsizetype i = 0; i < dot; ++i)
        has_extension = has_extension || name[i] != u'.';
    return has_extension ? path : path + ".txt";
}

std::optional<QString> LastRunLogWindow::write_log(const QString& path, const QString& text)
{
    const auto failure =
        platform::save_atomically(platform::from_utf8(path.toStdString()),
                                  text.toUtf8().toStdString(), platform::LineEnds::native);
    if (failure)
        return QString::fromStdString(failure->reason);
    return std::nullopt;
}

} // namespace pixelsieve::app
