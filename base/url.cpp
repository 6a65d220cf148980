/*
 * Parses URL text with the state machine of the WHATWG URL Standard, writes URLs back out and
 * derives their origins. UrlParser::run() feeds code points to step(), whose states fill m_url
 * from left to right and take what a relative reference omits from the base. Host text goes
 * through parse_host, which settles on IPv6, an opaque host, IPv4 or a domain and returns its
 * serialised form. Components are stored already encoded, so href() and the other getters just
 * join them. A parser object serves one parse, because run() moves its result out.
 */
#include "base/url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstddef>
#include <memory>

#include "base/percent.h"

namespace brintle::base {
namespace {

// Lies above U+10FFFF, so no decoded code point equals it and the states can handle the end of
// input like one more character.
constexpr char32_t kEof = 0xFFFFFFFF;
constexpr ErrorKind kKind = ErrorKind::UrlParse;

struct SpecialScheme {
    std::string_view name;
    std::optional<std::uint16_t> default_port;
};

// Lookups compare exactly, which works for parsed URLs because the parser lowercases the scheme
// first. The file scheme is listed without a port: it is special, yet default_port() returns
// nothing for it.
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// For step(), which returns an optional Error; helpers that return a Result use url_error()
// instead.
Error parse_error(std::string_view reason) { return Error(kKind, std::string(reason)); }

std::unexpected<Error> url_error(std::string_view reason) { return fail(kKind, std::string(reason)); }

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The argument must be a hex digit, which callers check beforehand. 'B' is lowered to 'b' and
// gives 1 + 10 = 11.
unsigned hex_digit(char32_t c) {
    if (is_ascii_digit(c)) return c - '0';
    return ascii_lower(c) - 'a' + 10;
}

bool is_forbidden_host(char32_t c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// A domain has been percent-decoded by the time it is tested, so a '%' still in it is refused. An
// opaque host is not decoded and may keep its escapes, which is why is_forbidden_host lets '%'
// through.
bool is_forbidden_domain(char32_t c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

// Path escapes are not decoded by the parser, so the escaped spellings of a dot have to be matched
// here: "/a/%2E%2e/b" ends up as "/b".
bool is_double_dot(std::string_view s) {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
           equals_ignoring_ascii_case(s, "%2e%2e");
}

template <typename Text>
bool is_windows_drive_letter(const Text& s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// The letter counts if the text ends after it or a delimiter follows: "C:/x" and "C|" match, "C:x"
// does not.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char32_t c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// --- IPv4 ------------------------------------------------------------------

// One dotted part: decimal, 0x-hex or 0-octal. Values past 2^32 are clamped,
// which the caller rejects anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    // Makes "1..2" fail, since its middle part is empty.
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix is stripped before the digits are read. "0x" alone leaves no digits and counts as
    // 0, while a lone "0" is too short for either prefix and is read as decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex(c)) {
            digit = hex_digit(c);
        } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        // Clamping at each digit keeps the next product near 2^36 at most, so the 64-bit value
        // cannot wrap however long the part is.
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;
    }
    return value;
}

// Returns at least one part, so callers may use back() without a check: "" gives one empty part,
// "a." gives "a" and "". The views point into s and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Whether the host's last label makes it an IPv4 address rather than a domain.
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." is still an address.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Needed besides the number parser: "09" is not valid octal, but it must count as a number
    // here so that parse_ipv4 refuses the host instead of it passing as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return url_error("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n) return url_error("invalid IPv4 address");
        numbers.push_back(*n);
    }
    // Every part but the last stands for a single byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return url_error("invalid IPv4 address");
    }
    const std::size_t shift = 8 * (5 - numbers.size());
    if (numbers.back() >= (std::uint64_t{1} << shift)) return url_error("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((address >> (8 * i)) & 0xFF);
        if (i > 0) out.push_back('.');
    }
    return out;
}

// --- IPv6 ------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    // Index of the piece that follows "::", empty until one is seen. It also serves to refuse a
    // second "::".
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reading past the end yields kEof, so the lookahead below needs no bounds checks.
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        // The "::" itself uses up one piece, so it stands for at least one zero piece.
        compress = ++piece;
    }
    while (at(p) != kEof) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Stops after four digits; a fifth one is then neither ':' nor the end and makes the
        // address invalid.
        while (length < 4 && is_ascii_hex(at(p))) {
            value = value * 0x10 + hex_digit(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return std::nullopt;
            // Goes back to the start of the digits, which were read as hex, to read them again as
            // decimal.
            p -= length;
            // The IPv4 form needs two free pieces.
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != kEof) {
                std::optional<unsigned> v4_piece;
                if (numbers_seen > 0) {
                    if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
                    ++p;
                }
                if (!is_ascii_digit(at(p))) return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    const unsigned number = at(p) - '0';
                    if (!v4_piece) {
                        v4_piece = number;
                    } else if (*v4_piece == 0) {
                        return std::nullopt;
                    } else {
                        v4_piece = *v4_piece * 10 + number;
                    }
                    if (*v4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Two numbers share a piece, the first moving up a byte when the second arrives:
                // 192 and 168 give 0xC0A8. The index advances after the second and the fourth.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end, as in "1:", has no piece after it.
            if (at(p) == kEof) return std::nullopt;
        } else if (at(p) != kEof) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Moves the pieces written after "::" to the end, last one first, leaving zeros in the gap.
    // For "1::2" the 2 sits at index 2, compress is 2 and piece is 3, so one swap puts it at index
    // 7.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces becomes "::".
    std::size_t best_start = 8;
    // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps
    // the earlier of two equal runs. A best_start of 8 matches no index.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static constexpr char kHexLower[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            // After an earlier piece one colon is already written, so a second one completes the
            // "::"; at index 0 both are needed.
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        unsigned v = address[i];
        // Runs at least once so that a zero piece outside the compressed run is written as "0".
        do {
            piece.insert(piece.begin(), kHexLower[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        out += piece;
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// --- domains ---------------------------------------------------------------

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Expects UTF-8 that is already percent-decoded. A name with other characters goes through ICU's
// UTS 46 mapping, which turns "bücher.de" into "xn--bcher-kva.de".
Result<std::string> domain_to_ascii(const std::string& domain) {
    // An ASCII name is only lowercased; an "xn--" label in it is kept as
    // written even when its Punycode is invalid, as browsers do.
    bool ascii = true;
    for (const char ch : domain) {
        if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
    }
    if (ascii) {
        std::string out = domain;
        for (char& ch : out) ch = static_cast<char>(ascii_lower(static_cast<unsigned char>(ch)));
        if (out.empty()) return url_error("empty host");
        return out;
    }

    // Hyphen placement and DNS lengths are not checked for URLs.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                       UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UIDNA, IdnaCloser> idna(uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status));
    if (U_FAILURE(status)) return url_error("international domain names unavailable");

    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        // ICU functions do nothing when the status passed in already holds a failure, so the
        // overflow of the first attempt must be cleared.
        status = U_ZERO_ERROR;
        const int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                                      out.data(), static_cast<int32_t>(out.size()), &info, &status);
        // On overflow the returned length is the size needed, so the second attempt gets a buffer
        // that fits.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        // Problems with the name itself are reported in info.errors while the status still shows
        // success, so both are checked.
        if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) {
            return url_error("invalid international domain name");
        }
        out.resize(static_cast<std::size_t>(length));
        if (out.empty()) return url_error("empty host");
        return out;
    }
    return url_error("invalid international domain name");
}

// For schemes that are not special. Case and existing escapes stay as written, other characters
// outside printable ASCII are escaped, and an empty host is allowed.
Result<std::string> parse_opaque_host(std::u32string_view input) {
    std::string out;
    for (const char32_t c : input) {
        if (is_forbidden_host(c)) return url_error("invalid host character");
        append_percent_encoded(out, c, EncodeSet::C0Control);
    }
    return out;
}

// Returns the serialised host.
Result<std::string> parse_host(std::u32string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return url_error("invalid IPv6 address");
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return url_error("invalid IPv6 address");
        return serialize_ipv6(*address);
    }
    if (is_opaque) return parse_opaque_host(input);

    std::string utf8;
    for (const char32_t c : input) append_utf8(utf8, c);
    // Decoding comes before the character check, so "a%2Fb" is refused for the '/' it hides.
    auto ascii = domain_to_ascii(percent_decode_utf8(utf8));
    if (!ascii) return ascii;
    for (const char ch : *ascii) {
        if (is_forbidden_domain(static_cast<unsigned char>(ch))) {
            return url_error("invalid domain character");
        }
    }
    // Done on the converted name, so digits that were escaped or written in full-width form also
    // count as an address. A name such as "a.1" fails here, because it ends in a number but is no
    // IPv4 address.
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

}  // namespace

// --- the parser --------------------------------------------------------------

namespace detail {

class UrlParser {
public:
    UrlParser(std::string_view input, const Url* base) : m_base(base) {
        const std::u32string decoded = utf8_to_code_points(input);
        std::size_t begin = 0;
        std::size_t end = decoded.size();
        while (begin < end && decoded[begin] <= 0x20) ++begin;
        while (end > begin && decoded[end - 1] <= 0x20) --end;
        for (std::size_t i = begin; i < end; ++i) {
            const char32_t c = decoded[i];
            if (c != '\t' && c != '\n' && c != '\r') m_input.push_back(c);
        }
    }

    Result<Url> run();

private:
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };

    char32_t c() const { return at(m_pointer); }
    // The index is signed because m_pointer goes to -1 when a state rewinds from the first
    // character.
    char32_t at(std::ptrdiff_t i) const {
        return (i >= 0 && static_cast<std::size_t>(i) < m_input.size()) ? m_input[static_cast<std::size_t>(i)] : kEof;
    }
    std::u32string_view rest_from(std::ptrdiff_t i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= m_input.size()) return {};
        return std::u32string_view(m_input).substr(static_cast<std::size_t>(i));
    }
    // The code point after c, as the remaining input starts.
    char32_t next() const { return at(m_pointer + 1); }
    bool special() const { return is_special_scheme(m_url.m_scheme); }
    // The answer for a backslash depends on m_url.m_scheme, so the scheme has to be set before
    // this is asked.
    bool is_slash(char32_t ch) const { return ch == '/' || (ch == '\\' && special()); }
    bool ends_authority(char32_t ch) const { return ch == kEof || ch == '?' || ch == '#' || is_slash(ch); }

    // Drops the last segment, except that a file URL keeps its drive: ".." after "/C:" leaves
    // "/C:". On an empty path it does nothing, so ".." cannot climb above the root.
    void shorten_path() {
        auto& path = m_url.m_path;
        if (m_url.m_scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
            return;
        }
        if (!path.empty()) path.pop_back();
    }

    // Needs a base; the relative states that call it are entered only when there is one.
    void copy_authority_from_base() {
        m_url.m_username = m_base->m_username;
        m_url.m_password = m_base->m_password;
        m_url.m_host = m_base->m_host;
        m_url.m_port = m_base->m_port;
    }

    std::optional<Error> step();

    const Url* m_base;
    std::u32string m_input;
    std::ptrdiff_t m_pointer = 0;
    State m_state = State::SchemeStart;
    Url m_url;
    std::u32string m_buffer;  // scheme, authority, host and port text
    std::string m_segment;    // the path segment being built, already encoded
    bool m_at_sign_seen = false;
    // While true, a colon belongs to an IPv6 address and does not start the port.
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
};

// The end test follows step(), so the state current at the end sees kEof and can finish its
// component. A state that steps back there leaves m_pointer one short, and the loop hands kEof to
// the next state as well.
Result<Url> UrlParser::run() {
    for (;; ++m_pointer) {
        if (auto error = step()) return std::unexpected(std::move(*error));
        if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) break;
    }
    return std::move(m_url);
}

// Handles the code point at m_pointer in the current state; rewinding is done
// by moving m_pointer back, the loop then steps it forward again.
std::optional<Error> UrlParser::step() {
    const char32_t ch = c();
    switch (m_state) {
        case State::SchemeStart:
            if (is_ascii_alpha(ch)) {
                m_buffer.push_back(ascii_lower(ch));
                m_state = State::Scheme;
            } else {
                m_state = State::NoScheme;
                --m_pointer;
            }
            break;

        case State::Scheme:
            if (is_ascii_alnum(ch) || ch == '+' || ch == '-' || ch == '.') {
                m_buffer.push_back(ascii_lower(ch));
            } else if (ch == ':') {
                m_url.m_scheme.clear();
                for (const char32_t s : m_buffer) m_url.m_scheme.push_back(static_cast<char>(s));
                m_buffer.clear();
                // Tested before the special schemes, because file is one of them and needs its own
                // drive letter and host rules.
                if (m_url.m_scheme == "file") {
                    m_state = State::File;
                } else if (special() && m_base && m_base->m_scheme == m_url.m_scheme) {
                    m_state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    m_state = State::SpecialAuthoritySlashes;
                } else if (next() == '/') {
                    m_state = State::PathOrAuthority;
                    ++m_pointer;
                } else {
                    m_url.m_opaque_path = true;
                    // The whole opaque path lives in element 0, which must exist before the
                    // OpaquePath state appends to it.
                    m_url.m_path.assign(1, std::string());
                    m_state = State::OpaquePath;
                }
            } else {
                // Not a scheme after all: start over as a relative reference.
                m_buffer.clear();
                m_state = State::NoScheme;
                // The loop's increment brings this to 0, so "foo/bar" is read again from its first
                // letter.
                m_pointer = -1;
            }
            break;

        case State::NoScheme:
            // A base with an opaque path can take nothing but a fragment: "#x" on "mailto:a" gives
            // "mailto:a#x", while "b" fails.
            if (!m_base || (m_base->m_opaque_path && ch != '#')) {
                return parse_error("relative URL without a base");
            }
            if (m_base->m_opaque_path) {
                m_url.m_scheme = m_base->m_scheme;
                m_url.m_opaque_path = true;
                m_url.m_path = m_base->m_path;
                m_url.m_query = m_base->m_query;
                m_url.m_fragment = std::string();
                m_state = State::Fragment;
            } else {
                m_state = m_base->m_scheme == "file" ? State::File : State::Relative;
                --m_pointer;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (ch == '/' && next() == '/') {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                ++m_pointer;
            } else {
                m_state = State::Relative;
                --m_pointer;
            }
            break;

        case State::PathOrAuthority:
            if (ch == '/') {
                m_state = State::Authority;
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::Relative:
            // Set first, because is_slash() below consults the new scheme.
            m_url.m_scheme = m_base->m_scheme;
            if (is_slash(ch)) {
                m_state = State::RelativeSlash;
            } else {
                copy_authority_from_base();
                m_url.m_path = m_base->m_path;
                m_url.m_query = m_base->m_query;
                if (ch == '?') {
                    m_url.m_query = std::string();
                    m_state = State::Query;
                } else if (ch == '#') {
                    m_url.m_fragment = std::string();
                    m_state = State::Fragment;
                } else if (ch != kEof) {
                    m_url.m_query.reset();
                    shorten_path();
                    m_state = State::Path;
                    --m_pointer;
                }
            }
            break;

        case State::RelativeSlash:
            if (special() && (ch == '/' || ch == '\\')) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
            } else if (ch == '/') {
                m_state = State::Authority;
            } else {
                // "/x" keeps the base's host but not its path, which stays empty so that the new
                // one starts at the root.
                copy_authority_from_base();
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::SpecialAuthoritySlashes:
            m_state = State::SpecialAuthorityIgnoreSlashes;
            if (ch == '/' && next() == '/') {
                ++m_pointer;
            } else {
                --m_pointer;
            }
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (ch != '/' && ch != '\\') {
                m_state = State::Authority;
                --m_pointer;
            }
            break;

        case State::Authority:
            if (ch == '@') {
                // An earlier '@' turns out to be part of the credentials and is put back escaped:
                // "a@b@h" gives the user name "a%40b". The encode set leaves '%' alone, so it is
                // not escaped twice.
                if (m_at_sign_seen) m_buffer.insert(0, U"%40");
                m_at_sign_seen = true;
                for (const char32_t b : m_buffer) {
                    // The first colon splits name from password and is dropped; later ones belong
                    // to the password, so "u:p:q@h" stores "p%3Aq".
                    if (b == ':' && !m_password_token_seen) {
                        m_password_token_seen = true;
                        continue;
                    }
                    append_percent_encoded(m_password_token_seen ? m_url.m_password : m_url.m_username, b,
                                           EncodeSet::Userinfo);
                }
                m_buffer.clear();
            } else if (ends_authority(ch)) {
                if (m_at_sign_seen && m_buffer.empty()) {
                    return parse_error("credentials without a host");
                }
                m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
                m_buffer.clear();
                m_state = State::Host;
            } else {
                m_buffer.push_back(ch);
            }
            break;

        case State::Host:
            if (ch == ':' && !m_inside_brackets) {
                if (m_buffer.empty()) return parse_error("empty host");
                auto host = parse_host(m_buffer, !special());
                if (!host) return host.error();
                m_url.m_host = std::move(*host);
                m_buffer.clear();
                m_state = State::Port;
            } else if (ends_authority(ch)) {
                --m_pointer;
                if (special() && m_buffer.empty()) return parse_error("empty host");
                auto host = parse_host(m_buffer, !special());
                if (!host) return host.error();
                m_url.m_host = std::move(*host);
                m_buffer.clear();
                m_state = State::PathStart;
            } else {
                if (ch == '[') m_inside_brackets = true;
                if (ch == ']') m_inside_brackets = false;
                m_buffer.push_back(ch);
            }
            break;

        case State::Port:
            if (is_ascii_digit(ch)) {
                m_buffer.push_back(ch);
            } else if (ends_authority(ch)) {
                if (!m_buffer.empty()) {
                    std::uint32_t port = 0;
                    for (const char32_t d : m_buffer) {
                        port = port * 10 + (d - '0');
                        // Checking after each digit keeps the number from overflowing, while
                        // leading zeros as in "00080" are accepted.
                        if (port > 65535) return parse_error("invalid port number");
                    }
                    if (default_port(m_url.m_scheme) == port) {
                        m_url.m_port.reset();
                    } else {
                        m_url.m_port = static_cast<std::uint16_t>(port);
                    }
                    m_buffer.clear();
                }
                m_state = State::PathStart;
                --m_pointer;
            } else {
                return parse_error("invalid port number");
            }
            break;

        case State::File:
            m_url.m_scheme = "file";
            m_url.m_host = std::string();
            if (ch == '/' || ch == '\\') {
                m_state = State::FileSlash;
            } else if (m_base && m_base->m_scheme == "file") {
                m_url.m_host = m_base->m_host;
                m_url.m_path = m_base->m_path;
                m_url.m_query = m_base->m_query;
                if (ch == '?') {
                    m_url.m_query = std::string();
                    m_state = State::Query;
                } else if (ch == '#') {
                    m_url.m_fragment = std::string();
                    m_state = State::Fragment;
                } else if (ch != kEof) {
                    m_url.m_query.reset();
                    if (!starts_with_windows_drive_letter(rest_from(m_pointer))) {
                        shorten_path();
                    } else {
                        m_url.m_path.clear();
                    }
                    m_state = State::Path;
                    --m_pointer;
                }
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::FileSlash:
            if (ch == '/' || ch == '\\') {
                m_state = State::FileHost;
            } else {
                if (m_base && m_base->m_scheme == "file") {
                    m_url.m_host = m_base->m_host;
                    if (!starts_with_windows_drive_letter(rest_from(m_pointer)) && !m_base->m_path.empty() &&
                        is_normalized_windows_drive_letter(m_base->m_path[0])) {
                        m_url.m_path.push_back(m_base->m_path[0]);
                    }
                }
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::FileHost:
            if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
                --m_pointer;
                if (is_windows_drive_letter(m_buffer)) {
                    // "file://C:/" names a drive, not a host: the letter starts the path.
                    for (const char32_t b : m_buffer) m_segment.push_back(static_cast<char>(b));
                    m_buffer.clear();
                    m_state = State::Path;
                } else if (m_buffer.empty()) {
                    m_url.m_host = std::string();
                    m_state = State::PathStart;
                } else {
                    auto host = parse_host(m_buffer, false);
                    if (!host) return host.error();
                    m_url.m_host = (*host == "localhost") ? std::string() : std::move(*host);
                    m_buffer.clear();
                    m_state = State::PathStart;
                }
            } else {
                m_buffer.push_back(ch);
            }
            break;

        case State::PathStart:
            if (special()) {
                m_state = State::Path;
                if (ch != '/' && ch != '\\') --m_pointer;
            } else if (ch == '?') {
                m_url.m_query = std::string();
                m_state = State::Query;
            } else if (ch == '#') {
                m_url.m_fragment = std::string();
                m_state = State::Fragment;
            } else if (ch != kEof) {
                m_state = State::Path;
                if (ch != '/') --m_pointer;
            }
            break;

        case State::Path:
            if (ch == kEof || is_slash(ch) || ch == '?' || ch == '#') {
                auto& path = m_url.m_path;
                if (is_double_dot(m_segment)) {
                    shorten_path();
                    // At the end of the path an empty segment is added to keep the trailing slash:
                    // "/a/b/.." becomes "/a/". If a slash follows, the next segment does this job.
                    if (!is_slash(ch)) path.emplace_back();
                } else if (is_single_dot(m_segment)) {
                    if (!is_slash(ch)) path.emplace_back();
                } else {
                    // Only the first segment can be a drive, and "C|" is stored as "C:" so that
                    // later checks need to know one spelling.
                    if (m_url.m_scheme == "file" && path.empty() && is_windows_drive_letter(m_segment)) {
                        m_segment[1] = ':';
                    }
                    path.push_back(m_segment);
                }
                m_segment.clear();
                if (ch == '?') {
                    m_url.m_query = std::string();
                    m_state = State::Query;
                } else if (ch == '#') {
                    m_url.m_fragment = std::string();
                    m_state = State::Fragment;
                }
            } else {
                append_percent_encoded(m_segment, ch, EncodeSet::Path);
            }
            break;

        case State::OpaquePath:
            if (ch == '?') {
                m_url.m_query = std::string();
                m_state = State::Query;
            } else if (ch == '#') {
                m_url.m_fragment = std::string();
                m_state = State::Fragment;
            } else if (ch == ' ') {
                // A space right before '?' or '#' is escaped so the path keeps
                // it when the query or fragment is later removed.
                const char32_t after = next();
                m_url.m_path[0] += (after == '?' || after == '#') ? "%20" : " ";
            } else if (ch != kEof) {
                append_percent_encoded(m_url.m_path[0], ch, EncodeSet::C0Control);
            }
            break;

        case State::Query:
            if (ch == '#') {
                m_url.m_fragment = std::string();
                m_state = State::Fragment;
            } else if (ch != kEof) {
                // Dereferencing is valid because each transition into this state first stores an
                // empty string. That also lets href() keep the '?' of an empty query.
                append_percent_encoded(*m_url.m_query, ch, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            }
            break;

        case State::Fragment:
            if (ch != kEof) append_percent_encoded(*m_url.m_fragment, ch, EncodeSet::Fragment);
            break;
    }
    return std::nullopt;
}

}  // namespace detail

// --- Url -------------------------------------------------------------------

bool is_special_scheme(std::string_view scheme) {
    for (const auto& special : kSpecialSchemes) {
        if (special.name == scheme) return true;
    }
    return false;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    for (const auto& special : kSpecialSchemes) {
        if (special.name == scheme) return special.default_port;
    }
    return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(m_scheme); }

// An unset host and an empty one look the same here; href() reads m_host itself to tell them
// apart.
std::string Url::hostname() const { return m_host.value_or(std::string()); }

std::optional<std::uint16_t> Url::port_or_default() const { return m_port ? m_port : default_port(m_scheme); }

std::string Url::port_string() const { return m_port ? std::to_string(*m_port) : std::string(); }

std::string Url::host() const {
    if (!m_host) return {};
    return m_port ? *m_host + ":" + std::to_string(*m_port) : *m_host;
}

// A slash goes before each segment, so no segments give "", one empty segment gives "/", and "a"
// followed by an empty one gives "/a/".
std::string Url::pathname() const {
    if (m_opaque_path) return m_path.empty() ? std::string() : m_path[0];
    std::string out;
    for (const auto& segment : m_path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

// Returns nothing for a bare "?", although href() still writes it; hash() treats a bare "#" the
// same way.
std::string Url::search() const { return (m_query && !m_query->empty()) ? "?" + *m_query : std::string(); }

std::string Url::hash() const { return (m_fragment && !m_fragment->empty()) ? "#" + *m_fragment : std::string(); }

std::string Url::href() const {
    std::string out = m_scheme + ":";
    if (m_host) {
        out += "//";
        if (!m_username.empty() || !m_password.empty()) {
            out += m_username;
            // A password without a user name is written as ":p@", which parses back to the same
            // parts.
            if (!m_password.empty()) out += ":" + m_password;
            out.push_back('@');
        }
        out += host();
    } else if (!m_opaque_path && m_path.size() > 1 && m_path[0].empty()) {
        // Keeps "//" at the start of the path from reading as an authority.
        out += "/.";
    }
    out += pathname();
    if (m_query) out += "?" + *m_query;
    if (m_fragment) out += "#" + *m_fragment;
    return out;
}

Origin Url::origin() const {
    if (m_scheme == "blob") {
        // A blob URL carries its creator's URL as its path.
        const auto inner = parse_url(pathname());
        if (inner && (inner->m_scheme == "http" || inner->m_scheme == "https")) {
            return inner->origin();
        }
        return Origin{};
    }
    // file: origins are left opaque, the choice browsers make.
    if (is_special() && m_scheme != "file") return Origin{false, m_scheme, hostname(), m_port};
    return Origin{};
}

std::string Origin::serialize() const {
    if (is_opaque) return "null";
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

Result<Url> parse_url(std::string_view input, const Url* base) { return detail::UrlParser(input, base).run(); }

// Caches recent parses per thread, failures included, so no lock is needed. The reference points
// into the cache: the fourth later miss on the same thread overwrites the entry, so a caller that
// keeps the value longer must copy it.
const Result<Url>& parse_url_again(std::string_view input) {
    // A few texts, not one: a call's Origin header and the origin it is then
    // checked as come in turn.
    struct Entry {
        std::string input;
        std::optional<Result<Url>> url;
    };
    thread_local std::array<Entry, 4> entries;
    thread_local std::size_t next = 0;
    for (Entry& e : entries)
        if (e.url && e.input == input) return *e.url;
    // Entries are replaced in turn by order of insertion; a hit does not extend an entry's stay.
    Entry& e = entries[next++ % entries.size()];
    e.url = parse_url(input);
    e.input = input;
    return *e.url;
}

// An opaque origin matches nothing, not even itself, so a file URL is not same-origin with itself.
// Ports compare directly because parsing has removed default ones.
bool same_origin(const Url& a, const Url& b) {
    const Origin x = a.origin();
    const Origin y = b.origin();
    return !x.is_opaque && !y.is_opaque && x.scheme == y.scheme && x.host == y.host && x.port == y.port;
}

}  // namespace brintle::base
