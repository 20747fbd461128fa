/*
 * Writes the small XML parts that tie a document package together, and assembles OpenDocument and
 * EPUB archives from them. The XML functions paste their arguments in unchanged, so callers must
 * pass text that is already valid inside a quoted attribute. The two archive functions add the
 * type marker first, then the parts that describe the package, then the caller's files, and return
 * the ZipBuilder so that a test can add more.
 */
#include "tests/support/PackageFixtures.h"

namespace pixelsieve::test {

std::string relationships_xml(const std::vector<Relationship>& relationships)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                      "relationships\">";
    // Ids follow the order of the vector from rId1, so a test can refer to a relationship by its
    // position.
    int id = 1;
    for (const auto& relationship : relationships) {
        xml += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + relationship.type +
               "\" Target=\"" + relationship.target + "\"";
        // The attribute is left out for an empty mode, which by the packaging standard means an
        // internal target.
        if (!relationship.mode.empty())
            xml += " TargetMode=\"" + relationship.mode + "\"";
        xml += "/>";
    }
    return xml + "</Relationships>";
}

std::string content_types_xml(const std::string& main_part, const std::string& main_content_type)
{
    // The Override names one part and wins over the Default for its extension, so a main part
    // ending in .xml gets its own type. Part names there start with a slash, as in
    // "/word/document.xml".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Default Extension=\"png\" ContentType=\"image/png\"/>"
           "<Override PartName=\"" +
           main_part + "\" ContentType=\"" + main_content_type + "\"/></Types>";
}

std::string opendocument_manifest(const std::vector<ManifestEntry>& entries)
{
    // The entry for "/" describes the package as a whole and is always written, even when
    // `entries` is empty.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>";
    for (const auto& entry : entries) {
        xml += "<manifest:file-entry manifest:full-path=\"" + entry.full_path +
               "\" manifest:media-type=\"" + entry.media_type + "\"";
        // An encrypted entry needs a child element, so its tag is left open and closed after it;
        // others close themselves. Only the manifest says the file is encrypted: its bytes are
        // stored as the caller gave them.
        if (entry.encrypted)
            xml += "><manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" "
                   "manifest:checksum=\"AAAA\"><manifest:algorithm "
                   "manifest:algorithm-name=\"Blowfish CFB\" "
                   "manifest:initialisation-vector=\"AAAA\"/></manifest:encryption-data>"
                   "</manifest:file-entry>";
        else
            xml += "/>";
    }
    return xml + "</manifest:manifest>";
}

ZipBuilder opendocument_with(const std::vector<ManifestEntry>& entries,
                             const std::vector<std::pair<std::string, std::string>>& files)
{
    ZipBuilder builder;
    // Both formats want this entry first and uncompressed, so that the type can be read at a fixed
    // place near the start of the archive.
    builder.file("mimetype", "application/vnd.oasis.opendocument.text", ZipBuilder::Method::Store);
    builder.file("content.xml", "<?xml version=\"1.0\"?><office:document-content/>");
    builder.file("META-INF/manifest.xml", opendocument_manifest(entries));
    // Stored, so the caller's bytes appear unchanged inside the archive.
    for (const auto& [name, data] : files)
        builder.file(name, data, ZipBuilder::Method::Store);
    return builder;
}

std::string epub_container(const std::string& opf_path)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
           "<rootfiles><rootfile full-path=\"" +
           opf_path + "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

std::string epub_opf(const std::vector<OpfItem>& items)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                      "unique-identifier=\"id\"><metadata "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier "
                      "id=\"id\">test</dc:identifier><dc:title>t</dc:title></metadata><manifest>"
                      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
                      "properties=\"nav\"/>";
    int id = 1;
    // The items are numbered i1, i2 and so on, which can't clash with the fixed "nav" id that the
    // spine refers to.
    for (const auto& item : items)
        xml += "<item id=\"i" + std::to_string(id++) + "\" href=\"" + item.href +
               "\" media-type=\"" + item.media_type + "\"/>";
    return xml + "</manifest><spine><itemref idref=\"nav\"/></spine></package>";
}

ZipBuilder epub_with(const std::string& opf_path, const std::vector<OpfItem>& items,
                     const std::vector<std::pair<std::string, std::string>>& files)
{
    ZipBuilder builder;
    builder.file("mimetype", "application/epub+zip", ZipBuilder::Method::Store);
    // The same path goes into the container and names the package file below, so a reader that
    // follows the container finds it. Item hrefs are relative to that file: with
    // "OEBPS/content.opf", the href "a.png" means "OEBPS/a.png", which is the name to use in
    // `files`.
    builder.file("META-INF/container.xml", epub_container(opf_path));
    builder.file(opf_path, epub_opf(items));
    for (const auto& [name, data] : files)
        builder.file(name, data, ZipBuilder::Method::Store);
    return builder;
}

} // namespace pixelsieve::test
