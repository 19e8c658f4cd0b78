/*
 * Checks StrToInt against a table of texts. Each row pairs a text with the number it must give, or
 * with nullopt when the conversion must throw, and one parameterised test handles both kinds.
 */
#include "Conversion.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ConversionCase {
    const char* text;
    std::optional<int32_t> value;
};

class StrToIntCases : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(StrToIntCases, ConvertsOrNamesTheText) {
    const ConversionCase& test = GetParam();
    if (test.value) {
        EXPECT_EQ(StrToInt(test.text), *test.value);
        return;
    }
    // FAIL ends the test when nothing is thrown. An exception of another type is not caught here,
    // and GoogleTest reports it as a failure.
    try {
        StrToInt(test.text);
        FAIL() << "'" << test.text << "' converted";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), std::string("'") + test.text + "' is not a valid integer value");
    }
}

// Hexadecimal texts may use all 32 bits, so $FFFFFFFF reads as -1, while decimal 2147483648 is
// refused. Leading blanks are accepted, trailing ones are not.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntCases,
    ::testing::Values(
        ConversionCase{"9760", 9760}, ConversionCase{"  42", 42}, ConversionCase{"-17", -17},
        ConversionCase{"+8", 8}, ConversionCase{"2147483647", 2147483647},
        ConversionCase{"-2147483648", INT32_MIN}, ConversionCase{"$FF", 255},
        ConversionCase{"0x2620", 9760}, ConversionCase{"X10", 16}, ConversionCase{"$FFFFFFFF", -1},
        ConversionCase{"", std::nullopt}, ConversionCase{" ", std::nullopt},
        ConversionCase{"12 ", std::nullopt}, ConversionCase{"2147483648", std::nullopt},
        ConversionCase{"-2147483649", std::nullopt}, ConversionCase{"97a0", std::nullopt},
        ConversionCase{"-", std::nullopt}, ConversionCase{"0x", std::nullopt},
        ConversionCase{"$100000000", std::nullopt}));

} // namespace
