/*
 * Converts UTF-8 text, possibly malformed, to the modified UTF-8 that JNI string calls expect. One
 * pass classifies each lead byte, measures how much of its sequence is well formed, then copies
 * it, replaces it or splits it into a surrogate pair.
 */
#include "utils/log_modified_utf8.h"

#include <cstdint>

namespace logging::detail {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

void append_three_bytes(std::string& out, uint32_t unit) {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
}

// The length of the well-formed sequence that `lead` starts (0: not a lead byte)
// and the range its second byte must lie in (this rules out overlong forms,
// UTF-16 surrogates and code points above U+10FFFF).
struct lead_info {
    size_t length;
    uint8_t second_min;
    uint8_t second_max;
};

// C0 and C1 are refused because they could only start overlong forms. ED must be tested before the
// E1 to EF range, which would otherwise admit surrogates.
lead_info classify(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

std::string to_modified_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // A raw zero byte would end the C string handed to JNI, so it takes the two-byte form.
        if (lead == 0) {
            out += "\xC0\x80";
            ++i;
            continue;
        }
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        const lead_info info = classify(lead);
        // The longest well-formed prefix is replaced by one U+FFFD when incomplete.
        size_t valid = 1;
        while (valid < info.length && i + valid < text.size()) {
            const auto next = static_cast<uint8_t>(text[i + valid]);
            const uint8_t min = valid == 1 ? info.second_min : 0x80;
            const uint8_t max = valid == 1 ? info.second_max : 0xBF;
            if (next < min || next > max) {
                break;
            }
            ++valid;
        }
        if (info.length == 0 || valid < info.length) {
            out += REPLACEMENT;
            // Skips only the bytes accepted so far, at least one, so the loop always advances. E2
            // 82 41 gives one U+FFFD, and 41 is then read afresh as "A".
            i += valid;
            continue;
        }
        if (info.length < 4) {
            out.append(text.substr(i, info.length));
        } else {
            const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(text[i + k]) & 0x3F); };
            // U+1F600 (F0 9F 98 80) gives offset 0xF600, hence surrogates D83D and DE00, written
            // as ED A0 BD ED B8 80.
            const uint32_t offset =
                (((lead & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3)) - 0x10000;
            append_three_bytes(out, 0xD800 + (offset >> 10));
            append_three_bytes(out, 0xDC00 + (offset & 0x3FF));
        }
        i += info.length;
    }
    return out;
}

}  // namespace logging::detail
