// Input: the file and folder choosers, drops onto the window, and starting a run over them.

#include "app/Application.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>

#include <filesystem>
#include <utility>

#include "app/ChooserFilters.h"
#include "app/DropArea.h"
#include "app/RootWindow.h"
#include "engine/ConversionFormat.h"
#include "engine/pdf/PdfOptions.h"
#include "platform/Utf8Path.h"
#include "run/DropText.h"
#include "run/OutputPlace.h"
#include "run/ProcessingThread.h"
#include "run/TargetGathering.h"
#include "settings/KindSettings.h"

namespace pixelsieve::app {

namespace {

constexpr const char* settings_error_title = "設定エラー";
constexpr const char* no_kind_warning = "対象ファイル形式が選択されていません。\n"
                                        "メニューの「ファイル」→「設定」から設定してください。";
constexpr const char* no_custom_folder_warning =
    "出力方法で「指定フォルダに保存」を選びましたが、フォルダが指定されていません。\n"
    "メニューの「ファイル」→「設定」から設定してください。";

std::filesystem::path local_path(const QString& text)
{
    return platform::from_utf8(text.toStdString());
}

std::vector<std::filesystem::path> local_paths(const QStringList& texts)
{
    std::vector<std::filesystem::path> paths;
    paths.reserve(texts.size());
    for (const QString& text : texts)
        paths.push_back(local_path(text));
    return paths;
}

} // namespace

void Application::setup_drag_and_drop()
{
    master_->setAcceptDrops(true);
    master_->set_drop_handler([this](QDropEvent* event) { drop_handler(event); });
    master_->set_drag_hover_handler([this](bool on) { show_drag_hover(on); });
    // The log is read-only; a drop onto it belongs to the window.
    log_text_->setAcceptDrops(false);
    log_text_->viewport()->setAcceptDrops(false);
}

void Application::show_drag_hover(bool on)
{
    // A drop during a run starts nothing, so nothing invites it.
    main_content_->set_highlighted(on && !run_in_progress());
}

void Application::drop_handler(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data == nullptr)
        return;
    std::vector<std::filesystem::path> paths;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths.push_back(local_path(url.toLocalFile()));
    } else {
        for (const std::string& item : run::split_drop_text(data->text().toStdString()))
            paths.push_back(platform::from_utf8(item));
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
        modal_boxes_.show_warning(settings_error_title, no_kind_warning);
        return;
    }
    const QStringList chosen = modal_boxes_.choose_files(
        "処理するファイルを選択", file_chooser_filters(extensions), chooser_folder_.start());
    if (chosen.isEmpty())
        return;
    chooser_folder_.remember_file(chosen.front());
    start_processing(local_paths(chosen));
}

void Application::select_folder()
{
    // No test first: start_processing warns once a folder has been chosen.
    const QString chosen =
        modal_boxes_.choose_folder("処理するフォルダを選択", chooser_folder_.start());
    if (chosen.isEmpty())
        return;
    chooser_folder_.remember_folder(chosen);
    start_processing({local_path(chosen)});
}

std::vector<std::string> Application::get_allowed_extensions() const
{
    return run::get_allowed_extensions(settings::enabled_kinds(app_settings_));
}

void Application::start_processing(const std::vector<std::filesystem::path>& paths)
{
    if (run_in_progress())
        return; // a drop during a run
    const std::vector<std::string> extensions = get_allowed_extensions();
    if (extensions.empty()) {
        modal_boxes_.show_warning(settings_error_title, no_kind_warning);
        return;
    }
    const run::SortedPaths sorted = run::sort_paths(paths, extensions);
    if (sorted.empty())
        return;
    if (run::parse_output_place(output_option_->text()) == run::OutputPlace::custom &&
        custom_output_path_->text().empty()) {
        modal_boxes_.show_warning(settings_error_title, no_custom_folder_warning);
        return;
    }
    show_log_view();
    // The search runs here, before the worker exists; its line shows once the pump runs again.
    std::vector<std::filesystem::path> documents =
        run::collect_documents(sorted, extensions, recursive_search_->boolean(), *message_queue_);
    start_worker(std::move(documents));
}

void Application::start_worker(std::vector<std::filesystem::path> files)
{
    cancel_requested_->clear();
    set_progress(0);
    set_run_in_progress(true);
    const bool started = run_workers_.start(
        [queue = message_queue_, cancel = cancel_requested_, files = std::move(files),
         place = run::output_place_for_setting(output_option_->text()),
         custom = platform::from_utf8(custom_output_path_->text()).make_preferred(),
         format = engine::conversion_format_for_setting(conversion_format_->text()),
         pdf = engine::PdfOptions{pdf_keep_transparency_->boolean()},
         pictures = run::PictureHandling{skip_duplicates_->boolean(), write_manifest_->boolean()}] {
            run::Extractors extractors = run::Extractors::real(pdf);
            extractors.pictures = pictures;
            run::processing_thread(files, place, custom, format, *queue, *cancel, extractors);
        });
    // The pump ends the run on its closing message, which only a worker sends.
    if (!started) {
        message_queue_->put(run::RunMessage::log("エラー: 処理を開始できません"));
        message_queue_->put(run::RunMessage::state(run::RunState::finished));
    }
}

} // namespace pixelsieve::app
