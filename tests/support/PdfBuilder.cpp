#include "tests/support/PdfBuilder.h"

#include <cstdio>
#include <stdexcept>

namespace pixelsieve::test {

int PdfBuilder::reserve()
{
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
    bodies_.at(static_cast<std::size_t>(number - 1)) = std::move(body);
}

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

int PdfBuilder::add_form(std::string resources)
{
    return add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources " + resources,
                      "");
}

int PdfBuilder::add_page(std::string resources)
{
    if (page_tree_ == 0)
        page_tree_ = reserve();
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
    const int catalog = add("<< /Type /Catalog /Pages " + ref(page_tree_) + " >>");

    std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        if (!bodies_[i])
            throw std::logic_error("PDF object " + std::to_string(i + 1) + " never defined");
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + *bodies_[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file += line;
    }
    file += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " + ref(catalog) +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return file;
}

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

} // namespace pixelsieve::test
