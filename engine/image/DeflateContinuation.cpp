/*
 * Turns a finished raw deflate stream into one that more blocks can follow. A scanner walks the
 * stream bit by bit, decoding Huffman symbols only to learn where each block ends, and reports the
 * bit where the final block starts and the bit just past its end. The entry point then edits the
 * bytes in place: it clears the final flag, cuts off whatever follows the end and appends an empty
 * stored block. All the scanner's steps share one bit position, so they must run in stream order:
 * block header, then code tables, then symbols.
 */
#include "engine/image/DeflateContinuation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pixelsieve::engine {

namespace {

// The block headers of a raw deflate stream, found by decoding its symbols without producing
// any output: a piece of a picture that deflates well holds few symbols for many bytes, so
// this costs a fraction of inflating it (which copied every byte of every match).
class BlockScanner {
  public:
    BlockScanner(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // Walks every block to the end of the final one. False when the stream is broken.
    bool scan(std::size_t& last_block, std::size_t& end)
    {
        // Each round takes at least the three header bits or fails, so the loop ends even on
        // garbage. Type 3 matches no branch, which leaves ok false and rejects the stream.
        for (;;) {
            const std::size_t start = bit_;
            std::uint32_t final_block = 0, type = 0;
            if (!bits(1, final_block) || !bits(2, type))
                return false;
            bool ok = false;
            if (type == 0)
                ok = stored();
            else if (type == 1)
                ok = fixed_tables() && symbols();
            else if (type == 2)
                ok = dynamic_tables() && symbols();
            if (!ok)
                return false;
            if (final_block) {
                last_block = start;
                end = bit_;
                return true;
            }
        }
    }

  private:
    static constexpr int kMaxBits = 15;

    // A canonical Huffman code: for each code read in stream order (bit-reversed) up to
    // kMaxBits, the symbol and its length; length 0 marks a code that does not exist.
    struct Table {
        std::array<std::uint16_t, 1 << kMaxBits> entries{}; // symbol << 4 | length
    };

    // Reads least significant bit first, as deflate packs its header fields and extra bits. When
    // too few bits are left it fails without moving the position.
    bool bits(int count, std::uint32_t& value)
    {
        if (bit_ + std::size_t(count) > size_ * 8)
            return false;
        value = 0;
        for (int i = 0; i < count; ++i, ++bit_)
            value |= std::uint32_t((data_[bit_ >> 3] >> (bit_ & 7)) & 1) << i;
        return true;
    }

    // The next kMaxBits bits, zeros past the end.
    std::uint32_t peek() const
    {
        std::uint32_t value = 0;
        const std::size_t byte = bit_ >> 3;
        // Three bytes are enough: an offset of up to 7 bits plus a 15-bit code needs 22 of the 24
        // bits.
        for (std::size_t i = 0; i < 3 && byte + i < size_; ++i)
            value |= std::uint32_t(data_[byte + i]) << (8 * i);
        return (value >> (bit_ & 7)) & ((1u << kMaxBits) - 1);
    }

    bool decode(const Table& table, int& symbol)
    {
        const std::uint16_t entry = table.entries[peek()];
        const int length = entry & 15;
        // peek() pads with zeros past the end, so a code may match on bits that are not there; the
        // second test rejects it.
        if (length == 0 || bit_ + std::size_t(length) > size_ * 8)
            return false;
        bit_ += std::size_t(length);
        symbol = entry >> 4;
        return true;
    }

    // Gives out canonical codes by length, then by symbol. Lengths {1, 2, 2} give codes 0, 10 and
    // 11; symbol 1's code 10 is reversed to 01, so it fills entries 1, 5, 9 and so on, whatever
    // bits follow the code. An incomplete code is accepted: its unused entries stay 0, and
    // decode() fails on them.
    static bool build(Table& table, const std::uint8_t* lengths, int count)
    {
        std::array<int, kMaxBits + 1> counts{};
        for (int i = 0; i < count; ++i)
            ++counts[lengths[i]];
        // Symbols with length 0 have no code; counting them would shift the first code of every
        // length.
        counts[0] = 0;
        std::array<int, kMaxBits + 1> next{};
        int code = 0;
        for (int length = 1; length <= kMaxBits; ++length) {
            code = (code + counts[length - 1]) << 1;
            next[length] = code;
        }
        table.entries.fill(0);
        for (int symbol = 0; symbol < count; ++symbol) {
            const int length = lengths[symbol];
            if (length == 0)
                continue;
            const int assigned = next[length]++;
            if (assigned >= (1 << length))
                return false; // over-subscribed
            int reversed = 0;
            for (int i = 0; i < length; ++i)
                reversed |= ((assigned >> i) & 1) << (length - 1 - i);
            for (int fill = reversed; fill < (1 << kMaxBits); fill += 1 << length)
                table.entries[std::size_t(fill)] = std::uint16_t(symbol << 4 | length);
        }
        return true;
    }

    bool stored()
    {
        // Stored data starts on a byte boundary: bit 3 moves to 8, while bit 16 stays.
        bit_ = (bit_ + 7) & ~std::size_t{7};
        std::uint32_t length = 0, complement = 0;
        if (!bits(16, length) || !bits(16, complement) || (length ^ complement) != 0xFFFF)
            return false;
        if (bit_ / 8 + length > size_)
            return false;
        bit_ += std::size_t(length) * 8;
        return true;
    }

    bool fixed_tables()
    {
        // Symbols 286 and 287 take part in the code so that the others get the right bits, though
        // symbols() rejects them. The tables are rebuilt for each fixed block because a dynamic
        // block overwrites them.
        std::array<std::uint8_t, 288> lengths{};
        for (int i = 0; i < 288; ++i)
            lengths[std::size_t(i)] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        std::array<std::uint8_t, 30> distances;
        distances.fill(5);
        return build(literals_, lengths.data(), 288) && build(distances_, distances.data(), 30);
    }

    bool dynamic_tables()
    {
        std::uint32_t hlit = 0, hdist = 0, hclen = 0;
        if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen))
            return false;
        static constexpr int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
        std::array<std::uint8_t, 19> code_lengths{};
        for (std::uint32_t i = 0; i < hclen + 4; ++i) {
            std::uint32_t length = 0;
            if (!bits(3, length))
                return false;
            code_lengths[std::size_t(kOrder[i])] = std::uint8_t(length);
        }
        Table& lengths_table = code_lengths_;
        if (!build(lengths_table, code_lengths.data(), 19))
            return false;
        // At most 31 + 257 + 31 + 1 = 320, the size of the array below. Literal and distance
        // lengths form one sequence, so a repeat may run from the first set into the second.
        const int total = int(hlit) + 257 + int(hdist) + 1;
        std::array<std::uint8_t, 320> lengths{};
        for (int i = 0; i < total;) {
            int symbol = 0;
            if (!decode(lengths_table, symbol))
                return false;
            if (symbol < 16) {
                lengths[std::size_t(i++)] = std::uint8_t(symbol);
                continue;
            }
            std::uint32_t repeat = 0;
            std::uint8_t value = 0;
            if (symbol == 16) {
                // Symbol 16 repeats the previous length, so it cannot come first.
                if (i == 0 || !bits(2, repeat))
                    return false;
                value = lengths[std::size_t(i - 1)];
                repeat += 3;
            } else if (symbol == 17) {
                if (!bits(3, repeat))
                    return false;
                repeat += 3;
            } else {
                if (!bits(7, repeat))
                    return false;
                repeat += 11;
            }
            if (i + int(repeat) > total)
                return false;
            while (repeat-- > 0)
                lengths[std::size_t(i++)] = value;
        }
        return build(literals_, lengths.data(), int(hlit) + 257) &&
               build(distances_, lengths.data() + hlit + 257, int(hdist) + 1);
    }

    // The symbols up to the end of the block, their extra bits skipped.
    bool symbols()
    {
        static constexpr std::uint8_t kLengthExtra[29] = {
            0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (;;) {
            int symbol = 0;
            if (!decode(literals_, symbol))
                return false;
            if (symbol < 256)
                continue;
            if (symbol == 256)
                return true;
            if (symbol > 285)
                return false;
            bit_ += kLengthExtra[symbol - 257];
            int distance = 0;
            if (!decode(distances_, distance) || distance > 29)
                return false;
            // Distance symbols 4 and 5 carry 1 extra bit, 29 carries 13. Skipping is unchecked, so
            // the test below catches a position past the end.
            bit_ += std::size_t(distance < 4 ? 0 : (distance - 2) / 2);
            if (bit_ > size_ * 8)
                return false;
        }
    }

    // Borrowed from the caller's vector, whose buffer may move when it grows, so scanning must be
    // over before bytes are appended.
    const unsigned char* data_;
    std::size_t size_;
    std::size_t bit_ = 0;
    // 64 KiB each: the scanner lives on the heap.
    Table literals_;
    Table distances_;
    Table code_lengths_;
};

} // namespace

bool continue_deflate_stream(std::vector<unsigned char>& deflated)
{
    std::size_t last_block = 0; // bit where the final block begins
    std::size_t end = 0;
    const auto scanner = std::make_unique<BlockScanner>(deflated.data(), deflated.size());
    if (!scanner->scan(last_block, end))
        return false;
    // The final flag is the first bit of the block header: for a block at bit 19, bit 3 of byte 2.
    // Nothing is changed before the scan has succeeded.
    deflated[last_block / 8] &= static_cast<unsigned char>(~(1u << (last_block % 8)));
    deflated.resize((end + 7) / 8);
    // Three header bits (not final, stored) fit in the padding, or spill into a zero byte.
    const std::size_t padding = deflated.size() * 8 - end;
    // With the end at bit 21, 3 bits remain in the third byte and hold the header; at bit 22 only
    // 2 remain, so the third header bit needs another byte.
    if (padding < 3)
        deflated.push_back(0);
    // The stored block's length, 0, and its complement, 0xFFFF, which a decoder checks against
    // each other.
    for (unsigned char byte : {0x00, 0x00, 0xff, 0xff})
        deflated.push_back(byte);
    return true;
}

} // namespace pixelsieve::engine
