/*
 * Walks the text once from left to right, copying whole UTF-8 sequences and writing control
 * characters and stray bytes as hexadecimal escapes. A decoder measures the sequence at each
 * position, and its length decides both what is copied and how far the walk moves.
 */
#include "system/message_text.h"

#include <array>
#include <cstdint>

namespace {

// Gives the length of the UTF-8 sequence that starts text at at, 0 when none does (a
// continuation byte, a lead byte cut short, an over-long or a surrogate form).
std::size_t Utf8_Length(std::string_view text, std::size_t at) {
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    uint32_t least = 0;
    uint32_t point = 0;
    // 0xC0 and 0xC1 are left out because they could only start over-long forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
        point = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
        point = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
        point = lead & 0x07U;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check.
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0U) != 0x80U) return 0;
        point = (point << 6U) | (byte(at + k) & 0x3FU);
    }
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    // The bytes E0 80 80 decode to 0, below the least 0x800 for three bytes, so they give 0.
    return point < least || point > 0x10FFFF || surrogate ? 0 : length;
}

void Append_Hex(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += prefix;
    // Goes from the highest digit down, keeping leading zeros: 0x9b with 4 digits gives 009b.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += hex[(value >> static_cast<unsigned>(shift)) & 0xFU];
    }
}

}  // namespace

std::string Escape_Control_Characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = c < 0x80 ? 1 : Utf8_Length(text, at);
        if (c < 0x20 || c == 0x7F || length == 0) {
            Append_Hex(out, "\\x", c, 2);
            // Skips only the bad byte, so E2 41 becomes \xe2 followed by a plain A.
            ++at;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // U+0080 to U+009F, the C1 controls, which some terminals obey as ESC sequences.
            Append_Hex(out, "\\u", static_cast<unsigned char>(text[at + 1]), 4);
            // After the lead C2 the second byte equals the code point: C2 9B is U+009B.
            at += 2;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}
