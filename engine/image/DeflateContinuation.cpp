#include "engine/image/DeflateContinuation.h"

#include <cstddef>

#include <zlib.h>

namespace pixelsieve::engine {

namespace {

// A zlib inflate stream over raw deflate data, ended when it goes.
class RawInflate {
  public:
    RawInflate() { ready_ = inflateInit2(&stream_, -15) == Z_OK; }
    ~RawInflate()
    {
        if (ready_)
            inflateEnd(&stream_);
    }
    RawInflate(const RawInflate&) = delete;
    RawInflate& operator=(const RawInflate&) = delete;
    bool ready() const { return ready_; }
    z_stream& stream() { return stream_; }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

} // namespace

bool continue_deflate_stream(std::vector<unsigned char>& deflated)
{
    RawInflate inflater;
    if (!inflater.ready())
        return false;
    z_stream& zlib = inflater.stream();
    zlib.next_in = deflated.data();
    zlib.avail_in = uInt(deflated.size());
    std::vector<unsigned char> sink(256 * 1024);
    std::size_t last_block = 0; // bit where the block being decoded began
    std::size_t end = 0;
    for (;;) {
        zlib.next_out = sink.data();
        zlib.avail_out = uInt(sink.size());
        const int result = inflate(&zlib, Z_BLOCK);
        if (result != Z_OK && !(result == Z_BUF_ERROR && zlib.avail_out == 0))
            return false;
        // Stopped between blocks: 128, after the final one: 64 as well.
        const std::size_t bit = (deflated.size() - zlib.avail_in) * 8 - (zlib.data_type & 63);
        if ((zlib.data_type & 128) && (zlib.data_type & 64)) {
            end = bit;
            break;
        }
        if (zlib.data_type & 128)
            last_block = bit;
    }
    deflated[last_block / 8] &= static_cast<unsigned char>(~(1u << (last_block % 8)));
    deflated.resize((end + 7) / 8);
    // Three header bits (not final, stored) fit in the padding, or spill into a zero byte.
    const std::size_t padding = deflated.size() * 8 - end;
    if (padding < 3)
        deflated.push_back(0);
    for (unsigned char byte : {0x00, 0x00, 0xff, 0xff})
        deflated.push_back(byte);
    return true;
}

} // namespace pixelsieve::engine
