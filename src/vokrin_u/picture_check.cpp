#include "vokrin_u/picture_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace vokrin_u {
namespace {

constexpr const char* kCutShort = "cut short: the file ends inside its image data";

std::uint32_t Byte(std::string_view b, std::size_t at) {
    return static_cast<unsigned char>(b[at]);
}
std::uint32_t Little16(std::string_view b, std::size_t at) {
    return Byte(b, at) | Byte(b, at + 1) << 8;
}
std::uint32_t Little32(std::string_view b, std::size_t at) {
    return Little16(b, at) | Little16(b, at + 2) << 16;
}

// An uncompressed bitmap needs its pixel rows, padded to four bytes each, after the offset its
// file header gives; a run-length encoded one the data size its header gives.
std::string CheckBmp(std::string_view b) {
    if (b.size() < 18 || b.substr(0, 2) != "BM") {
        return {};
    }
    const std::uint64_t offset = Little32(b, 10);
    const std::uint32_t headerSize = Little32(b, 14);
    if ((headerSize == 12 || headerSize >= 40) && b.size() < 14 + std::min(headerSize, 40u)) {
        return "cut short: the file ends inside its header";
    }
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint64_t dataSize = 0;
    if (headerSize == 12) {  // the old core header: 16-bit sizes, never compressed
        width = Little16(b, 18);
        height = Little16(b, 20);
        bitsPerPixel = Little16(b, 24);
    } else if (headerSize >= 40) {
        width = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(Little32(b, 18))));
        height = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(Little32(b, 22))));
        bitsPerPixel = Little16(b, 28);
        compression = Little32(b, 30);
        dataSize = Little32(b, 34);
    } else {
        return {};
    }
    std::uint64_t needed = 0;
    if (compression == 0 || compression == 3 || compression == 6) {  // RGB, bit fields
        // Width and depth fit 32 and 16 bits, so a row's size cannot overflow; the whole may.
        const std::uint64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
        if (height != 0 && rowBytes > (UINT64_MAX - offset) / height) {
            return "damaged: its header announces more bytes than any file holds";
        }
        needed = offset + rowBytes * height;
    } else if ((compression == 1 || compression == 2) && dataSize > 0) {  // RLE8, RLE4
        needed = offset + dataSize;
    } else {
        return {};
    }
    if (b.size() < needed) {
        return "cut short: " + std::to_string(b.size()) + " of the " + std::to_string(needed) +
               " bytes its header announces";
    }
    return {};
}

// A JPEG ends with its end-of-image marker. The segments before the first scan carry their
// lengths; a scan's entropy-coded data runs to the next marker (a 0xFF byte not followed by 0,
// a fill byte or a restart marker).
std::string CheckJpeg(std::string_view b) {
    if (b.size() < 4 || Byte(b, 0) != 0xFF || Byte(b, 1) != 0xD8) {
        return {};
    }
    std::size_t i = 2;
    for (;;) {
        while (i < b.size() && Byte(b, i) == 0xFF && i + 1 < b.size() && Byte(b, i + 1) == 0xFF) {
            ++i;  // fill bytes before a marker
        }
        if (i + 1 >= b.size()) {
            return kCutShort;
        }
        if (Byte(b, i) != 0xFF) {
            return "damaged: no marker where the next segment should begin";
        }
        const std::uint32_t marker = Byte(b, i + 1);
        i += 2;
        if (marker == 0xD9) {
            return {};
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            continue;  // markers without a segment
        }
        if (i + 2 > b.size()) {
            return kCutShort;
        }
        const std::size_t length = Byte(b, i) << 8 | Byte(b, i + 1);
        if (length < 2) {
            return "damaged: a segment of impossible length";
        }
        if (i + length > b.size()) {
            return kCutShort;
        }
        i += length;
        if (marker != 0xDA) {
            continue;
        }
        for (;; ++i) {  // the scan's data
            if (i + 1 >= b.size()) {
                return kCutShort;
            }
            const std::uint32_t next = Byte(b, i + 1);
            if (Byte(b, i) == 0xFF && next != 0x00 && next != 0xFF &&
                !(next >= 0xD0 && next <= 0xD7)) {
                break;
            }
        }
    }
}

// A GIF is a sequence of blocks, each of a known or sub-block-counted length, up to its
// trailer. A file that ends cleanly between blocks after an image is whole in all but the
// trailer, which some writers leave out.
std::string CheckGif(std::string_view b) {
    if (b.size() < 13 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a")) {
        return {};
    }
    auto colorTable = [](std::uint32_t flags) -> std::size_t {
        return (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0;
    };
    // Skips a chain of sub-blocks; false when the file ends inside it.
    auto subBlocks = [&b](std::size_t& i) {
        for (;;) {
            if (i >= b.size()) {
                return false;
            }
            const std::size_t length = Byte(b, i++);
            if (length == 0) {
                return true;
            }
            i += length;
        }
    };
    std::size_t i = 13 + colorTable(Byte(b, 10));
    bool image = false;
    for (;;) {
        if (i >= b.size()) {
            return image && i == b.size() ? std::string() : std::string(kCutShort);
        }
        switch (Byte(b, i)) {
            case 0x3B:
                return {};
            case 0x21:
                i += 2;
                if (!subBlocks(i)) {
                    return kCutShort;
                }
                break;
            case 0x2C:
                if (i + 10 > b.size()) {
                    return kCutShort;
                }
                i += 10 + colorTable(Byte(b, i + 9)) + 1;  // descriptor, colours, code size
                if (!subBlocks(i)) {
                    return kCutShort;
                }
                image = true;
                break;
            default:
                return "damaged: an unknown block";
        }
    }
}

// An X bitmap is C source: its data array closes with a brace.
std::string CheckXbm(std::string_view b) {
    const std::size_t close = b.rfind('}');
    if (close == std::string_view::npos ||
        b.find_first_not_of(" \t\r\n;", close + 1) != std::string_view::npos) {
        return kCutShort;
    }
    return {};
}

}  // namespace

std::string IncompletePicture(std::string_view bytes, std::string_view format) {
    if (format == "bmp" || format == "dib") {
        return CheckBmp(bytes);
    }
    if (format == "jpg" || format == "jpeg") {
        return CheckJpeg(bytes);
    }
    if (format == "gif") {
        return CheckGif(bytes);
    }
    if (format == "xbm") {
        return CheckXbm(bytes);
    }
    return {};
}

}  // namespace vokrin_u
