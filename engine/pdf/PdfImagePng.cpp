/*
 * Turns a MuPDF image into a PNG, or into that PNG's rows, holding only a band of decoded rows
 * where the stream allows it. open_rows sets up the decoding, next_band hands out rows with colour
 * key, palette, /Decode and /Matte applied, and write_png_imp converts each band and passes it on.
 * Rows go to MuPDF's band writer, whose output the Joiner rewrites, to a PngRowWriter, or to a
 * DecodedPixels. Bands must be taken from the top down, since the streams only run forward.
 */
#include "engine/pdf/PdfImagePng.h"
#include "engine/image/PngRowWriter.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <zlib.h>

// Exported by libmupdf 1.21.1 but declared in its private headers only: how MuPDF applies
// /Decode to the samples of an indexed image.
extern "C" void fz_decode_indexed_tile(fz_context* ctx, fz_pixmap* pix, const float* decode,
                                       int maxval);

namespace pixelsieve::engine {

namespace {

// Samples of one band at most, before colour conversion.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

// What MuPDF decodes from a stream, row after row.
bool streamable(int type)
{
    // Types not listed, JPEG 2000 for one, are decoded in one piece by open_rows.
    switch (type) {
    case FZ_IMAGE_RAW:
    case FZ_IMAGE_FAX:
    case FZ_IMAGE_FLATE:
    case FZ_IMAGE_LZW:
    case FZ_IMAGE_RLD:
    case FZ_IMAGE_JPEG:
    case FZ_IMAGE_JBIG2:
        return true;
    default:
        return false;
    }
}

// The rows of one image as fz_decomp_image_from_stream makes them (image.c), a band at a
// time. Plain C data: MuPDF errors jump over it.
struct Rows {
    // Borrowed: close_rows drops the streams and the pixmap but not the image, which must outlive
    // the rows.
    fz_image* image;
    int colorkey; // the colour key as applied: alpha added, /Mask array or /Matte
    int matte;
    int indexed;
    // One extra component per pixel: for a stencil, which has no colour space, or for an applied
    // colour key.
    int alpha;
    // Set for good once the stream has run out; later bands are then padded without another read.
    int padded;
    fz_stream* decomp;
    fz_stream* unpacked; // reads from decomp
    // An alias of one of the two streams above, so it is not dropped itself.
    fz_stream* read;
    std::size_t remaining;  // what reading the whole picture at once would still ask for
    std::size_t read_total; // what came so far
    fz_pixmap* whole;       // images MuPDF decodes whole
    // Serves as the offset into `whole`; a stream keeps its own position.
    int next_row;
    Rows* mask; // the soft mask that /Matte colours were blended with
};

// Valid after open_rows. The decoded pixmap's size wins over the declared one, since next_band
// copies from that pixmap.
int rows_width(const Rows* rows)
{
    return rows->whole ? rows->whole->w : rows->image->w;
}

int rows_height(const Rows* rows)
{
    return rows->whole ? rows->whole->h : rows->image->h;
}

// compressed_image_get_pixmap's fix of JPEG frame headers that give no height or too large a
// one, done to the stream before decoding as MuPDF does.
void patch_jpeg_height(fz_context* ctx, fz_buffer* buffer, int height)
{
    unsigned char* d = nullptr;
    const std::size_t len = fz_buffer_storage(ctx, buffer, &d);
    // Starts past the two-byte SOI and hops from segment to segment: a marker at 2 with a length
    // of 17 puts the next one at 2 + 17 + 2 = 21. The walk ends at the first position that doesn't
    // hold 0xFF.
    for (std::size_t i = 2; i + 9 < len && d[i] == 0xFF; i += platform::be16(d + i + 2) + 2) {
        const unsigned char marker = d[i + 1];
        // Frame headers C0 to C3 and C9 to CB pass; C4 in between is a Huffman table, not a frame.
        if (marker < 0xC0 || (0xC3 < marker && marker < 0xC9) || 0xCB < marker)
            continue;
        // The height follows the marker, the length and a precision byte, high byte first: 300 is
        // stored as 1, 44. It is changed in the image's own buffer.
        if ((d[i + 5] == 0 && d[i + 6] == 0) || platform::be16(d + i + 5) > height) {
            d[i + 5] = static_cast<unsigned char>((height >> 8) & 0xFF);
            d[i + 6] = static_cast<unsigned char>(height & 0xFF);
        }
    }
}

// Works on rows that were opened only in part, and may be called twice: pointers are nulled once
// dropped, and MuPDF's drop functions accept null. The nested mask is freed here because open_rows
// allocated it.
void close_rows(fz_context* ctx, Rows* rows)
{
    if (!rows)
        return;
    if (rows->mask) {
        close_rows(ctx, rows->mask);
        fz_free(ctx, rows->mask);
        rows->mask = nullptr;
    }
    // Goes before the stream it reads from.
    fz_drop_stream(ctx, rows->unpacked);
    fz_drop_stream(ctx, rows->decomp);
    fz_drop_pixmap(ctx, rows->whole);
    rows->unpacked = rows->decomp = rows->read = nullptr;
    rows->whole = nullptr;
}

// `rows` zeroed; close_rows() afterwards, also when this throws.
void open_rows(fz_context* ctx, Rows* rows, fz_image* image, bool transparency)
{
    rows->image = image;
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    // A picture without compressed data, or one that can't be streamed, is decoded whole here;
    // next_band then only copies rows out of it.
    if (!compressed || !streamable(compressed->params.type) || image->scalable || image->decoded) {
        rows->whole = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    // Without `transparency` neither a colour key nor /Matte is applied to streamed rows.
    rows->colorkey = transparency && image->use_colorkey;
    rows->matte = rows->colorkey && image->mask;
    // Unblending pairs pixels one to one, so a mask of another size turns it off. The colour key
    // flag stays set, so the rows keep their alpha.
    if (rows->matte && (image->w != image->mask->w || image->h != image->mask->h)) {
        fz_warn(ctx, "mask must be of same size as image for /Matte");
        rows->matte = 0;
    }
    if (compressed->params.type == FZ_IMAGE_JPEG)
        patch_jpeg_height(ctx, compressed->buffer, image->h);
    int l2factor = 0;
    rows->decomp = fz_open_image_decomp_stream_from_buffer(ctx, compressed, &l2factor);
    rows->indexed = fz_colorspace_is_indexed(ctx, image->colorspace);
    rows->alpha = image->colorspace == nullptr || rows->colorkey;
    rows->read = rows->decomp;
    // Decoded bytes serve directly only at 8 bits without a colour key. Otherwise fz_unpack_stream
    // spreads the samples to a byte each and adds the alpha byte for a key: a 1-bit row 640 wide
    // comes in as 80 bytes and leaves as 640.
    if (image->bpc != 8 || rows->colorkey)
        rows->read = rows->unpacked =
            fz_unpack_stream(ctx, rows->decomp, image->bpc, image->w, image->h, image->n,
                             rows->indexed, rows->colorkey, 0);
    // Bytes of one unpacked row: an RGB picture 100 wide takes 300, or 400 with an applied colour
    // key; a stencil of that width takes 100.
    const std::size_t stride = static_cast<std::size_t>(image->w) *
                               (fz_colorspace_n(ctx, image->colorspace) + rows->alpha);
    rows->remaining = stride * static_cast<std::size_t>(image->h);
    if (rows->matte) {
        // Zeroed and linked before it is opened, so that close_rows can release it when opening
        // throws.
        rows->mask = static_cast<Rows*>(fz_calloc(ctx, 1, sizeof(Rows)));
        open_rows(ctx, rows->mask, image->mask, true);
    }
}

// fz_mask_color_key (image.c, static there).
void mask_color_key(fz_pixmap* pix, int n, int bpc, const int* colorkey)
{
    unsigned char* p = pix->samples;
    int h = pix->h;
    const std::size_t stride = pix->stride - pix->w * static_cast<std::size_t>(pix->n);
    int scaled[FZ_MAX_COLORS * 2];
    int scale = 1;
    int shift = 0;
    int max = 0xff;
    // The pixel loop below tests its counter only after a pass, so a width of 0 must not reach it.
    if (pix->w == 0)
        return;
    // Chooses how the key's bounds are brought to 8 bits: at 4 bits a range of 3 to 5 becomes 51
    // to 85, and at 16 bits 0x1234 becomes 0x12.
    switch (bpc) {
    case 1:
        scale = 255;
        max = 1;
        break;
    case 2:
        scale = 85;
        max = 3;
        break;
    case 4:
        scale = 17;
        max = 15;
        break;
    case 16:
        shift = 8;
        max = 0xffff;
        break;
    case 24:
        shift = 16;
        max = 0xffffff;
        break;
    case 32:
        shift = 24;
        // MuPDF's int max of 0xffffffff is -1.
        max = -1;
        break;
    default:
        break;
    }
    // Clamped before scaling: 20 in a 4-bit key counts as 15 and gives 255, not 340, which no byte
    // could reach.
    for (int k = 0; k < 2 * n; k++)
        scaled[k] = fz_clampi(colorkey[k], 0, max);
    if (scale > 1)
        for (int k = 0; k < 2 * n; k++)
            scaled[k] *= scale;
    else if (shift > 0)
        for (int k = 0; k < 2 * n; k++)
            scaled[k] >>= shift;
    while (h--) {
        int w = pix->w;
        do {
            int t = 1;
            for (int k = 0; k < n; k++)
                if (p[k] < scaled[k * 2] || p[k] > scaled[k * 2 + 1])
                    t = 0;
            // A pixel matches only when each component lies within its pair of bounds, ends
            // included. Colour is cleared along with alpha, as premultiplied samples need.
            if (t)
                for (int k = 0; k < pix->n; k++)
                    p[k] = 0;
            p += pix->n;
        } while (--w);
        p += stride;
    }
}

// fz_unblend_masked_tile (image.c) over one band and the same rows of the mask.
void unblend(fz_pixmap* tile, const fz_pixmap* mask, const fz_image* image)
{
    const unsigned char* s = mask->samples;
    unsigned char* d = tile->samples;
    const int n = tile->n;
    const std::size_t sstride = mask->stride - tile->w * static_cast<std::size_t>(mask->n);
    const std::size_t dstride = tile->stride - tile->w * static_cast<std::size_t>(tile->n);
    int h = tile->h;
    if (tile->w == 0)
        return;
    while (h--) {
        int w = tile->w;
        do {
            // A mask sample of 0 leaves no colour to recover and would divide by zero, so the
            // matte colour goes in. Otherwise the blend is reversed: with a matte of 0, a sample
            // of 100 under a mask of 200 becomes 100 * 255 / 200 = 127.
            if (*s == 0)
                for (int k = 0; k < image->n; k++)
                    d[k] = static_cast<unsigned char>(image->colorkey[k]);
            else
                for (int k = 0; k < image->n; k++)
                    d[k] = static_cast<unsigned char>(fz_clampi(
                        image->colorkey[k] + (d[k] - image->colorkey[k]) * 255 / *s, 0, 255));
            s++;
            d += n;
        } while (--w);
        s += sstride;
        d += dstride;
    }
}

// The next `count` rows, decoded as MuPDF decodes the whole picture; the caller drops them.
fz_pixmap* next_band(fz_context* ctx, Rows* rows, int count)
{
    fz_image* image = rows->image;
    fz_pixmap* tile = nullptr;
    fz_pixmap* other = nullptr;
    // Both are set inside fz_try and dropped in fz_catch, so their values must survive the
    // longjmp.
    fz_var(tile);
    fz_var(other);
    fz_try(ctx)
    {
        if (rows->whole) {
            const fz_pixmap* whole = rows->whole;
            tile =
                fz_new_pixmap(ctx, whole->colorspace, whole->w, count, whole->seps, whole->alpha);
            tile->xres = whole->xres;
            tile->yres = whole->yres;
            // Copied row by row, because the two strides need not be equal.
            for (int y = 0; y < count; ++y)
                std::memcpy(tile->samples + y * tile->stride,
                            whole->samples + (rows->next_row + y) * whole->stride,
                            static_cast<std::size_t>(whole->w) * whole->n);
        } else {
            tile = fz_new_pixmap(ctx, image->colorspace, image->w, count, nullptr, rows->alpha);
            if (image->interpolate)
                tile->flags |= FZ_PIXMAP_FLAG_INTERPOLATE;
            else
                tile->flags &= ~FZ_PIXMAP_FLAG_INTERPOLATE;
            const std::size_t band = static_cast<std::size_t>(count) * tile->stride;
            unsigned char* out = tile->samples;
            std::size_t wanted = band;
            // Asking for what the whole picture would still ask for, so that every decoder
            // is called as it is for the whole picture. After the end nothing is asked again:
            // a stream's pointers may be left anywhere then.
            while (wanted > 0 && !rows->padded) {
                std::size_t got = fz_available(ctx, rows->read, rows->remaining);
                // The end of the data; what is still wanted gets padded below.
                if (got == 0)
                    break;
                // The decoder may offer more than this band needs; the surplus stays in the stream
                // for the next one.
                got = std::min(got, wanted);
                std::memcpy(out, rows->read->rp, got);
                rows->read->rp += got;
                out += got;
                wanted -= got;
                rows->remaining -= got;
                rows->read_total += got;
            }
            if (wanted > 0) {
                // Only the first short band is checked and warned about; those after it are blank
                // from their first row.
                if (!rows->padded) {
                    // A stream that ends before half its picture would only pad blank rows,
                    // up to gigabytes for a few bytes: refused at its end, which its own
                    // length bounds. One cut short later, or a small one, is padded as MuPDF
                    // does.
                    const std::size_t whole = rows->remaining + rows->read_total;
                    // With 3000 of 10000 bytes read, 7000 are missing, and the picture is refused
                    // if that exceeds largest_padding. With 5000 read it is no longer under half,
                    // and is padded.
                    if (rows->read_total < whole / 2 && whole - rows->read_total > largest_padding)
                        fz_throw(ctx, FZ_ERROR_GENERIC,
                                 "画像のデータが途中で終わっています (%d 行のうち %d 行)", image->h,
                                 static_cast<int>(rows->read_total / (whole / image->h)));
                    fz_warn(ctx, "padding truncated image");
                }
                rows->padded = 1;
                std::memset(out, 0, wanted);
            }
            if (image->imagemask) {
                // 0 is opaque and 1 transparent in an image mask.
                for (std::size_t i = 0; i < band; i++)
                    tile->samples[i] = static_cast<unsigned char>(~tile->samples[i]);
            }
            // Has to run before the palette lookup and the /Decode mapping, which change the
            // samples that the key is compared with.
            if (rows->colorkey && !image->mask)
                mask_color_key(tile, image->n, image->bpc, image->colorkey);
            // /Decode acts on the indices here, over a range of 0 to 15 at 4 bits, and the palette
            // lookup follows. The lookup makes a new pixmap, and the indexed one is dropped only
            // once that exists.
            if (rows->indexed) {
                fz_decode_indexed_tile(ctx, tile, image->decode, (1 << image->bpc) - 1);
                other = fz_convert_indexed_pixmap_to_base(ctx, tile);
                fz_drop_pixmap(ctx, tile);
                tile = other;
                other = nullptr;
            } else if (image->use_decode) {
                fz_decode_tile(ctx, tile, image->decode);
            }
            // The mask advances by the same count, which keeps the rows of both pictures in step.
            if (rows->matte) {
                other = next_band(ctx, rows->mask, count);
                unblend(tile, other, image);
                fz_drop_pixmap(ctx, other);
                other = nullptr;
            }
        }
        rows->next_row += count;
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, other);
        fz_drop_pixmap(ctx, tile);
        fz_rethrow(ctx);
    }
    return tile;
}

// An fz_output that passes MuPDF's PNG through, joining the IDAT chunks of the bands into one
// as the whole picture gives it (none longer than a PNG chunk can be).
struct Joiner {
    const PngDestination* to;
    // `written` and `length_at` count from here, so the PNG may follow other data in the
    // destination.
    std::size_t start;     // the buffer's length, or the file's position, at the start
    std::uint64_t written; // bytes given to the destination
    int signature_left;    // of the PNG signature still to pass
    unsigned char head[8]; // a chunk's length and type as they come
    // How much of `head` is filled; a write may end in the middle of it.
    int head_fill;
    std::uint64_t data_left; // of the chunk coming in
    int crc_left;
    int in_idat;
    int open;                // a joined IDAT is being written
    std::uint64_t length_at; // where its length goes
    std::uint32_t length;
    uLong crc;
    // Stays 0 when a buffer append fails, by which write_png_imp tells lack of memory from a file
    // error.
    int failed_errno; // of a failed write through PngRowWriter
};

// Appends to the destination. A C++ exception ends in the catch block, and the MuPDF error is
// raised only after it, because fz_throw jumps and must not leave a handler that way.
void emit(fz_context* ctx, Joiner* j, const unsigned char* data, std::size_t n)
{
    if (n == 0)
        return;
    if (j->to->buffer) {
        fz_append_data(ctx, j->to->buffer, data, n);
    } else {
        bool ok = false;
        try {
            ok = static_cast<bool>(j->to->file->write(reinterpret_cast<const char*>(data),
                                                      static_cast<std::streamsize>(n)));
        } catch (...) {
        }
        if (!ok)
            fz_throw(ctx, FZ_ERROR_GENERIC, "ファイルを書き込めません: %s (%s)", j->to->file_name,
                     std::strerror(errno));
    }
    // Counted only after success, since open_idat takes it as the offset of the next byte.
    j->written += n;
}

// Overwrites four bytes already written, `at` counting from the PNG's start. A file is put back to
// its end afterwards so that emit can go on appending, which needs a seekable stream.
void patch(fz_context* ctx, Joiner* j, std::uint64_t at, const unsigned char* four)
{
    if (j->to->buffer) {
        unsigned char* data = nullptr;
        // Fetched anew each time, because appending may have moved the storage.
        fz_buffer_storage(ctx, j->to->buffer, &data);
        std::memcpy(data + j->start + at, four, 4);
        return;
    }
    bool ok = false;
    try {
        std::ostream& file = *j->to->file;
        const auto end = file.tellp();
        ok = static_cast<bool>(file.seekp(static_cast<std::streamoff>(j->start + at))) &&
             static_cast<bool>(file.write(reinterpret_cast<const char*>(four), 4)) &&
             static_cast<bool>(file.seekp(end));
    } catch (...) {
    }
    if (!ok)
        fz_throw(ctx, FZ_ERROR_GENERIC, "ファイルを書き込めません: %s (%s)", j->to->file_name,
                 std::strerror(errno));
}

void open_idat(fz_context* ctx, Joiner* j)
{
    static const unsigned char kHead[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    // The length is unknown until the chunk ends: zeros hold its place, and close_idat fills it in
    // at this offset.
    j->length_at = j->written;
    emit(ctx, j, kHead, sizeof kHead);
    // A PNG chunk's CRC covers its type and data but not its length, so it can be computed while
    // the length is still open.
    j->crc = crc32(crc32(0, nullptr, 0), kHead + 4, 4);
    j->length = 0;
    j->open = 1;
}

// Does nothing when no chunk is open, so it can be called before any other chunk and once more at
// the end. The CRC goes out first because it belongs right behind the data; patching the length
// comes after.
void close_idat(fz_context* ctx, Joiner* j)
{
    if (!j->open)
        return;
    unsigned char four[4];
    platform::put_be32(four, static_cast<std::uint32_t>(j->crc));
    emit(ctx, j, four, 4);
    platform::put_be32(four, j->length);
    patch(ctx, j, j->length_at, four);
    j->open = 0;
}

void join_idat(fz_context* ctx, Joiner* j, const unsigned char* data, std::size_t n)
{
    while (n > 0) {
        if (!j->open || j->length == 0xFFFFFFFFu) {
            close_idat(ctx, j);
            open_idat(ctx, j);
        }
        const std::size_t part = std::min<std::size_t>(n, 0xFFFFFFFFu - j->length);
        emit(ctx, j, data, part);
        // The data passes through only once, so CRC and length are carried on from call to call.
        j->crc = crc32(j->crc, data, static_cast<uInt>(part));
        j->length += static_cast<std::uint32_t>(part);
        data += part;
        n -= part;
    }
}

// A state machine over bytes that may be cut anywhere: the signature, then for each chunk an
// 8-byte head, its data and a 4-byte CRC. Each pass takes what the current part still lacks, and
// the Joiner keeps the state between calls. A chunk without data, such as IEND, goes from its head
// straight to its CRC.
void joiner_write(fz_context* ctx, void* state, const void* bytes, std::size_t n)
{
    auto* j = static_cast<Joiner*>(state);
    const auto* data = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        std::size_t take = 0;
        if (j->signature_left > 0) {
            take = std::min<std::size_t>(n, static_cast<std::size_t>(j->signature_left));
            emit(ctx, j, data, take);
            j->signature_left -= static_cast<int>(take);
        } else if (j->data_left > 0) {
            take = static_cast<std::size_t>(std::min<std::uint64_t>(n, j->data_left));
            if (j->in_idat)
                join_idat(ctx, j, data, take);
            else
                emit(ctx, j, data, take);
            j->data_left -= take;
        } else if (j->crc_left > 0) {
            take = std::min<std::size_t>(n, static_cast<std::size_t>(j->crc_left));
            // The CRC of one band's IDAT doesn't fit the joined chunk; close_idat writes the one
            // that does.
            if (!j->in_idat)
                emit(ctx, j, data, take);
            j->crc_left -= static_cast<int>(take);
        } else {
            take = std::min<std::size_t>(n, static_cast<std::size_t>(8 - j->head_fill));
            std::memcpy(j->head + j->head_fill, data, take);
            j->head_fill += static_cast<int>(take);
            if (j->head_fill == 8) {
                j->head_fill = 0;
                j->data_left = platform::be32(j->head);
                j->crc_left = 4;
                j->in_idat = std::memcmp(j->head + 4, "IDAT", 4) == 0;
                // An IDAT head is swallowed, since open_idat writes the joined chunk's own. Any
                // other chunk ends the joined one, whose CRC must be out before the next head.
                if (!j->in_idat) {
                    close_idat(ctx, j);
                    emit(ctx, j, j->head, 8);
                }
            }
        }
        data += take;
        n -= take;
    }
}

// The file's bytes through PngRowWriter: never throws, nor raises a MuPDF error; a failure
// is told by the writer's result and `j->failed_errno`.
bool put_bytes(fz_context* ctx, Joiner* j, const unsigned char* data, std::size_t n)
{
    // The MuPDF error is caught here because the call comes through PngRowWriter, whose C++ frames
    // a longjmp would skip without running their destructors.
    if (j->to->buffer) {
        int ok = 1;
        fz_try(ctx)
        {
            fz_append_data(ctx, j->to->buffer, data, n);
        }
        fz_catch(ctx)
        {
            ok = 0;
        }
        return ok != 0;
    }
    try {
        if (j->to->file->write(reinterpret_cast<const char*>(data),
                               static_cast<std::streamsize>(n)))
            return true;
    } catch (...) {
    }
    // Falls back to EIO so that a failed file write never looks like lack of memory.
    j->failed_errno = errno ? errno : EIO;
    return false;
}

// Where the rows go besides MuPDF's own writer. Made and used through plain pointers from
// inside MuPDF's error frames: nothing here throws.
PngRowWriter* new_row_writer(fz_context* ctx, Joiner* j, const PngRowWriter::Header& header)
{
    // The callback holds plain pointers to the context and the Joiner, so both must outlive the
    // writer. The caller owns the writer and gets null on failure.
    try {
        return new PngRowWriter(header, [ctx, j](const unsigned char* data, std::size_t n) {
            return put_bytes(ctx, j, data, n);
        });
    } catch (...) {
        return nullptr;
    }
}

// Discards earlier samples and reserves the whole picture at once, 2,400,000 bytes for 1000 x 800
// pixels of 3 channels, so that lack of memory shows before a row is stored.
bool start_pixels(DecodedPixels* pixels, const PngRowWriter::Header& header)
{
    try {
        pixels->width = header.width;
        pixels->height = header.height;
        pixels->channels = header.channels;
        pixels->x_pixels_per_metre = header.x_pixels_per_metre;
        pixels->y_pixels_per_metre = header.y_pixels_per_metre;
        pixels->samples.clear();
        pixels->samples.reserve(static_cast<std::size_t>(header.width) * header.channels *
                                static_cast<std::size_t>(header.height));
        return true;
    } catch (...) {
        return false;
    }
}

// Leaves out the padding that `stride` may include, so the samples stay packed at width times
// channels a row. Rows are appended, so bands must come in order.
bool add_pixels(DecodedPixels* pixels, const unsigned char* rows, std::size_t stride, int count)
{
    try {
        const std::size_t row = static_cast<std::size_t>(pixels->width) * pixels->channels;
        for (int y = 0; y < count; ++y) {
            const unsigned char* from = rows + static_cast<std::size_t>(y) * stride;
            pixels->samples.insert(pixels->samples.end(), from, from + row);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The PNG's rows of a band as MuPDF's PNG writer makes them: colour with alpha unpremultiplied
// into `out` (w x n bytes a row), else the band's own samples.
const unsigned char* png_rows(const fz_pixmap* band, unsigned char* out, std::size_t* stride)
{
    // Without alpha, or with alpha alone, there is nothing to divide out; `out` is not used and
    // may be null.
    if (!band->alpha || band->n < 2) {
        *stride = static_cast<std::size_t>(band->stride);
        return band->samples;
    }
    const int n = band->n;
    *stride = static_cast<std::size_t>(band->w) * n;
    for (int y = 0; y < band->h; ++y) {
        const unsigned char* s = band->samples + static_cast<std::size_t>(y) * band->stride;
        unsigned char* d = out + static_cast<std::size_t>(y) * *stride;
        for (int x = 0; x < band->w; ++x) {
            const int a = s[n - 1];
            // Fixed point with 8 fraction bits: an alpha of 128 gives 65280 / 128 = 510, and a
            // sample of 64 becomes (64 * 510 + 128) >> 8 = 128. An alpha of 0 gives colour 0.
            const int inverse = a ? 256 * 255 / a : 0;
            for (int k = 0; k < n - 1; ++k)
                d[k] = static_cast<unsigned char>((s[k] * inverse + 128) >> 8);
            d[n - 1] = static_cast<unsigned char>(a);
            s += n;
            d += n;
        }
    }
    return out;
}

void write_png_imp(fz_context* ctx, fz_image* image, const PngDestination* to, int transparency,
                   int rows_per_band, int mupdf_writer)
{
    Rows rows;
    // Zeroed so that close_rows below is harmless when the failure comes before or during
    // open_rows.
    std::memset(&rows, 0, sizeof rows);
    Joiner joiner;
    std::memset(&joiner, 0, sizeof joiner);
    joiner.to = to;
    joiner.signature_left = 8;
    fz_output* out = nullptr;
    fz_band_writer* writer = nullptr;
    PngRowWriter* ours = nullptr;
    fz_pixmap* band = nullptr;
    fz_pixmap* converted = nullptr;
    unsigned char* unpremultiplied = nullptr;
    // These are set inside fz_try and released in fz_always, also after a longjmp.
    fz_var(out);
    fz_var(writer);
    fz_var(ours);
    fz_var(band);
    fz_var(converted);
    fz_var(unpremultiplied);
    fz_try(ctx)
    {
        if (to->pixels) {
            joiner.start = 0;
        } else if (to->buffer) {
            joiner.start = fz_buffer_storage(ctx, to->buffer, nullptr);
        } else {
            bool ok = false;
            try {
                // A negative position means that the stream has failed already, so the work stops
                // before anything is decoded.
                const auto at = to->file->tellp();
                ok = at >= 0;
                joiner.start = ok ? static_cast<std::size_t>(at) : 0;
            } catch (...) {
            }
            if (!ok)
                fz_throw(ctx, FZ_ERROR_GENERIC, "ファイルを書き込めません: %s", to->file_name);
        }
        open_rows(ctx, &rows, image, transparency != 0);
        const int w = rows_width(&rows);
        const int h = rows_height(&rows);
        // Like MuPDF, nothing at all for a picture without pixels.
        if (w > 0 && h > 0) {
            int band_rows = rows_per_band;
            if (band_rows <= 0) {
                // Counts one component more than the image has, for a possible alpha. An RGB
                // picture 1000 wide takes 4000 bytes a row, hence 1048576 / 4000 = 262 rows; a row
                // larger than the whole budget still gives a band of 1.
                const std::size_t row = static_cast<std::size_t>(w) * (image->n + 1);
                band_rows = static_cast<int>(std::clamp<std::size_t>(kBandBytes / row, 1, 4096));
            }
            if (mupdf_writer) {
                out = fz_new_output(ctx, 1 << 16, &joiner, joiner_write, nullptr, nullptr);
                writer = fz_new_png_band_writer(ctx, out);
            }
            for (int y = 0; y < h; y += band_rows) {
                const int count = std::min(band_rows, h - y);
                band = next_band(ctx, &rows, count);
                // png_from_pixmap's conversion, the same for every band.
                if (band->colorspace && band->colorspace != fz_device_gray(ctx) &&
                    band->colorspace != fz_device_rgb(ctx)) {
                    converted = fz_convert_pixmap(ctx, band, fz_device_rgb(ctx), nullptr, nullptr,
                                                  fz_default_color_params, 1);
                    fz_drop_pixmap(ctx, band);
                    band = converted;
                    converted = nullptr;
                }
                if (mupdf_writer) {
                    // The header waits for the first band, since its channels and alpha are
                    // settled only after the conversion above.
                    if (y == 0)
                        fz_write_header(ctx, writer, w, h, band->n, band->alpha, band->xres,
                                        band->yres, 0, band->colorspace, band->seps);
                    fz_write_band(ctx, writer, static_cast<int>(band->stride), count,
                                  band->samples);
                } else {
                    if (y == 0) {
                        // The checks of MuPDF's PNG writer.
                        if (band->s != 0)
                            fz_throw(ctx, FZ_ERROR_GENERIC, "PNGs cannot contain spot colors");
                        // 0 is a picture of alpha alone, such as a stencil; 1 is grey and 3 is
                        // RGB.
                        const int colours = band->n - band->alpha;
                        if (colours != 0 && colours != 1 && colours != 3)
                            fz_throw(ctx, FZ_ERROR_GENERIC,
                                     "pixmap must be grayscale or rgb to write as png");
                        PngRowWriter::Header header;
                        header.width = w;
                        header.height = h;
                        header.channels = band->n;
                        header.x_pixels_per_metre = PngRowWriter::pixels_per_metre(band->xres);
                        header.y_pixels_per_metre = PngRowWriter::pixels_per_metre(band->yres);
                        // Sized for a full band and reused for each; the last band may be shorter
                        // but not longer.
                        if (band->alpha && band->n > 1)
                            unpremultiplied = static_cast<unsigned char*>(
                                fz_malloc(ctx, static_cast<std::size_t>(w) * band->n * band_rows));
                        // With pixels asked for, `ours` stays null and nothing is compressed.
                        if (to->pixels) {
                            if (!start_pixels(to->pixels, header))
                                fz_throw(ctx, FZ_ERROR_MEMORY, "画素を保持するメモリがありません");
                        } else if (!(ours = new_row_writer(ctx, &joiner, header))) {
                            fz_throw(ctx, FZ_ERROR_MEMORY, "PNGを書き出すメモリがありません");
                        }
                    }
                    std::size_t stride = 0;
                    const unsigned char* png = png_rows(band, unpremultiplied, &stride);
                    const bool added = to->pixels ? add_pixels(to->pixels, png, stride, count)
                                                  : ours->add_rows(png, stride, count);
                    if (!added && joiner.failed_errno)
                        fz_throw(ctx, FZ_ERROR_GENERIC, "ファイルを書き込めません: %s (%s)",
                                 to->file_name, std::strerror(joiner.failed_errno));
                    if (!added)
                        fz_throw(ctx, FZ_ERROR_GENERIC, "PNGを作れません (メモリ不足)");
                }
                // Dropped before the next band is decoded, so that two are not held at once, and
                // nulled so that fz_always doesn't drop it again.
                fz_drop_pixmap(ctx, band);
                band = nullptr;
            }
            if (mupdf_writer) {
                // The order matters: the band writer ends its chunks, closing the output flushes
                // them into joiner_write, and only then may an IDAT that is still open be
                // finished.
                fz_close_band_writer(ctx, writer);
                fz_close_output(ctx, out);
                close_idat(ctx, &joiner);
            } else if (ours && !ours->finish()) {
                if (joiner.failed_errno)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "ファイルを書き込めません: %s (%s)",
                             to->file_name, std::strerror(joiner.failed_errno));
                fz_throw(ctx, FZ_ERROR_GENERIC, "PNGを作れません (メモリ不足)");
            }
        }
    }
    fz_always(ctx)
    {
        delete ours;
        fz_free(ctx, unpremultiplied);
        fz_drop_pixmap(ctx, converted);
        fz_drop_pixmap(ctx, band);
        fz_drop_band_writer(ctx, writer);
        fz_drop_output(ctx, out);
        close_rows(ctx, &rows);
    }
    fz_catch(ctx)
    {
        // Bytes already sent stay in the destination; nothing is rolled back here.
        fz_rethrow(ctx);
    }
}

} // namespace

// PngDeflater::mupdf_zlib has no effect when `to.pixels` is set, since those rows are stored
// without any PNG writer.
void write_image_png(fz_context* ctx, fz_image* image, const PngDestination& to, bool transparency,
                     int rows_per_band, PngDeflater deflater)
{
    write_png_imp(ctx, image, &to, transparency ? 1 : 0, rows_per_band,
                  deflater == PngDeflater::mupdf_zlib && !to.pixels ? 1 : 0);
}

// The same test as in open_rows, and the two must agree: false means that the picture will be
// decoded in one piece, as it is for an image without compressed data. A caller can thus learn
// this before decoding starts.
bool decodes_in_bands(fz_context* ctx, fz_image* image)
{
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    return compressed && streamable(compressed->params.type) && !image->scalable && !image->decoded;
}

} // namespace pixelsieve::engine
