#include "core/completion.hpp"

#include <gtest/gtest.h>

namespace quarn::core {
namespace {

TEST(IsWordChar, LettersDigitsAndUnderscoreOfEveryScript) {
    struct Case {
        char32_t ch;
        bool word;
    };
    const Case cases[] = {
        {U'a', true},       {U'Z', true},  {U'7', true},       {U'_', true},
        {U'-', false},      {U' ', false}, {U'\n', false},     {U'.', false},
        {U'é', true},       {U'ß', true},  {U'漢', true},      {U'٣', true},  // Nd
        {U'Ⅻ', true},       {U'½', true},  {U'\u0301', false},  // Nl, No, a combining mark
        {U'\u00A0', false}, {U'‿', false},                      // Pc other than '_'
    };
    for (const Case& c : cases) EXPECT_EQ(is_word_char(c.ch), c.word) << std::hex << +c.ch;
}

}  // namespace
}  // namespace quarn::core
