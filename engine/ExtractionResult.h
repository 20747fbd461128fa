#pragma once
// The outcome of one document: an output folder, no media, or a failure text.

#include <filesystem>
#include <string>

namespace pixelsieve::engine {

class ExtractionResult {
  public:
    enum class Kind { OutputFolder, NoMedia, Failure };

    static ExtractionResult output_folder(std::filesystem::path folder);
    static ExtractionResult no_media();
    static ExtractionResult failure(std::string text);

    Kind kind() const { return kind_; }
    bool is_output_folder() const { return kind_ == Kind::OutputFolder; }
    bool is_no_media() const { return kind_ == Kind::NoMedia; }
    bool is_failure() const { return kind_ == Kind::Failure; }

    // The folder; empty unless kind() is OutputFolder.
    const std::filesystem::path& folder() const { return folder_; }
    // The failure text; empty unless kind() is Failure.
    const std::string& failure_text() const { return text_; }

    // Folder path, "No Media" or the failure text, for logs and test output.
    std::string to_string() const;

    friend bool operator==(const ExtractionResult&, const ExtractionResult&) = default;

  private:
    ExtractionResult(Kind kind, std::filesystem::path folder, std::string text);

    Kind kind_;
    std::filesystem::path folder_;
    std::string text_;
};

} // namespace pixelsieve::engine
