#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace powell::fuzz {

// A fuzzer input read as a command line: the arguments after the program
// name, separated by NUL bytes.
class Arguments {
 public:
  Arguments(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\0', start);
      const std::size_t stop = end == std::string::npos ? text.size() : end;
      texts_.push_back(text.substr(start, stop - start));
      start = stop + 1;
    }
    refresh();
  }

  int argc() const { return static_cast<int>(pointers_.size()); }
  const char* const* argv() const { return pointers_.data(); }
  std::size_t count() const { return texts_.size(); }

  // Replaces argument index (1 = the first after the program name).
  void replace(int index, std::string text) {
    texts_[static_cast<std::size_t>(index - 1)] = std::move(text);
    refresh();
  }

 private:
  void refresh() {
    pointers_.assign(1, programName);
    for (const std::string& text : texts_) {
      pointers_.push_back(text.c_str());
    }
  }

  static constexpr const char* programName = "powell";
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
};

}  // namespace powell::fuzz
