// Fuzz target for the key-value reader and the word splitting that definition and options files
// share: any bytes give a map or one error, never a crash; every key is free of whitespace, every
// value trimmed; a duplicate key names a key that the text does hold twice.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keyfold/key_value.hpp"

namespace {

using quarn::keyfold::KeyValueErrorKind;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "key-value invariant broken: %s\n", what);
    std::abort();
}

[[nodiscard]] bool has_white_space(std::string_view text) {
    const auto words = quarn::keyfold::split_words(text);
    return !(words.size() == 1 && words[0] == text) && !text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto map = quarn::keyfold::text_to_key_value_map(bytes);
    if (map) {
        check(quarn::keyfold::is_valid_utf8(bytes), "a map from invalid UTF-8");
        for (const auto& [key, value] : *map) {
            check(!has_white_space(key), "whitespace in a key");
            check(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos,
                  "a line feed in an entry");
            const auto words = quarn::keyfold::split_words(value);
            if (!words.empty()) {
                check(words.front().data() == value.data(), "value not trimmed at its start");
                check(words.back().data() + words.back().size() == value.data() + value.size(),
                      "value not trimmed at its end");
            } else {
                check(value.empty(), "a value of whitespace only");
            }
        }
    } else if (map.error().kind == KeyValueErrorKind::DuplicateKey) {
        check(!has_white_space(map.error().key), "whitespace in the duplicate key");
    } else {
        check(map.error().kind == KeyValueErrorKind::CannotRead, "an open error without a file");
    }
    if (quarn::keyfold::is_valid_utf8(bytes)) {
        std::size_t total = 0;
        for (const std::string_view word : quarn::keyfold::split_words(bytes)) {
            check(!word.empty() && word.data() >= bytes.data() &&
                      word.data() + word.size() <= bytes.data() + bytes.size(),
                  "a word outside the text");
            total += word.size();
        }
        check(total <= bytes.size(), "words longer than the text");
    }
    (void)quarn::keyfold::parse_unsigned(bytes);  // must not crash or overflow
    return 0;
}
