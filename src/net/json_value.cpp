/*
 * Parses JSON text into a JsonValue tree with a recursive-descent Parser, and reads members of a
 * parsed object. parseJson builds one Parser over the text. run() parses one value, requires only
 * whitespace after it, and otherwise reports the reason with the byte offset where parsing
 * stopped. parseValue dispatches on the first character to the object, array, string, literal and
 * number readers, which all advance the shared position pos_ and record failures through fail().
 * The accessors look a key up among an object's members and fall back to an empty or default value
 * when it is absent or of another type.
 */
#include "net/json_value.h"

#include <charconv>
#include <cmath>

namespace ps {

// Scans members linearly in document order, so with a duplicated key the first one wins; any
// non-object yields nullptr.
const JsonValue* JsonValue::find(std::string_view key) const {
    if (type != Type::Object) {
        return nullptr;
    }
    for (const auto& [name, value] : members) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

std::string JsonValue::string(std::string_view key) const {
    const JsonValue* value = find(key);
    return value != nullptr && value->type == Type::String ? value->text : std::string();
}

// Accepts only finite numbers of magnitude up to 9e15, below 2^53 where doubles hold whole numbers
// exactly. The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2, while 1e16 or a
// string gives fallback.
long long JsonValue::integer(std::string_view key, long long fallback) const {
    const JsonValue* value = find(key);
    if (value == nullptr || value->type != Type::Number || !std::isfinite(value->number) ||
        std::fabs(value->number) > 9e15) {
        return fallback;
    }
    return static_cast<long long>(value->number);
}

bool JsonValue::flag(std::string_view key) const {
    const JsonValue* value = find(key);
    return value != nullptr && value->type == Type::Bool && value->boolean;
}

const std::vector<JsonValue>& JsonValue::array(std::string_view key) const {
    // The function-local static empty vector lets the returned reference stay valid after the call
    // when the key is missing.
    static const std::vector<JsonValue> none;
    const JsonValue* value = find(key);
    return value != nullptr && value->type == Type::Array ? value->items : none;
}

namespace {

class Parser {
  public:
    Parser(std::string_view text, std::size_t maxDepth) : text_(text), maxDepth_(maxDepth) {}

    // result.value is set only on full success. For example, in "[1,]" the array reader asks for a
    // value at ']', parseNumber finds no digit, and the error reads "unexpected character at byte
    // 3".
    JsonParseResult run() {
        JsonParseResult result;
        JsonValue value;
        skipSpace();
        if (parseValue(value, 0)) {
            skipSpace();
            if (pos_ == text_.size()) {
                result.value = std::move(value);
                return result;
            }
            error_ = "text after the value";
        }
        result.error = error_ + " at byte " + std::to_string(pos_);
        return result;
    }

  private:
    // Stores the reason and returns false, so callers can write return fail(...); every caller
    // returns at once, so the first failure ends parsing.
    bool fail(const char* why) {
        error_ = why;
        return false;
    }
    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }
    // substr clamps at the end of the text, so a truncated word such as "tru" fails without
    // reading past the end.
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return fail("unknown word");
        }
        pos_ += word.size();
        return true;
    }

    // Only objects and arrays add depth, and their members and items are parsed with the
    // container's depth: a top-level object is depth 1, and maxDepth 1 rejects "[[1]]" at the
    // inner bracket. For null the type stays at its default Null, for false boolean stays false,
    // and any other first character goes to parseNumber.
    bool parseValue(JsonValue& value, std::size_t depth) {
        if (pos_ >= text_.size()) {
            return fail("unexpected end");
        }
        switch (text_[pos_]) {
            case '{':
                return parseObject(value, depth + 1);
            case '[':
                return parseArray(value, depth + 1);
            case '"':
                value.type = JsonValue::Type::String;
                return parseString(value.text);
            case 't':
                value.type = JsonValue::Type::Bool;
                value.boolean = true;
                return literal("true");
            case 'f':
                value.type = JsonValue::Type::Bool;
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return parseNumber(value);
        }
    }

    // Precondition: pos_ is on '{'. Members are appended in order and duplicates are kept; a
    // trailing comma fails because the next loop turn demands a quoted name.
    bool parseObject(JsonValue& value, std::size_t depth) {
        if (depth > maxDepth_) {
            return fail("nested too deeply");
        }
        value.type = JsonValue::Type::Object;
        ++pos_;
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return fail("a member name expected");
            }
            std::string name;
            if (!parseString(name)) {
                return false;
            }
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return fail("':' expected");
            }
            ++pos_;
            skipSpace();
            JsonValue member;
            if (!parseValue(member, depth)) {
                return false;
            }
            value.members.push_back(JsonMember{std::move(name), std::move(member)});
            skipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return fail("',' or '}' expected");
        }
    }

    // Precondition: pos_ is on '['. An empty array is accepted only right after the bracket, so
    // "[1,]" fails when the item after the comma is parsed.
    bool parseArray(JsonValue& value, std::size_t depth) {
        if (depth > maxDepth_) {
            return fail("nested too deeply");
        }
        value.type = JsonValue::Type::Array;
        ++pos_;
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            JsonValue item;
            if (!parseValue(item, depth)) {
                return false;
            }
            value.items.push_back(std::move(item));
            skipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return fail("',' or ']' expected");
        }
    }

    // Consumes exactly four hex digits of either case, shifting four bits per digit, so "00e9"
    // gives 0xE9. pos_ moves past each digit as it is read, so an error position points just after
    // the bad one.
    bool hex4(unsigned& code) {
        if (pos_ + 4 > text_.size()) {
            return fail("short \\u escape");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return fail("bad \\u escape");
            }
        }
        return true;
    }

    // Chooses 1 to 4 UTF-8 bytes by the code point's range; 0xE9 becomes 0xC0|3 = 0xC3 and then
    // 0x80|0x29 = 0xA9.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Precondition: pos_ is on the opening quote, which is skipped without a check. Bytes at or
    // above 0x20 are copied as they stand, so non-ASCII UTF-8 passes through unchanged.
    bool parseString(std::string& out) {
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) {
                return fail("unterminated string");
            }
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            // The cast to unsigned char keeps bytes of 0x80 and above from counting as negative,
            // and so as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character in a string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                return fail("unterminated string");
            }
            switch (const char e = text_[pos_++]) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!hex4(code)) {
                        return false;
                    }
                    if (code >= 0xD800 && code < 0xDC00) {
                        unsigned low = 0;
                        if (text_.substr(pos_, 2) != "\\u") {
                            return fail("lone surrogate");
                        }
                        pos_ += 2;
                        if (!hex4(low)) {
                            return false;
                        }
                        if (low < 0xDC00 || low > 0xDFFF) {
                            return fail("lone surrogate");
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return fail("lone surrogate");
                    }
                    appendUtf8(out, code);
                    break;
                }
                default:
                    return fail("unknown escape");
            }
        }
    }

    // Checks the number's shape first: an optional minus, digits, an optional fraction with
    // digits, and an optional exponent with an optional sign and digits. Only then does it convert
    // the scanned span with from_chars.
    bool parseNumber(JsonValue& value) {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        const std::size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            ++pos_;
        }
        if (pos_ == digits) {
            return fail("unexpected character");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            const std::size_t fraction = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            if (pos_ == fraction) {
                return fail("bad number");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            const std::size_t exponent = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            if (pos_ == exponent) {
                return fail("bad number");
            }
        }
        value.type = JsonValue::Type::Number;
        const auto [end, error] =
            std::from_chars(text_.data() + start, text_.data() + pos_, value.number);
        // A value too large or too small for a double, such as 1e400, is accepted as 0 instead of
        // failing.
        if (error == std::errc::result_out_of_range) {
            value.number = 0;
        } else if (error != std::errc() || end != text_.data() + pos_) {
            return fail("bad number");
        }
        return true;
    }

    std::string_view text_;
    std::size_t maxDepth_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

JsonParseResult parseJson(std::string_view text, std::size_t maxDepth) {
    return Parser(text, maxDepth).run();
}

}  // namespace ps
