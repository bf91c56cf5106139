#pragma once

#include <gtest/gtest.h>

#include <string>

// Expects statement to throw exactly_type with what() equal to message.
#define EXPECT_THROW_MESSAGE(statement, exception_type, message)  \
  EXPECT_THROW(                                                   \
      {                                                           \
        try {                                                     \
          statement;                                              \
        } catch (const exception_type& caught) {                  \
          EXPECT_EQ(std::string(caught.what()), message);         \
          throw;                                                  \
        }                                                         \
      },                                                          \
      exception_type)
