// A strict reader for the JSON the tests check: objects (keys kept in file
// order), arrays, strings with escapes, integers, true, false and null.
// Anything else, trailing commas included, is a parse error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace drums::test {

struct Json {
    enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    long long number = 0;
    std::string string;
    std::vector<Json> items;                           // Array
    std::vector<std::pair<std::string, Json>> fields;  // Object, in file order

    const Json& operator[](const std::string& key) const
    {
        for (const auto& [name, value] : fields)
            if (name == key) return value;
        throw std::out_of_range("no field " + key);
    }
    bool has(const std::string& key) const
    {
        for (const auto& field : fields)
            if (field.first == key) return true;
        return false;
    }
};

class JsonReader {
public:
    explicit JsonReader(std::string text) : text_(std::move(text)) {}

    Json document()
    {
        Json value = parseValue();
        skipSpace();
        if (pos_ != text_.size()) fail("trailing text");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error("JSON error at " + std::to_string(pos_) + ": " + what);
    }
    void skipSpace()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
            ++pos_;
    }
    char peek()
    {
        skipSpace();
        if (pos_ >= text_.size()) fail("unexpected end");
        return text_[pos_];
    }
    void expect(char c)
    {
        if (peek() != c) fail(std::string("expected ") + c);
        ++pos_;
    }
    bool literal(const char* word)
    {
        const std::string w(word);
        if (text_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }

    Json parseValue()
    {
        const char c = peek();
        Json value;
        if (c == '{') return parseObject();
        if (c == '[') return parseArray();
        if (c == '"') {
            value.kind = Json::Kind::String;
            value.string = parseString();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = Json::Kind::Number;
            value.number = parseInteger();
        } else if (literal("true")) {
            value.kind = Json::Kind::Boolean;
            value.boolean = true;
        } else if (literal("false")) {
            value.kind = Json::Kind::Boolean;
        } else if (literal("null")) {
            value.kind = Json::Kind::Null;
        } else {
            fail("unexpected character");
        }
        return value;
    }
    Json parseObject()
    {
        Json value;
        value.kind = Json::Kind::Object;
        expect('{');
        if (peek() == '}') {
            ++pos_;
            return value;
        }
        for (;;) {
            if (peek() != '"') fail("expected a key");
            std::string key = parseString();
            if (value.has(key)) fail("duplicate key " + key);
            expect(':');
            value.fields.emplace_back(std::move(key), parseValue());
            if (peek() == '}') {
                ++pos_;
                return value;
            }
            expect(',');
        }
    }
    Json parseArray()
    {
        Json value;
        value.kind = Json::Kind::Array;
        expect('[');
        if (peek() == ']') {
            ++pos_;
            return value;
        }
        for (;;) {
            value.items.push_back(parseValue());
            if (peek() == ']') {
                ++pos_;
                return value;
            }
            expect(',');
        }
    }
    std::string parseString()
    {
        expect('"');
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            const char c = text_[pos_++];
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) fail("unfinished escape");
            const char e = text_[pos_++];
            const std::map<char, char> simple{{'"', '"'}, {'\\', '\\'}, {'/', '/'}, {'b', '\b'},
                                              {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
            if (auto s = simple.find(e); s != simple.end()) {
                out += s->second;
            } else if (e == 'u' && pos_ + 4 <= text_.size()) {
                const unsigned code = static_cast<unsigned>(std::stoul(text_.substr(pos_, 4), nullptr, 16));
                pos_ += 4;
                if (code >= 0x80) fail("only ASCII escapes are expected here");
                out += static_cast<char>(code);
            } else {
                fail("bad escape");
            }
        }
        expect('"');
        return out;
    }
    long long parseInteger()
    {
        const std::size_t start = pos_;
        if (text_[pos_] == '-') ++pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
            fail("only integers are expected here");
        return std::stoll(text_.substr(start, pos_ - start));
    }

    std::string text_;
    std::size_t pos_ = 0;
};

}  // namespace drums::test
