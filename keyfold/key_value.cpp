/*
 * Turns text of one entry per line, a key, whitespace and a value, into a map, and offers the
 * UTF-8, word and number helpers that go with it. A file is read whole by read_regular_file, then
 * split into lines by text_to_key_value_map. Each line is checked with is_valid_utf8 before
 * white_space_at and trim decode it, because decode_at relies on the lead byte and does no bounds
 * checks of its own. Failures come back as values, either a KeyValueError or an empty optional.
 */
#include "keyfold/key_value.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarn::keyfold {
namespace {

// Closes the descriptor it holds.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    // Two owners would close one descriptor twice, and the second close could hit an unrelated
    // file opened since.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        // A failed open leaves a negative number here, which must not be closed.
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

// Call it straight after the failing call, before anything else can overwrite errno. In a return
// statement it runs before Fd's destructor calls close.
[[nodiscard]] std::error_code last_error() { return {errno, std::generic_category()}; }

// The code point starting at bytes[at] and its length. Requires: valid UTF-8 at `at`.
[[nodiscard]] char32_t decode_at(std::string_view bytes, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    // Valid input has no lead from 0x80 to 0xC1, so upper limits suffice. For C2 A0 the result is
    // (0x02 << 6) | 0x20 = U+00A0.
    if (lead < 0xE0) {
        length = 2;
        return static_cast<char32_t>(((lead & 0x1Fu) << 6) | (byte(1) & 0x3Fu));
    }
    if (lead < 0xF0) {
        length = 3;
        return static_cast<char32_t>(((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) |
                                     (byte(2) & 0x3Fu));
    }
    length = 4;
    return static_cast<char32_t>(((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) |
                                 ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu));
}

// Length of the whitespace character at bytes[at], 0 when there is none.
[[nodiscard]] std::size_t white_space_at(std::string_view bytes, std::size_t at) {
    std::size_t length = 0;
    const char32_t ch = decode_at(bytes, at, length);
    return is_white_space(ch) ? length : 0;
}

// The result is a view into the same bytes, empty when all of them are whitespace. Requires valid
// UTF-8.
[[nodiscard]] std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        std::size_t n = white_space_at(text, 0);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    // Walks back to the start of the last character: continuation bytes are 10xxxxxx.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) --start;
        if (white_space_at(text, start) == 0) break;
        // With "a" followed by C2 A0, start moves from 2 back to 1 and both bytes go together.
        text.remove_suffix(text.size() - start);
    }
    return text;
}

}  // namespace

std::string describe(const KeyValueError& error) {
    switch (error.kind) {
        case KeyValueErrorKind::CannotOpen:
            return "cannot open file: " + error.system.message();
        case KeyValueErrorKind::CannotRead:
            // No system code means that the bytes were read but a line was not UTF-8.
            return "cannot read file: " +
                   (error.system ? error.system.message() : std::string("invalid UTF-8"));
        case KeyValueErrorKind::DuplicateKey:
            return "duplicate key: " + error.key;
    }
    return {};
}

bool is_white_space(char32_t ch) noexcept {
    if (ch <= 0x20) return ch == 0x20 || (ch >= 0x09 && ch <= 0x0D);
    // Lets the rest of ASCII, and a little beyond, leave early.
    if (ch < 0x85) return false;
    if (ch == 0x85 || ch == 0xA0 || ch == 0x1680) return true;
    if (ch >= 0x2000 && ch <= 0x200A) return true;
    return ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // The bounds test comes first, so a sequence cut off at the end is invalid rather than read
    // past.
    const auto continuation = [&](std::size_t k) { return k < n && (at(k) & 0xC0u) == 0x80u; };
    while (i < n) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            ++i;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(i + 1)) return false;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (!continuation(i + 1) || !continuation(i + 2)) return false;
            // The second byte alone settles these cases: E0 9F BF would give U+07FF, which fits in
            // two bytes, and ED A0 80 would give U+D800.
            const unsigned char second = at(i + 1);
            if (lead == 0xE0 && second < 0xA0) return false;   // overlong
            if (lead == 0xED && second >= 0xA0) return false;  // surrogate
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return false;
            const unsigned char second = at(i + 1);
            if (lead == 0xF0 && second < 0x90) return false;   // overlong
            if (lead == 0xF4 && second >= 0x90) return false;  // past U+10FFFF
            i += 4;
        } else {
            // Stray continuation bytes, C0 and C1 (overlong ASCII), and F5 upwards end here.
            return false;
        }
    }
    return true;
}

// The words are views into text, which must outlive them. Requires valid UTF-8.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (const std::size_t n = white_space_at(text, at); n != 0) {
            // False inside a run of whitespace: in "a  b" the second space finds at equal to
            // start, so no empty word is added.
            if (at > start) words.push_back(text.substr(start, at - start));
            at += n;
            start = at;
        } else {
            std::size_t length = 0;
            (void)decode_at(text, at, length);  // only its length is needed here
            at += length;
        }
    }
    if (at > start) words.push_back(text.substr(start, at - start));
    return words;
}

std::expected<KeyValueMap, KeyValueError> text_to_key_value_map(std::string_view text) {
    KeyValueMap map;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        // Only a carriage return before a line feed is dropped. "name\r\n" thus has no separator
        // and is skipped, while a final "name\r" gives the key "name" with an empty value.
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // Must precede the scan below, which decodes unchecked. One bad line fails the whole text.
        if (!is_valid_utf8(line))
            return std::unexpected(KeyValueError{KeyValueErrorKind::CannotRead});
        // The line is not trimmed first: a line starting with whitespace has the empty key.
        std::size_t at = 0;
        std::size_t separator = 0;
        while (at < line.size()) {
            separator = white_space_at(line, at);
            if (separator != 0) break;
            std::size_t length = 0;
            (void)decode_at(line, at, length);  // only its length is needed here
            at += length;
        }
        if (separator == 0) continue;  // empty, or no whitespace at all
        // Otherwise a blank line of spaces would be an entry with an empty key, and a second one a
        // duplicate.
        if (trim(line).empty()) continue;
        std::string key(trim(line.substr(0, at)));
        // Whitespace inside the value stays: "keywords  if else " gives "keywords" and "if else".
        std::string value(trim(line.substr(at + separator)));
        // Empty keys count too, so two indented lines with content clash.
        if (map.contains(key)) {
            return std::unexpected(
                KeyValueError{KeyValueErrorKind::DuplicateKey, {}, std::move(key)});
        }
        map.emplace(std::move(key), std::move(value));
    }
    return map;
}

std::expected<std::string, KeyValueError> read_regular_file(const std::filesystem::path& path) {
    // Non-blocking, so that a pipe in the file's place does not wait for a writer; only a regular
    // file is read past the open.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return std::unexpected(KeyValueError{KeyValueErrorKind::CannotOpen, last_error()});
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd.get(), &info) != 0) {
        return std::unexpected(KeyValueError{KeyValueErrorKind::CannotRead, last_error()});
    }
    if (!S_ISREG(info.st_mode)) {
        const int reason = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return std::unexpected(
            KeyValueError{KeyValueErrorKind::CannotRead, {reason, std::generic_category()}});
    }
    std::string text;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), block, sizeof block);
        // A signal interrupted the read before any data arrived, so try again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            return std::unexpected(KeyValueError{KeyValueErrorKind::CannotRead, last_error()});
        }
        if (n == 0) break;
        text.append(block, static_cast<std::size_t>(n));
    }
    return text;
}

// Accepts decimal digits after at most one plus sign. Empty text, a lone "+", a minus sign, spaces
// and overflow give nullopt.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. At
        // 1844674407370955161 a next digit of 5 gives exactly UINT64_MAX and passes, while 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::expected<KeyValueMap, KeyValueError> file_to_key_value_map(const std::filesystem::path& path) {
    auto text = read_regular_file(path);
    if (!text) return std::unexpected(text.error());
    // The parser copies keys and values into strings, so the entries do not depend on this local
    // text.
    return text_to_key_value_map(*text);
}

}  // namespace quarn::keyfold
