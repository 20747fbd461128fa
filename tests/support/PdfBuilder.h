#pragma once
// Small PDF files written by hand for tests: numbered objects, a cross-reference table and
// a trailer, so that a test can shape exactly the structure it is about.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::test {

class PdfBuilder {
  public:
    // The next object number, to be given a body later with set() or set_stream().
    int reserve();
    // A new object with `body` ("<< ... >>", "[ ... ]", ...); returns its number.
    int add(std::string body);
    // A new stream object: `entries` are the dictionary's entries without << >> and /Length.
    int add_stream(std::string entries, std::string data);
    void set(int number, std::string body);
    void set_stream(int number, std::string entries, std::string data);

    // An 8-bit DeviceRGB image of raw samples, filled with one colour; MuPDF hands it out
    // decoded, as PNG.
    int add_rgb_image(int width, int height, unsigned char r, unsigned char g, unsigned char b);
    // A DCTDecode image whose stream is `jpeg`; MuPDF hands it out as it is, as ".jpeg".
    int add_jpeg_image(int width, int height, const std::string& jpeg);
    // A FlateDecode image whose rows of samples `row(y)` gives, deflated as they come so that
    // a large picture is never whole in memory. `entries` add to or replace nothing of the
    // dictionary's /Width, /Height and /BitsPerComponent (e.g. "/ColorSpace /DeviceRGB").
    int add_flate_image(int width, int height, int bits, const std::string& entries,
                        const std::function<std::string(int)>& row);
    // A Form XObject drawing nothing, with `resources` ("<< ... >>") as its /Resources.
    int add_form(std::string resources);

    // A page under the document's page tree with `resources` as its /Resources ("" for none).
    int add_page(std::string resources);
    // A page whose /Resources /XObject names `xobjects` /X1, /X2, ... in this order.
    int add_page_with(const std::vector<int>& xobjects);

    // /Resources of the page tree's root, which pages without their own inherit.
    void set_inherited_resources(std::string resources);

    // The file: the catalog and the page tree over every page added, whose /Count is the
    // number of pages or `claimed_count`.
    std::string build(std::optional<long long> claimed_count = std::nullopt);
    // The file with object `pages_root` as the catalog's /Pages: a page tree the test made
    // itself from reserve(), add() and set(); add_page() is not for these.
    std::string build_with_page_tree(int pages_root);

  private:
    std::string file_with_catalog(int pages_root);

    std::vector<std::optional<std::string>> bodies_; // object n at n - 1
    std::vector<int> pages_;
    int page_tree_ = 0;
    std::string inherited_resources_;
};

// "<< /XObject << /X1 a 0 R /X2 b 0 R ... >> >>" for the given objects.
std::string xobject_resources(const std::vector<int>& xobjects);
// "n 0 R".
std::string ref(int number);
// `bytes` deflated with zlib's defaults.
std::string deflate(const std::string& bytes);
// `bytes` in hexadecimal, as /ASCIIHexDecode reads them ("...>" included).
std::string ascii_hex(const std::string& bytes);

} // namespace pixelsieve::test
