// What the window tells of a run as it goes and once it has ended: the last run's line on the
// welcome view, failure lines drawn in the theme's error colour (text unchanged), a log that can
// be scrolled back during a run, and the cancel heard at once.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/LastRunLogWindow.h"
#include "app/LogLines.h"
#include "app/RootWindow.h"
#include "run/RunMessage.h"
#include "tests/app/WindowSuite.h"
#include "tests/support/QtTestMain.h"
#include "widgets/Theme.h"

using namespace pixelsieve;
using run::RunMessage;
using run::RunState;

// Plays scripted run messages into an application window and checks what a user would then see:
// label texts, the current view, line colours and scroll position. A test opens its window with
// open_window, hands batches to post, and can compare straight away because post pumps the queue
// itself. Tests with a _data partner run once per row, fetching columns by name. The failure line
// table at the end needs no window and calls the classifier directly, while the log tests check
// the same rule through drawn colours.
Q_DECLARE_METATYPE(std::vector<RunMessage>)

namespace {

// The newline at the end is part of the message text, unlike the other log messages in the rows
// below.
const std::string completion = "--- すべての処理が完了しました ---\n";
const QString way = " (表示 → 前回のログを表示...)";

// Lines of the log with the colour each is drawn in; no colour for the text's own.
QList<std::pair<QString, QColor>> drawn_lines(QPlainTextEdit* log)
{
    // Colours are read from the layout's extra formats, not from the characters' own formats in
    // the document, so colouring a line leaves its plain text as it was.
    QList<std::pair<QString, QColor>> lines;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        QColor colour;
        // A block's length counts its paragraph separator, hence the minus one: "(1/6): a.docx"
        // has 13 characters and length 14, and only a range from 0 of length 13 counts. A partly
        // coloured line keeps the invalid default colour.
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (range.start == 0 && range.length == block.length() - 1)
                colour = range.format.foreground().color();
        // Text that ends in a newline leaves an empty last block; skipping it lets the result
        // match the list of posted lines one to one.
        if (!block.text().isEmpty())
            lines.append({block.text(), colour});
    }
    return lines;
}

} // namespace

class RunResultTest : public test::WindowSuite {
    Q_OBJECT

  private:
    // Declared under plain private, not private slots, so that Qt Test does not run it as a test.
    app::Application* open_window()
    {
        new_window();
        // The fixed size bounds how many log lines fit, which the scrolling test relies on to
        // overflow the view. The window must also be shown, since isVisible is false for a child
        // of a hidden window.
        root_->resize(700, 500);
        root_->show();
        return window_;
    }

    void post(const std::vector<RunMessage>& messages)
    {
        // The whole batch is queued before the one pass, so a call stands for messages that
        // arrived together; separate calls make separate passes.
        for (const auto& message : messages)
            window_->message_queue()->put(message);
        window_->process_message_queue();
    }

  private slots:
    void initTestCase() { use_program_fonts(); }
    // Qt Test calls init and cleanup around each data row, so no row sees the window of the one
    // before. Cleanup also runs when a check has ended the test early.
    void init() { use_fresh_appdata(); }
    void cleanup() { close_everything(); }

    void lastRunLine_data()
    {
        QTest::addColumn<std::vector<RunMessage>>("messages");
        QTest::addColumn<QString>("line");
        // One such message stands for one output folder; the number expected in each row equals
        // how often it is posted there.
        const auto folder = RunMessage::enable_open_folder("/tmp/amedia");
        QTest::newRow("two of three written, one failed")
            << std::vector<RunMessage>{RunMessage::state(RunState::start),
                                       RunMessage::log("--- 3個の対象を処理します ---"),
                                       RunMessage::log("(1/3): a.docx"),
                                       RunMessage::log("  -> 完了"),
                                       folder,
                                       RunMessage::log("(2/3): b.docx"),
                                       RunMessage::log(
                                           "  -> Office形式ではないか、ファイルが破損しています。"),
                                       RunMessage::log("(3/3): c.pdf"),
                                       RunMessage::log("  -> 完了 (出力先: cmedia_2)"),
                                       folder,
                                       RunMessage::log(completion),
                                       RunMessage::state(RunState::finished)}
            << "前回の処理: 3 件中 2 件の出力フォルダを作成、失敗 1 件" + way;
        // Both documents give a failure line and no folder message follows, so the line reads 0
        // folders and 2 failures although the run itself finished normally.
        QTest::newRow("every document failed")
            << std::vector<RunMessage>{RunMessage::state(RunState::start),
                                       RunMessage::log("--- 2個の対象を処理します ---"),
                                       RunMessage::log("(1/2): a.pdf"),
                                       RunMessage::log("  -> PDF/AIの解析エラー: no objects found"),
                                       RunMessage::log("(2/2): b.txt.docx"),
                                       RunMessage::log("  -> エラー: Permission denied"),
                                       RunMessage::log(completion),
                                       RunMessage::state(RunState::finished)}
            << "前回の処理: 2 件中 0 件の出力フォルダを作成、失敗 2 件" + way;
        // Failed conversions have a count of their own: a.docx has two and still yields its
        // folder. The skipped b.pdf is neither a folder nor a failure, so the 3 documents give 1
        // folder and 1 failure, from c.odt.
        QTest::newRow("failed conversions, no images, unsupported")
            << std::vector<RunMessage>{RunMessage::state(RunState::start),
                                       RunMessage::log("--- 3個の対象を処理します ---"),
                                       RunMessage::log("(1/3): a.docx"),
                                       RunMessage::log("  -> 画像変換失敗: image1.emf (理由)"),
                                       RunMessage::log("  -> 画像変換失敗: image2.wmf (理由)"),
                                       RunMessage::log("  -> 完了"),
                                       folder,
                                       RunMessage::log("(2/3): b.pdf"),
                                       RunMessage::log("  -> スキップ: 画像なし"),
                                       RunMessage::log("(3/3): c.odt"),
                                       RunMessage::log(
                                           "  -> サポートされていないファイル形式です。"),
                                       RunMessage::log(completion),
                                       RunMessage::state(RunState::finished)}
            << "前回の処理: 3 件中 1 件の出力フォルダを作成、失敗 1 件、画像変換失敗 2 件" + way;
        // Only this wording tells how many documents were reached: one heading, (1/5), came before
        // the cancel, so 1 of 5. No completion line is posted.
        QTest::newRow("cancelled")
            << std::vector<RunMessage>{RunMessage::state(RunState::start),
                                       RunMessage::log("--- 5個の対象を処理します ---"),
                                       RunMessage::log("(1/5): a.docx"),
                                       RunMessage::log("  -> 完了"),
                                       folder,
                                       RunMessage::progress(20.0),
                                       RunMessage::state(RunState::cancelled)}
            << "前回の処理 (キャンセル): 5 件中 1 件を処理、1 件の出力フォルダを作成、失敗 0 件" +
                   way;
        // The search line comes before the start state, and a total of 0 replaces the counts with
        // a sentence of its own.
        QTest::newRow("no documents")
            << std::vector<RunMessage>{RunMessage::log("フォルダ内を検索中..."),
                                       RunMessage::state(RunState::start),
                                       RunMessage::log("--- 0個の対象を処理します ---"),
                                       RunMessage::log("処理対象ファイルが見つかりませんでした。"),
                                       RunMessage::state(RunState::finished)}
            << "前回の処理: 対象ファイルが見つかりませんでした" + way;
    }

    // The welcome view tells how the last run went, from the messages of that run only.
    void lastRunLine()
    {
        QFETCH(std::vector<RunMessage>, messages);
        QFETCH(QString, line);
        auto* w = open_window();
        QVERIFY(!w->last_run_label()->isVisible());
        // An earlier run's counts are not carried over.
        post({RunMessage::state(RunState::start), RunMessage::log("--- 1個の対象を処理します ---"),
              RunMessage::log("(1/1): x.docx"), RunMessage::log("  -> エラー: x"),
              RunMessage::log(completion), RunMessage::state(RunState::finished)});
        QVERIFY(w->last_run_label()->isVisible());
        // Leaves the welcome view on purpose; otherwise the check below that the end of a run
        // brings it back would prove nothing.
        w->show_log_view();
        post(messages);
        QCOMPARE(w->views()->currentWidget(), w->welcome_frame());
        QVERIFY(w->last_run_label()->isVisible());
        // With the first row, a failure carried over from the earlier run would read 失敗 2 件
        // instead of 失敗 1 件.
        QCOMPARE(w->last_run_label()->text(), line);
    }

    // Failure lines are drawn in the error colour of the theme in force, in the window's log and
    // in "前回のログ"; the text, and so what is copied or saved, stays the same.
    void failureLinesAreDrawnInTheErrorColour()
    {
        const QStringList lines = {
            "--- 6個の対象を処理します ---",
            "(1/6): a.docx",
            "  -> 完了",
            "(2/6): b.docx",
            "  -> Office形式ではないか、ファイルが破損しています。",
            "  -> エラー: 出力フォルダを作れません",
            "  -> PDF/AIの解析エラー: broken xref",
            "  -> サポートされていないファイル形式です。",
            "  -> 画像変換失敗: image1.emf (理由)",
            "  -> スキップ: 画像なし",
            "(3/6): エラー: という名前.docx",
        };
        // Zero-based indices into lines. Index 10 stays out although its file name contains エラー:
        // because it is a document heading, not an indented result line.
        const QSet<int> failures = {4, 5, 6, 7, 8};
        auto* w = open_window();
        w->show_log_view();
        // A failed check returns from this lambda only, and the test goes on after it. The size
        // comparison comes first so that a short log ends the check before drawn is indexed past
        // its end.
        const auto check = [&](QPlainTextEdit* log) {
            // Read on each call, because the theme is switched between calls.
            const QColor error = widgets::error_colour(widgets::applied_theme_variant());
            const auto drawn = drawn_lines(log);
            QCOMPARE(drawn.size(), lines.size());
            for (int i = 0; i < lines.size(); ++i) {
                QCOMPARE(drawn[i].first, lines[i]);
                // Works both ways: a failure line must have the error colour and any other line
                // must not.
                QVERIFY2((drawn[i].second == error) == failures.contains(i), qPrintable(lines[i]));
            }
        };
        std::vector<RunMessage> messages{RunMessage::state(RunState::start)};
        for (const QString& line : lines)
            messages.push_back(RunMessage::log(line.toStdString()));
        post(messages);
        check(w->log_text());
        QCOMPARE(w->log_text()->toPlainText(), lines.join('\n') + '\n');
        w->light_mode_action()->trigger(); // the colour follows the theme
        // If both themes shared one error colour, the checks after a switch would pass without any
        // redrawing.
        QVERIFY(widgets::error_colour(widgets::ThemeVariant::light) !=
                widgets::error_colour(widgets::ThemeVariant::dark));
        check(w->log_text());

        // The run is ended before its log is opened as the last run's; the state message adds no
        // text, so the same lines are expected there.
        post({RunMessage::state(RunState::finished)});
        w->show_last_log_action()->trigger();
        app::LastRunLogWindow* log_window = w->last_run_log_window();
        QVERIFY(log_window);
        check(log_window->log_text);
        QCOMPARE(log_window->log(), lines.join('\n') + '\n');
        // The light theme was applied above, so this is a real change, made while the log window
        // is already open.
        w->dark_mode_action()->trigger();
        check(log_window->log_text);
    }

    // A reader who scrolls back during a run stays there while lines come in; back at the end,
    // the log follows the new lines again.
    void theLogCanBeScrolledBackDuringARun()
    {
        auto* w = open_window();
        w->show_log_view();
        // Numbers count lines starting at from, so lines(201, 50) gives 201 to 250 and the next
        // batch starts at 251.
        const auto lines = [](int from, int count) {
            std::vector<RunMessage> batch;
            for (int i = from; i < from + count; ++i)
                batch.push_back(RunMessage::log("(" + std::to_string(i) + "/999): 文書.docx"));
            return batch;
        };
        post({RunMessage::state(RunState::start)});
        post(lines(1, 200));
        QScrollBar* bar = w->log_text()->verticalScrollBar();
        // Makes sure that position 10, used below, lies well away from the end.
        QVERIFY(bar->maximum() > 20);
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(10);
        post(lines(201, 50));
        post(lines(251, 1));
        QCOMPARE(bar->value(), 10);
        bar->setValue(bar->maximum());
        // Taken before the next batch, to show that the range grew and the bar moved with it
        // rather than staying at the old end.
        const int end = bar->maximum();
        post(lines(252, 50));
        QVERIFY(bar->maximum() > end);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // キャンセル is answered at once in the status line, which shows the settings again once the
    // run has ended; the cancel itself is still the worker's, after the document in hand.
    void cancelIsShownAtOnce()
    {
        auto* w = open_window();
        const QString settings_line = w->status_label()->text();
        // No worker is started here, so the run is marked by hand before the button is clicked.
        w->set_run_in_progress(true);
        w->show_log_view();
        post({RunMessage::state(RunState::start), RunMessage::log("(1/3): a.pdf")});
        QTest::mouseClick(w->cancel_button(), Qt::LeftButton);
        QCOMPARE(w->status_label()->text(), QString("キャンセルしています..."));
        QVERIFY(w->cancel_requested()->is_set());
        QCOMPARE(w->views()->currentWidget(), w->log_frame());
        w->update_status_display(); // as after the settings dialog: still cancelling
        QCOMPARE(w->status_label()->text(), QString("キャンセルしています..."));
        // The test answers in the worker's place; until this message the cancelling text has to
        // stay.
        post({RunMessage::state(RunState::cancelled)});
        QCOMPARE(w->status_label()->text(), settings_line);
        // Outside a run the button is disabled and the flag alone would change nothing seen.
        w->request_cancel();
        QCOMPARE(w->status_label()->text(), settings_line);
    }

    void failureLinesAreKnownByTheirTexts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("failure");
        QTest::newRow("office") << "  -> Office形式ではないか、ファイルが破損しています。" << true;
        QTest::newRow("error") << "  -> エラー: x" << true;
        QTest::newRow("pdf") << "  -> PDF/AIの解析エラー: x" << true;
        QTest::newRow("unsupported") << "  -> サポートされていないファイル形式です。" << true;
        // Counts as a failure for the colour, though the last run's line tallies it apart from
        // failed documents.
        QTest::newRow("conversion") << "  -> 画像変換失敗: a.emf (x)" << true;
        QTest::newRow("done") << "  -> 完了" << false;
        QTest::newRow("no images") << "  -> スキップ: 画像なし" << false;
        QTest::newRow("not indented") << "エラー: 処理を開始できません" << false;
        QTest::newRow("a heading naming an error") << "(1/1): エラー: .docx" << false;
        // The Office text has to match to its end, whereas the エラー: and analysis error lines may
        // carry any detail after the colon.
        QTest::newRow("office text with more after it")
            << "  -> Office形式ではないか、ファイルが破損しています。です" << false;
    }
    void failureLinesAreKnownByTheirTexts()
    {
        QFETCH(QString, line);
        QFETCH(bool, failure);
        QCOMPARE(app::is_failure_line(line), failure);
    }
};

// The moc include has to follow the class, because a Q_OBJECT class defined in a source file needs
// its generated code in the same unit.
PIXELSIEVE_QTEST_MAIN(RunResultTest)
#include "RunResultTest.moc"
