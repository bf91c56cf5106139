#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace powell {

// The shortest decimal text that reads back as exactly value ("0.1",
// "2.0512820512820515", "1e-06"), and nan, inf or -inf otherwise. Fits any
// double in roundTripBufferSize characters.
inline constexpr int roundTripBufferSize = 32;

// Writes value into buffer (at least roundTripBufferSize chars); returns the end.
inline char* writeRoundTrip(char* buffer, double value) {
  if (std::isnan(value)) {
    return std::char_traits<char>::copy(buffer, "nan", 3) + 3;
  }
  return std::to_chars(buffer, buffer + roundTripBufferSize, value).ptr;
}

inline std::string roundTripText(double value) {
  char buffer[roundTripBufferSize];
  return std::string(buffer, writeRoundTrip(buffer, value));
}

}  // namespace powell
