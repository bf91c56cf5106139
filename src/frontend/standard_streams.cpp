#include "frontend/standard_streams.h"

#include <cstdio>
#include <iostream>

namespace powell {

ToolStandardOutput::DescriptorBuffer::DescriptorBuffer(int descriptor) : descriptor_(descriptor) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

ToolStandardOutput::DescriptorBuffer::int_type ToolStandardOutput::DescriptorBuffer::overflow(int_type c) {
  if (sync() != 0) {
    return traits_type::eof();
  }
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int ToolStandardOutput::DescriptorBuffer::sync() {
  // What was not written is dropped: the stream has failed.
  const bool written = writeAllToDescriptor(descriptor_, pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return written ? 0 : -1;
}

bool writeAllToDescriptor(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const std::ptrdiff_t written = writeToDescriptor(descriptor, data, size);
    if (written < 0) {
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

ToolStandardOutput::ToolStandardOutput(bool take)
    : descriptor_(take ? divertStandardOutput() : -1), buffer_(descriptor_), stream_(&buffer_) {
  if (descriptor_ != -1) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  }
}

ToolStandardOutput::~ToolStandardOutput() {
  if (descriptor_ != -1) {
    stream_.flush();
    std::fflush(stdout);
    closeDescriptor(descriptor_);
  }
}

std::ostream& ToolStandardOutput::stream() { return descriptor_ != -1 ? stream_ : std::cout; }

}  // namespace powell
