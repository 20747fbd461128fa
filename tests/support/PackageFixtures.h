#pragma once
// The XML parts of small ZIP packages for tests: Office relationships, OpenDocument
// manifests, EPUB containers and package documents.

#include <string>
#include <vector>

#include "tests/support/ZipBuilder.h"

namespace pixelsieve::test {

// The transitional image relationship type.
inline const std::string image_relationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

struct Relationship {
    std::string type;
    std::string target;
    std::string mode; // TargetMode, "" for none
};
// A relationships part listing `relationships` (Id rId1, rId2, ...).
std::string relationships_xml(const std::vector<Relationship>& relationships);

// [Content_Types].xml whose main part has `main_content_type` at `main_part`
// ("/word/document.xml").
std::string content_types_xml(const std::string& main_part, const std::string& main_content_type);

struct ManifestEntry {
    std::string full_path;
    std::string media_type;
    bool encrypted = false; // with an encryption-data child
};
// META-INF/manifest.xml listing the package root ("/") and `entries`.
std::string opendocument_manifest(const std::vector<ManifestEntry>& entries);
// An OpenDocument text package: mimetype, content.xml, the manifest of `entries` and `files`.
ZipBuilder opendocument_with(const std::vector<ManifestEntry>& entries,
                             const std::vector<std::pair<std::string, std::string>>& files);

// META-INF/container.xml naming the package document at `opf_path`.
std::string epub_container(const std::string& opf_path);
struct OpfItem {
    std::string href;
    std::string media_type;
};
// An EPUB 3 package document whose manifest lists `items` (and a nav document).
std::string epub_opf(const std::vector<OpfItem>& items);
// An EPUB: mimetype, the container naming `opf_path`, the OPF of `items` and `files`.
ZipBuilder epub_with(const std::string& opf_path, const std::vector<OpfItem>& items,
                     const std::vector<std::pair<std::string, std::string>>& files);

} // namespace pixelsieve::test
