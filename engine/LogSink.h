#pragma once
// Where an extractor's log lines go. The run's message queue is one; the engine knows no more
// of the run than this.

#include <string>

namespace pixelsieve::engine {

class LogSink {
  public:
    // Adds one log line (no line break at its end). Safe from any thread; never waits for
    // whoever reads the lines.
    virtual void log(std::string line) = 0;
    // How far the extractor is through the document, 0 to 1, for a display between the
    // documents' ends. Safe from any thread; a sink that shows no such thing ignores it.
    virtual void document_progress(double /*fraction*/) {}

  protected:
    ~LogSink() = default;
};

} // namespace pixelsieve::engine
