/*
 * Turns JSON text into values and back on nlohmann-json, converting the library's exceptions to
 * DecodeError and EncodeError. Every way in from text runs nestedTooDeep before the library's
 * parser, because later walks over a value recurse once per level. tryParseTolerant rewrites
 * numbers that JSON cannot hold into marked strings and then goes through tryParse; shown and
 * isUnreadableNumber recognise the mark. Members reads a parsed record field by field, leaving the
 * default in place and reporting when a field does not fit. On the way out, the writers look for
 * non-finite numbers first and only then dump.
 */
#include "platform/core/Json.h"

#include "platform/core/Format.h"
#include "platform/core/Numeric.h"
#include "platform/core/Text.h"

#include <cctype>
#include <clocale>
#include <cstdlib>

#include <locale.h>

namespace vellor::json {

// Counts open brackets without matching their kinds, since malformed text is left to the parser.
// The 512th bracket open at once passes and the 513th returns true. A closing bracket at depth 0
// is ignored, as the unsigned count would wrap.
bool nestedTooDeep(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and brackets after
            // it stay uncounted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

Json parse(std::string_view text) {
    // TooDeepError is a DecodeError, so a caller that catches only DecodeError handles this case
    // too.
    if (nestedTooDeep(text)) throw TooDeepError("malformed JSON: " + std::string(kTooDeep));
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw DecodeError(std::string("malformed JSON: ") + e.what());
    }
}

Json parse(const QByteArray& text) { return parse(std::string_view(text.constData(), static_cast<size_t>(text.size()))); }

std::optional<Json> tryParse(std::string_view text) {
    if (nestedTooDeep(text)) return std::nullopt;
    // With exceptions off, the library answers malformed input with a discarded value, which must
    // not be handed on as a result.
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

namespace {

// Follows a parse for one member of the outer object; keeps nothing else.
class MemberString final : public nlohmann::json_sax<Json> {
public:
    // The key is kept as a view, so its text must outlive this object.
    explicit MemberString(std::string_view key) : key_(key) {}
    std::optional<std::string> found;
    bool isObject = false;

    bool null() override { return other(); }
    bool boolean(bool) override { return other(); }
    bool number_integer(number_integer_t) override { return other(); }
    bool number_unsigned(number_unsigned_t) override { return other(); }
    bool number_float(number_float_t, const string_t&) override { return other(); }
    bool binary(binary_t&) override { return other(); }
    bool string(string_t& value) override {
        // A later member of the same name replaces an earlier one: {"a":"x","a":"y"} leaves y, and
        // {"a":"x","a":1} leaves none, through other().
        if (atKey()) found = value;
        atKey_ = false;
        return true;
    }
    bool start_object(std::size_t) override {
        if (depth_ == 0) isObject = true;
        // Must come before depth_ grows: atKey() needs depth 1 to see that the key's value is an
        // object and clear an earlier string. start_array keeps the same order.
        other();
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        other();
        ++depth_;
        return true;
    }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool key(string_t& k) override {
        // Directly inside the outer object depth_ is 1, so a key of the same name in a nested
        // object does not match. The next value event uses up the flag.
        atKey_ = depth_ == 1 && k == key_;
        return true;
    }
    // Returning false makes sax_parse fail, so memberString gives none even when `found` was set
    // before the error.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool atKey() const { return atKey_ && depth_ == 1; }
    // A value of another kind under the key: the member holds no string.
    bool other() {
        if (atKey()) found.reset();
        atKey_ = false;
        return true;
    }
    bool end() {
        --depth_;
        atKey_ = false;
        return true;
    }

    std::string_view key_;
    std::size_t depth_ = 0;
    bool atKey_ = false;
};

} // namespace

std::optional<std::string> memberString(std::string_view text, std::string_view key) {
    if (nestedTooDeep(text)) return std::nullopt;
    MemberString member(key);
    if (!Json::sax_parse(text.begin(), text.end(), &member) || !member.isObject) return std::nullopt;
    return std::move(member.found);
}

namespace {

// What an unreadable number's string starts with: U+FDD0, a code point that
// is no character, so no text of ours holds it.
constexpr std::string_view kUnreadable = "\xEF\xB7\x90";
// The same mark as a JSON escape, for text on its way to the parser, which decodes it to the bytes
// of kUnreadable.
constexpr std::string_view kUnreadableEscaped = "\\ufdd0";
constexpr std::string_view kNumberWords[] = {"NaN", "Infinity", "-Infinity"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The length of the JSON number that `s` starts with; 0 when none.
std::size_t numberLength(std::string_view s) {
    // Follows the JSON grammar: "-12.5e3" gives 7, "1." and "-" give 0, and "01" gives 1, because
    // nothing but a fraction or exponent may follow a leading zero.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '-') ++i;
    if (i < s.size() && s[i] == '0') ++i;
    else if (!digits()) return 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return 0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return 0;
    }
    return i;
}

// Whether a JSON number is too large for a double (the parser refuses it).
bool tooLarge(std::string_view number) {
    // Fewer digits than a double's largest has, and no exponent: it fits.
    if (number.size() < 300 && number.find_first_of("eE") == std::string_view::npos) return false;
    // strtod follows the program's locale, where the decimal point may be a comma; the "C" locale
    // reads "." everywhere. It is made once and kept. "1e999" comes back infinite, while "1e-999"
    // does not and so is not too large.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string text(number);
    return std::isinf(::strtod_l(text.c_str(), nullptr, c));
}

} // namespace

std::optional<Json> tryParseTolerant(std::string_view text) {
    // Each number JSON cannot hold becomes a string of its own kind; the rest
    // of the text goes to the parser as it is.
    std::string out;
    // End of the part of `text` already carried over to `out`. It stays 0 until the first
    // replacement, since each one moves it forward by at least a character.
    std::size_t copied = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            // Steps over the escaped character as well; in unfinished text this may pass the end,
            // which just ends the loop.
            if (c == '\\') i += 2;
            else {
                inString = c != '"';
                ++i;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            ++i;
            continue;
        }
        std::size_t length = 0;
        // A word counts only when no letter, digit or underscore follows, so "NaNs" is left for
        // the parser to refuse. "-Infinity" is matched from its minus sign.
        for (const std::string_view word : kNumberWords)
            if (text.substr(i).starts_with(word) && !(i + word.size() < text.size() && isWordChar(text[i + word.size()])))
                length = word.size();
        if (length == 0 && (c == '-' || isDigit(c))) {
            const std::size_t n = numberLength(text.substr(i));
            if (n == 0 || !tooLarge(text.substr(i, n))) {
                // A number that fits is skipped whole, so its later digits are not taken for a new
                // number. A malformed one has length 0 and still moves on by one, or the loop
                // would not end.
                i += std::max<std::size_t>(n, 1);
                continue;
            }
            length = n;
        }
        if (length == 0) {
            ++i;
            continue;
        }
        out.append(text.substr(copied, i - copied));
        out += '"';
        out += kUnreadableEscaped;
        out.append(text.substr(i, length));
        out += '"';
        i += length;
        copied = i;
    }
    // Nothing was replaced, so the text is parsed without a copy.
    if (copied == 0) return tryParse(text);
    out.append(text.substr(copied));
    return tryParse(out);
}

bool isUnreadableNumber(const Json& v) {
    return v.is_string() && v.get_ref<const std::string&>().starts_with(kUnreadable);
}

namespace {

// More bytes of JSON text than 40 characters can take (a character is at
// most four bytes), so that what is written past it is never shown.
constexpr std::size_t kShownRoom = 4 * 40 + 8;

// A string as JSON text, quotes and escapes, from at most its first
// kShownRoom bytes (a character cut there is past what is shown).
void showString(std::string_view s, std::string& out) {
    // The cut may split a character, and the strict handler would throw on that; `replace` writes
    // a substitute character instead.
    out += Json(std::string(s.substr(0, kShownRoom))).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `v` as compact JSON text, as dump writes it, appended to `out` until `out`
// holds more than kShownRoom bytes. Each level writes a bracket before the
// next, so the calls go at most kShownRoom deep.
void showInto(const Json& v, std::string& out) {
    if (out.size() > kShownRoom) return;
    if (isUnreadableNumber(v)) {
        // As it was written.
        out += std::string_view(v.get_ref<const std::string&>()).substr(kUnreadable.size(), kShownRoom);
    } else if (v.is_string()) {
        showString(v.get_ref<const std::string&>(), out);
    } else if (v.is_array()) {
        out += '[';
        for (auto it = v.begin(); it != v.end() && out.size() <= kShownRoom; ++it) {
            if (it != v.begin()) out += ',';
            showInto(*it, out);
        }
        // Written even when the loop stopped early: by then `out` has over 168 bytes, at least 42
        // characters, so the bracket falls past the 40 shown.
        out += ']';
    } else if (v.is_object()) {
        out += '{';
        for (auto it = v.begin(); it != v.end() && out.size() <= kShownRoom; ++it) {
            if (it != v.begin()) out += ',';
            showString(it.key(), out);
            out += ':';
            showInto(it.value(), out);
        }
        out += '}';
    } else {
        out += v.dump();
    }
}

} // namespace

std::string shown(const Json& v) {
    std::string text;
    showInto(v, text);
    return text::shortened(QString::fromStdString(text), 40).toStdString();
}

std::string notOfKind(const Json& v, std::string_view kind) {
    // An unreadable number is called not finite whatever `kind` was wanted, since its text already
    // looks like a number.
    return shown(v) + " is not " + std::string(isUnreadableNumber(v) ? "a finite number" : kind);
}

// ---------------------------------------------------------------- Members

Members::Members(const Json& record, std::string path, Report report)
    : record_(record), path_(std::move(path)), report_(std::move(report)) {}

std::string Members::field(const char* key) const { return path_.empty() ? std::string(key) : path_ + "." + key; }

void Members::tell(const char* key, const std::string& problem) const {
    // Without a report function the problems are dropped, but members are read all the same.
    if (report_) report_(field(key), problem);
}

// `decode` writes the field itself and returns false without touching it when the kind is wrong,
// which is how the default survives. The callers build `shownDefault` from the field before this
// runs, so it names the old value. A null member is found but refused by `decode`, so it is
// reported as "null is not a number".
void Members::take(const char* key, const std::function<bool(const Json&)>& decode, std::string_view kind,
                   const std::string& shownDefault) {
    const auto it = record_.find(key);
    if (it == record_.end()) return tell(key, "is missing; read as " + shownDefault);
    if (decode(*it)) return;
    tell(key, notOfKind(*it, kind) + "; read as " + shownDefault);
}

// The pointer leads into the record being read and is good only while that lives unchanged. On
// null, record() skips the nested reading, so a missing record gives one report and not one for
// each of its fields.
const Json* Members::recordMember(const char* key) {
    const auto it = record_.find(key);
    if (it == record_.end()) {
        tell(key, "is missing; read as its defaults");
        return nullptr;
    }
    if (!it->is_object()) {
        tell(key, shown(*it) + " is not a record; read as its defaults");
        return nullptr;
    }
    return &*it;
}

void Members::read(const char* key, double& v) {
    take(key, [&](const Json& m) {
        // Whole numbers pass too. An unreadable number is a string, so it fails here and `v` stays
        // as it was.
        if (!m.is_number()) return false;
        v = m.get<double>();
        return true;
    }, "a number", fmt::shortest(v));
}

void Members::read(const char* key, bool& v) {
    take(key, [&](const Json& m) {
        if (!m.is_boolean()) return false;
        v = m.get<bool>();
        return true;
    }, "true or false", v ? "true" : "false");
}

void Members::read(const char* key, std::int64_t& v) {
    take(key, [&](const Json& m) {
        constexpr auto most = std::numeric_limits<std::int64_t>::max();
        // Tested first because is_number_integer() is true for unsigned values as well, and
        // reading a large one as signed would turn it negative. 18446744073709551615 is held at
        // 9223372036854775807. Further down, 3.0 is taken as 3 and 2.5 is refused.
        if (m.is_number_unsigned()) v = static_cast<std::int64_t>(std::min<std::uint64_t>(m.get<std::uint64_t>(), most));
        else if (m.is_number_integer()) v = m.get<std::int64_t>();
        else if (m.is_number_float() && std::floor(m.get<double>()) == m.get<double>()) v = saturatingCast<std::int64_t>(m.get<double>());
        else return false;
        return true;
    }, "a whole number", std::to_string(v));
}

namespace detail {
// Puts the problem before the key: fail("tempo", "expected a number") throws with the text
// expected a number ("tempo").
void fail(std::string_view key, std::string_view what) {
    std::string msg;
    msg += what;
    msg += " (\"";
    msg += key;
    msg += "\")";
    throw DecodeError(msg);
}
} // namespace detail

void requireObject(const Json& obj, std::string_view what) {
    if (!obj.is_object()) detail::fail(what, "expected an object");
}

// Hands the value back so that it can be used in the expression that builds a record; the error
// then names the field, which the check in dumpFinite cannot do.
double finite(double v, std::string_view what) {
    if (!std::isfinite(v)) throw EncodeError(std::string("cannot encode non-finite ") + std::string(what));
    return v;
}

namespace {
template <class J>
std::string dumpChecked(const J& j, int indent) {
    try {
        // Strict makes dump throw on a string that is not valid UTF-8, which leaves here as
        // EncodeError. An indent of -1 writes everything on one line.
        return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        throw EncodeError(e.what());
    }
}
template <class J>
bool hasNonFinite(const J& j) {
    // The library's dump writes null for NaN and infinities without an error, so they have to be
    // found before writing.
    if (j.is_number_float()) return !std::isfinite(j.template get<double>());
    if (j.is_structured())
        for (const auto& e : j)
            if (hasNonFinite(e)) return true;
    return false;
}
template <class J>
std::string dumpFinite(const J& j, int indent) {
    if (hasNonFinite(j)) throw EncodeError("cannot encode non-finite number");
    return dumpChecked(j, indent);
}
} // namespace

std::string pretty(const Json& j) { return dumpFinite(j, 2); }
std::string pretty(const OrderedJson& j) { return dumpFinite(j, 2); }
std::string compact(const Json& j) { return dumpFinite(j, -1); }

namespace {
void writeIndented(const Json& j, int levels, int depth, std::string& out) {
    // `levels` counts down while `depth` counts up for the indent. With levels 1, {"a":[1,2]} puts
    // "a" on its own line, indented by two spaces, and its array stays [1,2]. Empty containers
    // stay {} or [] at any level.
    if (levels <= 0 || !j.is_structured() || j.empty()) {
        out += dumpChecked(j, -1);
        return;
    }
    const std::string inner(static_cast<size_t>(2 * (depth + 1)), ' ');
    out += j.is_object() ? "{\n" : "[\n";
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out += inner;
        if (j.is_object()) {
            // The key goes through dump as a string value to get its quotes and escapes.
            out += dumpChecked(Json(it.key()), -1);
            out += ": ";
        }
        // The nested value starts on the current line, after the key or the indent already
        // written; only its inner lines and closing bracket are indented by the call.
        writeIndented(*it, levels - 1, depth + 1, out);
    }
    out += '\n';
    out += std::string(static_cast<size_t>(2 * depth), ' ');
    out += j.is_object() ? '}' : ']';
}
} // namespace

std::string prettyNearTop(const Json& j, int levels) {
    // Checked once here for the whole tree, since writeIndented uses dumpChecked, which does not
    // look for non-finite numbers.
    if (hasNonFinite(j)) throw EncodeError("cannot encode non-finite number");
    std::string out;
    writeIndented(j, levels, 0, out);
    return out;
}
std::string compact(const OrderedJson& j) { return dumpFinite(j, -1); }
// The size is passed along, so a zero byte inside the text does not end it, and the bytes are
// copied.
QByteArray toBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace vellor::json
