#pragma once
// The one table of the document kinds a run takes: each extension with its family, its reader
// and the setting that chooses it; and the four settings with their texts.

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::run {

// The run settings that choose kinds, in the settings file's order.
enum class KindChoice { Office, Pdf, Ai, More };

// The extractor that reads a kind.
enum class Reader { OfficeOpenXml, Pdf, LegacyOffice, OpenDocument, Epub };

// Whose failure texts a kind's failures take: the Office ones or "PDF/AIの解析エラー: ".
enum class Family { Office, Pdf };

struct DocumentKind {
    std::string_view extension; // lower case, with its dot
    Family family;
    Reader reader;
    KindChoice choice;
};

struct KindChoiceText {
    KindChoice choice;
    std::string_view settings_key; // "target_office"
    std::string_view status_label; // in the status line: "Office"
    std::string_view dialog_text;  // the dialog's check button
    std::string_view cli_name;     // in --kinds: "office"
};

// Every kind, grouped by choice in the choices' order: ".docx", ".xlsx", ".pptx", ".pdf",
// ".ai", then the others.
std::span<const DocumentKind> document_kinds();

// The four choices in their order.
std::span<const KindChoiceText> kind_choices();

// The kind of `document` by its lower-cased last extension, or null for none of them.
const DocumentKind* document_kind_for(const std::filesystem::path& document);

// Which choices are on; all off when made.
class EnabledKinds {
  public:
    static EnabledKinds all();
    bool has(KindChoice choice) const { return on_[static_cast<std::size_t>(choice)]; }
    EnabledKinds& set(KindChoice choice, bool on = true)
    {
        on_[static_cast<std::size_t>(choice)] = on;
        return *this;
    }
    bool operator==(const EnabledKinds&) const = default;

  private:
    std::array<bool, 4> on_ = {};
};

// The extensions of `choice`, in the table's order.
std::vector<std::string> extensions_of(KindChoice choice);

} // namespace pixelsieve::run
