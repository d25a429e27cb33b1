#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::rtl {

// The whole-number rule for what the user types: any number of leading blanks, then either an
// optional sign and decimal digits within the signed 32-bit range, or one of the hexadecimal
// prefixes "$", "x", "X", "0x", "0X" and at most FFFFFFFF, read as 32-bit two's complement.
// Nothing may follow the digits.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// As TryStrToInt; fails with "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Decimal, with a "-" for negatives and no leading zeros or grouping.
std::string IntToStr(long long value);

}  // namespace morvane::rtl
