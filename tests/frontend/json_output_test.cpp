#include "frontend/json_output.h"

#include <gtest/gtest.h>

#include <string>

namespace powell {
namespace {

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsValidUtf8) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"lib.so", "\"lib.so\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("tab\there\nnul\0end", 16), "\"tab\\u0009here\\u000anul\\u0000end\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonString(c.text), c.expected);
  }
}

TEST(JsonString, ReplacesEachByteOutsideValidUtf8) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"\xff.so", "\"\\ufffd.so\""},                       // never a UTF-8 byte
      {"\xc3", "\"\\ufffd\""},                             // cut short at the end
      {"\xc3(", "\"\\ufffd(\""},                           // cut short by an ASCII byte
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                  // overlong '/'
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},       // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
      {"\x80\xc3\xa9", "\"\\ufffd\xc3\xa9\""},             // a stray continuation byte before valid text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonString(c.text), c.expected);
  }
}

}  // namespace
}  // namespace powell
