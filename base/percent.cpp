/*
 * Converts between raw text and percent-encoded URL text. Encoding decodes the UTF-8 input to code
 * points, tests each against an encode set and writes it either as it is or as escaped UTF-8
 * bytes. Decoding works on bytes, and the UTF-8 variants then repair the result. The decoder
 * behind encoding and repair is decode_utf8, so malformed input gives the same replacement
 * characters in both.
 */
#include "base/percent.h"

namespace brintle::base {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool in_query_set(char32_t c) {
    return c <= 0x1F || c > 0x7E || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

// The percent sign is missing here and in the smaller sets, so an escape already present in a path
// stays as written and is not escaped twice.
bool in_path_set(char32_t c) { return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; }

bool in_userinfo_set(char32_t c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
           c == '|';
}

// The range from '$' to '&' brings in '%', so from this set on existing escapes are escaped again:
// "%20" becomes "%2520".
bool in_component_set(char32_t c) { return in_userinfo_set(c) || (c >= '$' && c <= '&') || c == '+' || c == ','; }

// Decodes following the Encoding Standard's UTF-8 decoder, so each maximal
// invalid subpart becomes exactly one U+FFFD, as browsers do.
template <typename Emit>
void decode_utf8(std::string_view bytes, Emit emit) {
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    // Bounds for the next continuation byte. Some lead bytes narrow them for the byte right after,
    // and they return to 0x80 to 0xBF once it is read.
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                emit(char32_t{byte});
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1Fu;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // After E0 a byte below A0 would be an overlong form, and after ED one above 9F
                // would be a surrogate. ED A0 80 therefore gives three U+FFFD, one for each byte.
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                needed = 2;
                code_point = byte & 0x0Fu;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F
                // would pass U+10FFFF.
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                needed = 3;
                code_point = byte & 0x07u;
            } else {
                emit(kReplacement);
            }
            continue;
        }
        // For E2 82 41 the byte 41 fails here: one U+FFFD stands for E2 82, then 41 is read again
        // as 'A'.
        if (byte < lower || byte > upper) {
            // The byte starts something new: read it again without advancing.
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            emit(kReplacement);
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3Fu);
        if (++seen == needed) {
            emit(code_point);
            code_point = 0;
            needed = seen = 0;
        }
    }
    // Input that stops inside a sequence still yields one replacement.
    if (needed != 0) emit(kReplacement);
}

}  // namespace

bool in_encode_set(char32_t c, EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control:
            return c <= 0x1F || c > 0x7E;
        case EncodeSet::Fragment:
            return c <= 0x1F || c > 0x7E || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query:
            return in_query_set(c);
        case EncodeSet::SpecialQuery:
            return in_query_set(c) || c == '\'';
        case EncodeSet::Path:
            return in_path_set(c);
        case EncodeSet::Userinfo:
            return in_userinfo_set(c);
        case EncodeSet::Component:
            return in_component_set(c);
        case EncodeSet::FormUrlencoded:
            return in_component_set(c) || c == '!' || (c >= '\'' && c <= ')') || c == '~';
    }
    return true;
}

// Splits the value into six-bit groups from the top. U+20AC takes the three-byte branch and
// becomes E2 82 AC. Values past U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;  // a surrogate has no UTF-8 form
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x110000) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        append_utf8(out, kReplacement);
    }
}

// Escapes the UTF-8 bytes, not the code point: U+00E9 is C3 A9 and becomes "%C3%A9".
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set) {
    if (!in_encode_set(code_point, set)) {
        append_utf8(out, code_point);
        return;
    }
    std::string bytes;
    append_utf8(bytes, code_point);
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
}

std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus) {
    std::string out;
    out.reserve(utf8.size());
    decode_utf8(utf8, [&](char32_t c) {
        // Tested before the set, which would turn the space into "%20". With the form set a
        // literal '+' becomes "%2B", so the two stay distinct.
        if (space_as_plus && c == ' ') {
            out.push_back('+');
        } else {
            append_percent_encoded(out, c, set);
        }
    });
    return out;
}

// Makes one pass and does not look at its output again, so "%2541" gives "%41". A '+' is left
// alone; form data needs it turned into a space separately.
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Both digits must lie inside the input, so "%4" at the end is copied unchanged.
        if (input[i] == '%' && i + 2 < input.size()) {
            const int high = hex_value(input[i + 1]);
            const int low = hex_value(input[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(input[i]);
    }
    return out;
}

std::string percent_decode_utf8(std::string_view input) { return utf8_lossy(percent_decode(input)); }

std::u32string utf8_to_code_points(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    decode_utf8(bytes, [&](char32_t c) { out.push_back(c); });
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    decode_utf8(bytes, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

}  // namespace brintle::base
