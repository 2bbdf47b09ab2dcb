#pragma once

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

// Gives text compressed into one gzip member, as gzip itself writes it; needs zlib linked.
inline std::string Gzipped(const std::string& text) {
    constexpr int gzipWindowBits = 15 + 16;
    constexpr int memoryLevel = 8;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzipWindowBits, memoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib cannot compress");
    }
    std::string packed(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int status = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("zlib cannot compress");
    return packed;
}

// A piece of text and how many times it comes in a row.
struct Repeated_Text {
    std::string text;
    std::size_t copies = 1;
};

// Gives one gzip member of the parts, one after another, without ever holding or compressing
// more than one copy of a part: after a full flush the compressor starts afresh, so a part
// compresses to the same bytes each time and they are repeated as they are; the trailer's
// check value and length are combined from the parts. A member of gigabytes takes megabytes.
inline std::string Gzipped_Repeats(const std::vector<Repeated_Text>& parts) {
    constexpr int gzipWindowBits = 15 + 16;
    constexpr int memoryLevel = 8;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzipWindowBits, memoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib cannot compress");
    }
    // Compresses text with the given flush and gives the bytes that came out.
    const auto compress = [&stream](const std::string& text, int flush) {
        std::string packed(deflateBound(&stream, text.size()) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = static_cast<uInt>(text.size());
        stream.next_out = reinterpret_cast<Bytef*>(packed.data());
        stream.avail_out = static_cast<uInt>(packed.size());
        const int status = deflate(&stream, flush);
        if (status != Z_OK && status != Z_STREAM_END) {
            throw std::runtime_error("zlib cannot compress");
        }
        packed.resize(packed.size() - stream.avail_out);
        return packed;
    };
    std::string member;
    uLong check = crc32(0, nullptr, 0);
    std::size_t length = 0;
    for (const Repeated_Text& part : parts) {
        const std::string packed = compress(part.text, Z_FULL_FLUSH);
        if (part.copies > 1 && compress(part.text, Z_FULL_FLUSH) != packed) {
            deflateEnd(&stream);
            throw std::runtime_error("zlib compresses a part differently after a full flush");
        }
        const uLong partCheck = crc32(0, reinterpret_cast<const Bytef*>(part.text.data()),
                                      static_cast<uInt>(part.text.size()));
        for (std::size_t k = 0; k < part.copies; ++k) {
            member += packed;
            check = crc32_combine(check, partCheck, static_cast<z_off_t>(part.text.size()));
        }
        length += part.copies * part.text.size();
    }
    // Only the end of the stream and the trailer, which is rewritten below.
    std::string tail = compress("", Z_FINISH);
    deflateEnd(&stream);
    constexpr std::size_t trailerBytes = 8;
    tail.resize(tail.size() - trailerBytes);
    member += tail;
    // The trailer: the check value, then the length modulo 2^32, both little-endian.
    for (const uLong word : {check, static_cast<uLong>(length & 0xFFFFFFFFU)}) {
        for (unsigned shift = 0; shift < 32; shift += 8) {
            member += static_cast<char>((word >> shift) & 0xFFU);
        }
    }
    return member;
}

// Writes one gzip member of the parts, one after another, to the descriptor as it goes: in
// stored blocks, which zlib copies out as fast as memory allows, so that gigabytes pass in
// about a second without ever being held; gives false once a write fails (the reader left).
inline bool Write_Stored_Gzip(int fd, const std::vector<Repeated_Text>& parts) {
    constexpr std::size_t mostBlockBytes = 65535;
    constexpr std::size_t stagedBytes = std::size_t{1} << 20U;
    std::string staged;
    staged.reserve(stagedBytes + mostBlockBytes + 16);
    const auto flush = [&]() {
        std::size_t at = 0;
        while (at < staged.size()) {
            const ssize_t written = write(fd, staged.data() + at, staged.size() - at);
            if (written <= 0) return false;
            at += static_cast<std::size_t>(written);
        }
        staged.clear();
        return true;
    };
    // A stored block: its final bit and type in one byte, then the length and its complement.
    const auto block = [&](const char* data, std::size_t size, bool last) {
        staged += static_cast<char>(last ? 1 : 0);
        const auto length = static_cast<unsigned>(size);
        for (const unsigned word : {length, ~length & 0xFFFFU}) {
            staged += static_cast<char>(word & 0xFFU);
            staged += static_cast<char>((word >> 8U) & 0xFFU);
        }
        staged.append(data, size);
        return staged.size() < stagedBytes || flush();
    };
    staged.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    uLong check = crc32(0, nullptr, 0);
    std::size_t length = 0;
    for (const Repeated_Text& part : parts) {
        const uLong partCheck = crc32(0, reinterpret_cast<const Bytef*>(part.text.data()),
                                      static_cast<uInt>(part.text.size()));
        for (std::size_t copy = 0; copy < part.copies; ++copy) {
            for (std::size_t at = 0; at < part.text.size(); at += mostBlockBytes) {
                const std::size_t size = std::min(mostBlockBytes, part.text.size() - at);
                if (!block(part.text.data() + at, size, false)) return false;
            }
            check = crc32_combine(check, partCheck, static_cast<z_off_t>(part.text.size()));
        }
        length += part.copies * part.text.size();
    }
    if (!block("", 0, true)) return false;
    for (const uLong word : {check, static_cast<uLong>(length & 0xFFFFFFFFU)}) {
        for (unsigned shift = 0; shift < 32; shift += 8) {
            staged += static_cast<char>((word >> shift) & 0xFFU);
        }
    }
    return flush();
}
