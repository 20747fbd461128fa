#pragma once
// The EMF picture the WMF translation writes: its records gathered up to max_emf_size, then
// its header and EOF record around them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoder/EmfRecord.h"

namespace pixelsieve::decoder {

// EMF device units per 96-dpi pixel: WMF coordinates land on a finer grid than whole pixels,
// and the EMF header's reference device brings the picture back to 96 dpi.
inline constexpr int fine = 16;
inline constexpr double metafile_dpi = 96.0;

class EmfWriter {
  public:
    // Adds the record, or drops it and ends the picture where it would take the EMF past
    // max_emf_size (the header and EOF record held back).
    void emit(EmfRecord record);
    void select(std::uint32_t handle) { emit(EmfRecord(EMR_SELECTOBJECT).u32(handle)); }
    // True once a record was dropped: nothing more is added.
    bool full() const { return full_; }
    // Notes that the EMF uses object handles up to `handle`, for the header's count.
    void use_handle(std::size_t handle);
    // The whole EMF, of width x height 96-dpi pixels: header, records, EOF. Call once.
    std::string finish(long long width, long long height);

  private:
    std::string body_;
    std::size_t records_ = 0;
    std::size_t handles_ = 0;
    bool full_ = false;
};

} // namespace pixelsieve::decoder
