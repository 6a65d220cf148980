/*
 * Parses version text, writes it back and orders versions by precedence. parse_semver cuts the
 * text from the right: build metadata first, then the pre-release part, then the three numbers,
 * and the first part that breaks a rule ends the parse with a SemVer error. The comparison relies
 * on what parsing has checked, above all that numeric identifiers carry no leading zeros.
 */
#include "base/semver.h"

#include <algorithm>
#include <charconv>

namespace brintle::base {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
// True for an empty string as well, so callers rule that out themselves.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// Accepts "0" but not "" or "01". The digit check also keeps out a sign, and a value above the
// 64-bit maximum is an error instead of wrapping.
Result<uint64_t> parse_number(std::string_view s, const char* what) {
    if (s.empty() || !all_digits(s))
        return fail(base::ErrorKind::SemVer, std::string("invalid ") + what + " version number");
    if (s.size() > 1 && s[0] == '0')
        return fail(base::ErrorKind::SemVer, std::string("leading zero in ") + what + " version number");
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size())
        return fail(base::ErrorKind::SemVer, std::string(what) + " version number is too large");
    return v;
}

// Splits at dots and checks each identifier. Empty text, a trailing dot and "a..b" all fail,
// because each yields an empty identifier.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_rules, const char* what) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return fail(base::ErrorKind::SemVer, std::string("empty identifier in ") + what);
        if (!std::all_of(id.begin(), id.end(), is_ident_char))
            return fail(base::ErrorKind::SemVer, std::string("invalid character in ") + what);
        // Applies to pre-release parts made wholly of digits: "01" is refused, "0" and "01a" pass.
        // Build metadata is parsed without this rule.
        if (numeric_rules && id.size() > 1 && id[0] == '0' && all_digits(id))
            return fail(base::ErrorKind::SemVer, std::string("leading zero in numeric ") + what + " identifier");
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

// Compares digits as text, so a number of any length works without overflow: "9" is below "10"
// because it is shorter.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // Numeric identifiers have no leading zeros, so length orders them first.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below one with letters or hyphens, so "99" comes before "a".
    if (an) return std::strong_ordering::less;
    if (bn) return std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += '.';
        out += id;
    }
    return out;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    // The plus is cut off before the hyphen is sought, because build metadata may contain hyphens:
    // "1.0.0+a-b" has no pre-release.
    size_t plus = core.find('+');
    if (plus != std::string_view::npos) {
        auto build = parse_identifiers(core.substr(plus + 1), false, "build metadata");
        if (!build) return std::unexpected(build.error());
        v.build = std::move(*build);
        core = core.substr(0, plus);
    }
    // The first hyphen starts the pre-release; later ones belong to it, as in "1.0.0-x-y".
    size_t dash = core.find('-');
    if (dash != std::string_view::npos) {
        auto pre = parse_identifiers(core.substr(dash + 1), true, "pre-release");
        if (!pre) return std::unexpected(pre.error());
        v.pre = std::move(*pre);
        core = core.substr(0, dash);
    }
    size_t d1 = core.find('.');
    size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
    if (d1 == std::string_view::npos || d2 == std::string_view::npos)
        return fail(base::ErrorKind::SemVer, "expected major.minor.patch");
    auto major = parse_number(core.substr(0, d1), "major");
    if (!major) return std::unexpected(major.error());
    auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), "minor");
    if (!minor) return std::unexpected(minor.error());
    auto patch = parse_number(core.substr(d2 + 1), "patch");
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + join(pre);
    if (!build.empty()) s += "+" + join(build);
    return s;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
    if (auto c = major <=> o.major; c != 0) return c;
    if (auto c = minor <=> o.minor; c != 0) return c;
    if (auto c = patch <=> o.patch; c != 0) return c;
    // A version without pre-release ranks above one with it.
    if (pre.empty() != o.pre.empty()) return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (size_t i = 0; i < pre.size() && i < o.pre.size(); ++i)
        if (auto c = compare_identifier(pre[i], o.pre[i]); c != 0) return c;
    // When the shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha is below
    // 1.0.0-alpha.1.
    return pre.size() <=> o.pre.size();
}

}  // namespace brintle::base
