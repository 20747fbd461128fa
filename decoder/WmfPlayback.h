#pragma once
// What the translation of a WMF picture into EMF keeps as it plays the records: the device
// context (mapping, colours, selected objects), the saved ones, the WMF's object table, and the
// EMF being written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decoder/Dib.h"
#include "decoder/EmfWriter.h"
#include "decoder/TranslationFrame.h"
#include "decoder/WmfText.h"

namespace pixelsieve::decoder {

inline constexpr int opaque_mode = 2;
inline constexpr std::uint32_t ps_geometric = 0x00010000;

// EMF object handles: two scratch objects for fills the WMF draws without a brush of its own,
// the DC's default pen and brush, then one handle per WMF object slot.
inline constexpr std::uint32_t scratch_pen = 1;
inline constexpr std::uint32_t scratch_brush = 2;
inline constexpr std::uint32_t default_pen = 3;
inline constexpr std::uint32_t default_brush = 4;
inline constexpr std::uint32_t first_slot_handle = 5;

enum class ObjectKind { free, pen, brush, font, palette, region, other };

struct Font {
    std::int16_t height = 0;
    TextEncoding encoding;
};

struct WmfObject {
    ObjectKind kind = ObjectKind::free;
    Font font;
    std::vector<std::uint32_t> palette;
    RectL region; // logical bounding box of a region
};

struct Mapping {
    int mode = 1; // MM_TEXT
    double window_x = 0, window_y = 0, window_w = 1, window_h = 1;
    double viewport_x = 0, viewport_y = 0, viewport_w = 1, viewport_h = 1;
};

struct Dc {
    Mapping map;
    std::uint32_t text_colour = 0x000000;
    std::uint32_t bk_colour = 0xFFFFFF;
    int bk_mode = opaque_mode;
    std::uint16_t text_align = 0;
    int pen = -1; // WMF slots, -1 for the default object
    int brush = -1;
    int palette = -1;
    Font font;
    bool font_selected = false;
    double x = 0, y = 0; // current position, logical
};

class WmfPlayback {
  public:
    // A DC mapping the frame's window onto its picture.
    explicit WmfPlayback(const TranslationFrame& frame);

    // Writes the DC's default objects and background mode, before any record.
    void begin();
    // The whole EMF. Call once, after the records.
    std::string finish() { return out_.finish(frame_.width, frame_.height); }

    // ---- the DC ----
    Dc& dc() { return dc_; }
    const Dc& dc() const { return dc_; }
    // The DCs SaveDC saved, the latest last.
    std::vector<Dc>& saved() { return saved_; }

    // ---- output ----
    void emit(EmfRecord record) { out_.emit(std::move(record)); }
    void select(std::uint32_t handle) { out_.select(handle); }
    // True once the EMF reached its limit: nothing more is written.
    bool full() const { return out_.full(); }

    // ---- coordinates: logical units of the DC's mapping to EMF device units ----
    double scale_x() const;
    double scale_y() const;
    double device_x(double x) const;
    double device_y(double y) const;
    PointL point(double x, double y) const;
    // A rectangle given as left, top, right, bottom in logical units, normalised.
    RectL rect(double left, double top, double right, double bottom) const;
    std::int32_t length_x(double value) const;
    std::int32_t length_y(double value) const;

    // ---- objects ----
    // The lowest free WMF slot, made an object of `kind`; nothing when the table is full.
    std::optional<int> new_slot(ObjectKind kind);
    static std::uint32_t handle_of(int slot) { return first_slot_handle + std::uint32_t(slot); }
    // The object in `slot`; null when the slot is out of the table or free.
    const WmfObject* object(int slot) const;
    // The object in `slot`, which must be one new_slot gave.
    WmfObject& slot_object(int slot) { return objects_[std::size_t(slot)]; }
    // Frees `slot`, which must hold an object.
    void free_slot(int slot);
    // A COLORREF as RGB, palette indices looked up in the selected palette.
    std::uint32_t colour(std::uint32_t ref) const;
    std::vector<std::uint32_t> palette_entries() const;
    // Selects the DC's pen (brush) again, or the default where it has none.
    void reselect_pen();
    void reselect_brush();

    // Fills a device rectangle without an outline, with `colour` or else the DC's brush.
    void fill(const RectL& area, std::optional<std::uint32_t> colour);

    // The DIB decoded, while the picture's budget of redrawn pixels lasts.
    std::optional<Bgra> redrawn(const Dib& dib);

  private:
    TranslationFrame frame_;
    EmfWriter out_;
    Dc dc_;
    std::vector<Dc> saved_;
    std::vector<WmfObject> objects_;
    std::set<std::size_t> free_slots_; // freed slots below objects_.size()
    std::uint64_t redrawn_pixels_ = 0;
};

} // namespace pixelsieve::decoder
