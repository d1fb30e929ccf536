// A raw inflate stream of zlib (the method-8 data of a ZIP entry, no
// header), ended however it is left.
#pragma once

#include <zlib.h>

namespace velkorin::archivers {

class RawInflater {
 public:
  // Throws std::bad_alloc when zlib has no memory for it.
  RawInflater();
  ~RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  z_stream& operator*() { return stream_; }

 private:
  z_stream stream_{};
};

}  // namespace velkorin::archivers
