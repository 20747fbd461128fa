// The message pump on its own: each run message becomes its signal, in the order posted, log
// lines batched between the others; the closing state clears the run mark before the window
// hears of it; the timer runs while a run does and sleeps outside one until a message comes.

#include <QObject>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/RunDisplay.h"
#include "run/MessageQueue.h"
#include "run/RunMessage.h"
#include "tests/support/QtTestMain.h"

using namespace pixelsieve;
using run::RunMessage;
using run::RunState;

Q_DECLARE_METATYPE(std::vector<RunMessage>)

class RunDisplayTest : public QObject {
    Q_OBJECT

    std::shared_ptr<run::MessageQueue> queue_;
    std::unique_ptr<app::RunDisplay> display_;
    QStringList heard_;

    void post(const std::vector<RunMessage>& messages)
    {
        for (const RunMessage& message : messages)
            queue_->put(message);
    }

  private slots:
    void init()
    {
        queue_ = std::make_shared<run::MessageQueue>();
        display_ = std::make_unique<app::RunDisplay>(queue_);
        heard_.clear();
        auto* d = display_.get();
        connect(d, &app::RunDisplay::log_lines, this,
                [this](const QStringList& lines) { heard_ << "lines " + lines.join('|'); });
        connect(d, &app::RunDisplay::progress, this,
                [this](double percent) { heard_ << QString("progress %1").arg(percent); });
        connect(d, &app::RunDisplay::run_started, this, [this] { heard_ << "started"; });
        connect(d, &app::RunDisplay::run_ended, this, [this, d](bool cancelled) {
            heard_ << QString(cancelled ? "cancelled" : "finished") +
                          (d->run_in_progress() ? " (still running)" : "");
        });
        connect(d, &app::RunDisplay::output_folder, this, [this](const std::string& path) {
            heard_ << "folder " + QString::fromStdString(path);
        });
    }

    void cleanup()
    {
        display_.reset();
        queue_.reset();
    }

    void onePassTellsEveryMessageInOrder_data()
    {
        QTest::addColumn<std::vector<RunMessage>>("messages");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("a burst") << std::vector{RunMessage::log("a"), RunMessage::log("b"),
                                                RunMessage::progress(42.5),
                                                RunMessage::enable_open_folder("/out/amedia"),
                                                RunMessage::log("c")}
                                 << QStringList{"lines a|b", "progress 42.5", "folder /out/amedia",
                                                "lines c"};
        QTest::newRow("a whole run")
            << std::vector{RunMessage::log("フォルダ内を検索中..."),
                           RunMessage::state(RunState::start),
                           RunMessage::log("(1/1): 報告書.pdf"),
                           RunMessage::document_progress(50.0),
                           RunMessage::progress(100.0),
                           RunMessage::log("--- すべての処理が完了しました ---\n"),
                           RunMessage::state(RunState::finished)}
            << QStringList{"lines フォルダ内を検索中...",
                           "started",
                           "lines (1/1): 報告書.pdf",
                           "progress 50",
                           "progress 100",
                           "lines --- すべての処理が完了しました ---\n",
                           "finished"};
        QTest::newRow("a cancel") << std::vector{RunMessage::state(RunState::start),
                                                 RunMessage::progress(20.0),
                                                 RunMessage::state(RunState::cancelled)}
                                  << QStringList{"started", "progress 20", "cancelled"};
    }

    void onePassTellsEveryMessageInOrder()
    {
        QFETCH(std::vector<RunMessage>, messages);
        QFETCH(QStringList, heard);
        display_->set_run_in_progress(true);
        post(messages);
        display_->process_message_queue();
        QCOMPARE(heard_, heard);
        QVERIFY(queue_->empty());
    }

    // A message posted while the pass runs (here by a listener) is handled in the same pass.
    void messagesPostedDuringAPassAreTakenByIt()
    {
        bool posted = false;
        connect(display_.get(), &app::RunDisplay::progress, this, [&] {
            if (!std::exchange(posted, true))
                queue_->put(RunMessage::log("late"));
        });
        post({RunMessage::progress(10.0)});
        display_->process_message_queue();
        QCOMPARE(heard_, (QStringList{"progress 10", "lines late"}));
    }

    void thePumpRunsDuringARunAndSleepsOutsideOne()
    {
        QTimer* timer = display_->pump_timer();
        QCOMPARE(timer->interval(), app::pump_period_ms);
        display_->process_message_queue();
        QVERIFY(!timer->isActive()); // nothing found, no run
        display_->set_run_in_progress(true);
        display_->process_message_queue();
        QVERIFY(timer->isActive()); // a run polls even when nothing came
        post({RunMessage::state(RunState::start), RunMessage::state(RunState::finished)});
        display_->process_message_queue();
        QVERIFY(!display_->run_in_progress());
        QVERIFY(timer->isActive()); // once more after a pass that found something
        timer->stop();
        display_->process_message_queue();
        QVERIFY(!timer->isActive());
    }

    // A worker's first message to the empty queue wakes the sleeping pump, which takes it.
    void aMessageFromAnotherThreadWakesThePump()
    {
        QVERIFY(!display_->pump_timer()->isActive());
        std::thread worker([queue = queue_] { queue->put(RunMessage::log("from the worker")); });
        worker.join();
        QTRY_COMPARE(heard_, QStringList{"lines from the worker"});
    }

    // The queue outlives the display (a worker keeps it): posting then calls no one.
    void aQueueThatOutlivesItsDisplayStaysUsable()
    {
        display_.reset();
        std::thread worker([queue = queue_] { queue->put(RunMessage::log("after")); });
        worker.join();
        QCoreApplication::processEvents();
        QCOMPARE(queue_->drain(), std::vector{RunMessage::log("after")});
        QCOMPARE(heard_, QStringList());
    }
};

PIXELSIEVE_QTEST_MAIN(RunDisplayTest)
#include "RunDisplayTest.moc"
