#pragma once
// Making way for a document's output folder without touching anything of the user's.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace pixelsieve::engine {

class PictureLedger;

// Why an old output folder could not make way.
enum class OutputFolderClash {
    none,           // nothing there, or an old output folder removed with its contents
    not_a_folder,   // a file, link or other entry of the user's stands there; kept as it is
    holds_document, // the document itself lies inside the old folder; kept as it is
    cannot_remove,  // removing the old folder failed (`error` says why)
};

// Where the run has one document write: its output folder, and which folders are the run's
// output folders (no work folder may take their names).
struct OutputTarget {
    std::filesystem::path folder;
    // True for an output folder of the run; may be empty: none is known.
    std::function<bool(const std::filesystem::path&)> reserved;
    // Hears every picture as it is written (duplicates skipped, records kept); null: none
    // asked. Outlives the extraction.
    PictureLedger* pictures = nullptr;
};

struct OutputFolderOutcome {
    OutputFolderClash clash = OutputFolderClash::none;
    std::error_code error;
};

// Removes an old output folder at `output_folder` with its contents, unless it is not a
// folder or `document` lies inside it, which are left untouched and reported. Never throws
// except std::bad_alloc.
OutputFolderOutcome clear_output_folder(const std::filesystem::path& output_folder,
                                        const std::filesystem::path& document);

// Why an old output folder could not make way, in the extractions' words; "" for none.
std::string describe_clash(const OutputFolderOutcome& outcome,
                           const std::filesystem::path& output_folder);

// Puts `built`, a folder made beside on the output folder's volume, at `output_folder` once it
// is complete: the old output folder stays as it was until then. An incomplete `built`
// replaces nothing: it stays only where no old output folder was (as far as it got). With no
// image, the old output folder goes and nothing takes its place. Returns why it could not, or
// nothing. Never throws except std::bad_alloc.
std::optional<std::string> put_built_folder_in_place(const std::filesystem::path& built,
                                                     const std::filesystem::path& output_folder,
                                                     const std::filesystem::path& document,
                                                     bool complete, int image_count);

// True when `path` lies inside `folder` (both made absolute, links resolved where they
// exist, at any length: platform::resolved_path). Never throws except std::bad_alloc.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace pixelsieve::engine
