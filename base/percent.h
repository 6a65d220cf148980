// Percent-encoding and decoding of URL text, with the encode sets URLs use,
// plus the small UTF-8 steps they need (invalid input becomes U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace brintle::base {

// Which code points each URL component percent-encodes.
enum class EncodeSet {
    C0Control,       // C0 controls and everything above U+007E
    Fragment,        // + space " < > `
    Query,           // C0Control + space " # < >
    SpecialQuery,    // Query + '
    Path,            // Query + ? ^ ` { }
    Userinfo,        // Path + / : ; = @ [ \ ] |
    Component,       // Userinfo + $ % & + ,
    FormUrlencoded,  // Component + ! ' ( ) ~
};

bool in_encode_set(char32_t code_point, EncodeSet set);

// Appends the code point as UTF-8, percent-encoding its bytes if it is in set.
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

// Percent-encodes UTF-8 text; with space_as_plus a space becomes '+' (forms).
std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus = false);

// Decodes %XX escapes into bytes; a '%' not followed by two hex digits stays.
std::string percent_decode(std::string_view input);

// percent_decode, then the bytes read as UTF-8 with invalid sequences replaced.
std::string percent_decode_utf8(std::string_view input);

// UTF-8 decoding that replaces each invalid sequence by U+FFFD (no BOM strip).
std::u32string utf8_to_code_points(std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);
void append_utf8(std::string& out, char32_t code_point);

}  // namespace brintle::base
