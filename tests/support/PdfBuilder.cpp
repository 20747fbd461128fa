/*
 * Collects the bodies of numbered PDF objects and writes them out as one file with its
 * cross-reference table and trailer. The add functions end in reserve and set, so an object's
 * number is known before its body has to exist, which lets objects refer to each other in either
 * direction. Pages point to a page tree whose body is written only by build, once the list of
 * pages is complete. Both build functions finish in file_with_catalog, which appends a catalog
 * object on each call and throws if a reserved object was left without a body.
 */
#include "tests/support/PdfBuilder.h"

#include <cstdio>
#include <stdexcept>

#include <zlib.h>

namespace pixelsieve::test {

int PdfBuilder::reserve()
{
    // The size after the insertion is the number, so numbering starts at 1; object 0 belongs to
    // the cross-reference table's free list. The empty optional marks a body still to come.
    bodies_.emplace_back();
    return static_cast<int>(bodies_.size());
}

int PdfBuilder::add(std::string body)
{
    const int number = reserve();
    set(number, std::move(body));
    return number;
}

int PdfBuilder::add_stream(std::string entries, std::string data)
{
    const int number = reserve();
    set_stream(number, std::move(entries), std::move(data));
    return number;
}

void PdfBuilder::set(int number, std::string body)
{
    // at() throws for a number that reserve never gave out, 0 included. A second set replaces the
    // first body.
    bodies_.at(static_cast<std::size_t>(number - 1)) = std::move(body);
}

// /Length counts the data alone, not the line break before "endstream".
void PdfBuilder::set_stream(int number, std::string entries, std::string data)
{
    set(number, "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                    data + "\nendstream");
}

int PdfBuilder::add_rgb_image(int width, int height, unsigned char r, unsigned char g,
                              unsigned char b)
{
    std::string samples;
    for (int i = 0; i < width * height; ++i)
        samples += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    return add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                          " /Height " + std::to_string(height) +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                      samples);
}

int PdfBuilder::add_jpeg_image(int width, int height, const std::string& jpeg)
{
    return add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                          " /Height " + std::to_string(height) +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                      jpeg);
}

int PdfBuilder::add_flate_image(int width, int height, int bits, const std::string& entries,
                                const std::function<std::string(int)>& row)
{
    z_stream stream{};
    if (deflateInit(&stream, 6) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::string compressed;
    unsigned char out[1 << 16];
    // One turn more than there are rows: the last has no input and only finishes the stream. `row`
    // is called once per row, from the top down.
    for (int y = 0; y <= height; ++y) {
        const std::string samples = y < height ? row(y) : std::string();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(samples.data()));
        stream.avail_in = static_cast<uInt>(samples.size());
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        int status = Z_OK;
        do {
            stream.next_out = out;
            stream.avail_out = sizeof out;
            // This is zlib's deflate, found through the type of its argument, not the string
            // function of the same name below.
            status = deflate(&stream, flush);
            // A full output buffer may mean that more is pending, so the loop repeats until some
            // room is left over, and on the last turn until zlib reports the end of the stream.
            compressed.append(reinterpret_cast<char*>(out), sizeof out - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                          " /Height " + std::to_string(height) + " /BitsPerComponent " +
                          std::to_string(bits) + " " + entries + " /Filter /FlateDecode",
                      compressed);
}

int PdfBuilder::add_form(std::string resources)
{
    return add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources " + resources,
                      "");
}

int PdfBuilder::add_page(std::string resources)
{
    // 0 means that no page tree exists yet. Its number is reserved with the first page, since each
    // page names it as /Parent.
    if (page_tree_ == 0)
        page_tree_ = reserve();
    // Empty resources leave the key out altogether, which is what lets the page inherit from the
    // root.
    const int page = add("<< /Type /Page /Parent " + ref(page_tree_) + " /MediaBox [0 0 100 100]" +
                         (resources.empty() ? "" : " /Resources " + resources) + " >>");
    pages_.push_back(page);
    return page;
}

int PdfBuilder::add_page_with(const std::vector<int>& xobjects)
{
    return add_page(xobject_resources(xobjects));
}

void PdfBuilder::set_inherited_resources(std::string resources)
{
    inherited_resources_ = std::move(resources);
}

// A claimed count changes only the /Count entry; /Kids still lists the pages really added.
std::string PdfBuilder::build(std::optional<long long> claimed_count)
{
    if (page_tree_ == 0)
        page_tree_ = reserve();
    std::string kids;
    for (int page : pages_)
        kids += ref(page) + " ";
    set(page_tree_,
        "<< /Type /Pages /Kids [ " + kids + "] /Count " +
            std::to_string(claimed_count.value_or(pages_.size())) +
            (inherited_resources_.empty() ? "" : " /Resources " + inherited_resources_) + " >>");
    return file_with_catalog(page_tree_);
}

std::string PdfBuilder::build_with_page_tree(int pages_root)
{
    return file_with_catalog(pages_root);
}

std::string PdfBuilder::file_with_catalog(int pages_root)
{
    // The catalog has to be added before the loop, so that it is written and counted like the
    // other objects.
    const int catalog = add("<< /Type /Catalog /Pages " + ref(pages_root) + " >>");

    // The four bytes above 127 in a comment tell other programs that the file is binary.
    std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        if (!bodies_[i])
            throw std::logic_error("PDF object " + std::to_string(i + 1) + " never defined");
        // The offset is where the object's number begins, so it is taken before the object is
        // appended.
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + *bodies_[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    // The table also counts object 0, the head of the free list, hence the + 1 here and in /Size.
    file += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes, which is why a space stands before the line break:
        // offset 15 gives "0000000015 00000 n " and the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file += line;
    }
    file += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " + ref(catalog) +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

// Objects 4 and 7 give "<< /XObject << /X1 4 0 R /X2 7 0 R >> >>".
std::string xobject_resources(const std::vector<int>& xobjects)
{
    std::string entries;
    for (std::size_t i = 0; i < xobjects.size(); ++i)
        entries += "/X" + std::to_string(i + 1) + " " + ref(xobjects[i]) + " ";
    return "<< /XObject << " + entries + ">> >>";
}

std::string ref(int number)
{
    return std::to_string(number) + " 0 R";
}

std::string deflate(const std::string& bytes)
{
    // compressBound gives the worst case; compress then sets `size` to the length really used, and
    // the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(bytes.data()),
                 static_cast<uLong>(bytes.size())) != Z_OK)
        throw std::runtime_error("compress failed");
    out.resize(size);
    return out;
}

std::string ascii_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // The cast keeps bytes above 127 from becoming negative indexes: 0xAF gives "af".
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out + ">";
}

} // namespace pixelsieve::test
