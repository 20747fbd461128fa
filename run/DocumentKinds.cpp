/*
 * Finds how a document is read from its file name, through one constant table searched from top to
 * bottom. Each row ties an extension to a reader, a family and the setting that chooses it, so the
 * lookup by name and the list of a setting's extensions can't disagree. A second table holds the
 * texts of the settings. Both are constant data, so the spans and pointers handed out stay valid
 * and need no lock.
 */
#include "run/DocumentKinds.h"

#include "engine/FileNames.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::run {

namespace {

// An extension must stand here in lower case with its dot, or document_kind_for() never matches
// its row. Family, reader and choice are set independently: ".ai" shares family and reader with
// ".pdf" but has its own choice, and ".epub" has its own reader within the Office family.
// extensions_of() keeps the order of these rows.
constexpr DocumentKind kinds[] = {
    {".docx", Family::Office, Reader::OfficeOpenXml, KindChoice::Office},
    {".xlsx", Family::Office, Reader::OfficeOpenXml, KindChoice::Office},
    {".pptx", Family::Office, Reader::OfficeOpenXml, KindChoice::Office},
    {".pdf", Family::Pdf, Reader::Pdf, KindChoice::Pdf},
    {".ai", Family::Pdf, Reader::Pdf, KindChoice::Ai},
    // Office Open XML variants: the package decides where the media are, not the name.
    {".docm", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".dotx", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".dotm", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".xlsm", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".xltx", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".xltm", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".xlsb", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".pptm", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".potx", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".potm", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".ppsx", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".ppsm", Family::Office, Reader::OfficeOpenXml, KindChoice::More},
    {".doc", Family::Office, Reader::LegacyOffice, KindChoice::More},
    {".dot", Family::Office, Reader::LegacyOffice, KindChoice::More},
    {".xls", Family::Office, Reader::LegacyOffice, KindChoice::More},
    {".xlt", Family::Office, Reader::LegacyOffice, KindChoice::More},
    {".ppt", Family::Office, Reader::LegacyOffice, KindChoice::More},
    {".pot", Family::Office, Reader::LegacyOffice, KindChoice::More},
    {".pps", Family::Office, Reader::LegacyOffice, KindChoice::More},
    {".odt", Family::Office, Reader::OpenDocument, KindChoice::More},
    {".ott", Family::Office, Reader::OpenDocument, KindChoice::More},
    {".ods", Family::Office, Reader::OpenDocument, KindChoice::More},
    {".ots", Family::Office, Reader::OpenDocument, KindChoice::More},
    {".odp", Family::Office, Reader::OpenDocument, KindChoice::More},
    {".otp", Family::Office, Reader::OpenDocument, KindChoice::More},
    {".odg", Family::Office, Reader::OpenDocument, KindChoice::More},
    {".epub", Family::Office, Reader::Epub, KindChoice::More},
};

// EnabledKinds::all() turns on just the choices listed here: one without a row would stay off.
constexpr KindChoiceText choices[] = {
    {KindChoice::Office, "target_office", "Office", "Office (.docx, .xlsx, .pptx)", "office"},
    {KindChoice::Pdf, "target_pdf", "PDF", "PDF (.pdf)", "pdf"},
    {KindChoice::Ai, "target_ai", "AI", "Illustrator (.ai)", "ai"},
    {KindChoice::More, "target_more", "その他の文書",
     "その他の文書 (.docm .xlsm .doc .xls .ppt .odt .epub など)", "more"},
};

} // namespace

std::span<const DocumentKind> document_kinds()
{
    return kinds;
}

std::span<const KindChoiceText> kind_choices()
{
    return choices;
}

const DocumentKind* document_kind_for(const std::filesystem::path& document)
{
    // Lower-casing makes the match ignore case: "Plan.v2.DOCX" gives ".docx", which hits the first
    // row.
    const std::string extension =
        engine::to_lower(engine::last_extension(engine::file_name_utf8(document)));
    for (const DocumentKind& kind : kinds)
        if (kind.extension == extension)
            return &kind;
    return nullptr;
}

EnabledKinds EnabledKinds::all()
{
    EnabledKinds enabled;
    for (const KindChoiceText& choice : choices)
        enabled.set(choice.choice);
    return enabled;
}

// Compares the choice, not the family: Pdf yields only ".pdf", since ".ai" belongs to Ai though
// its family is Pdf too.
std::vector<std::string> extensions_of(KindChoice choice)
{
    std::vector<std::string> extensions;
    for (const DocumentKind& kind : kinds)
        if (kind.choice == choice)
            extensions.emplace_back(kind.extension);
    return extensions;
}

} // namespace pixelsieve::run
