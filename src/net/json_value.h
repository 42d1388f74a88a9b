#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ps {

struct JsonMember;

// A parsed JSON document: small and strict, for the answers of web services. Strings are
// UTF-8 with their escapes resolved.
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;  // an object's, in the document's order

    // The member `key` of an object; nullptr when absent or not an object.
    const JsonValue* find(std::string_view key) const;
    // The member `key` as text ("" when absent or not a string).
    std::string string(std::string_view key) const;
    // The member `key` as a whole number (`fallback` when absent or not a number).
    long long integer(std::string_view key, long long fallback = 0) const;
    // The member `key` as a flag (false when absent or not a flag).
    bool flag(std::string_view key) const;
    // The member `key`'s items when it is an array; none else.
    const std::vector<JsonValue>& array(std::string_view key) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

struct JsonParseResult {
    std::optional<JsonValue> value;
    std::string error;  // where and why, when value is empty
};

// Parses a whole document; nesting deeper than `maxDepth` and anything after the value
// are errors, never a crash.
JsonParseResult parseJson(std::string_view text, std::size_t maxDepth = 64);

}  // namespace ps
