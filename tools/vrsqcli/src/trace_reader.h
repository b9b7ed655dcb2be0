// Reading a trace file record by record, as a stream, where the wire
// library's ParseTrace takes the whole file. The record's format and its
// prefix and header-length parsers are the wire library's
// (vrsqwire/trace_record.h); this reader only frames records in a stream.
//
// A record's data ends where its header says when a line feed stands there;
// otherwise at the first line feed that the end of the input or another
// record prefix follows. A record that no line feed ends (the trace was cut
// off) is returned with `cut` set. Only the record being read is held, with
// kTracePrefixMax bytes of look-ahead. Records are framed as ParseTrace
// frames them.
#ifndef VRSQCLI_TRACE_READER_H
#define VRSQCLI_TRACE_READER_H

#include <cstddef>
#include <string>

#include "byte_stream.h"
#include "vrsqwire/trace_record.h"

namespace vrsqcli {

// True when the stream's next bytes are a record prefix.
bool LooksLikeTrace(ByteStream &in);

class TraceReader {
  public:
    explicit TraceReader(ByteStream &in) : in_(in) {}

    // The next record; false at the end of the input. `cut` is set when the
    // input ended before the record's line feed. Bytes that no record
    // prefix starts (before the first record or between records) are
    // skipped up to the next line that starts one and counted in stray().
    bool Next(vrsqwire::TraceRecord *record, bool *cut);
    size_t stray() const { return stray_; }

  private:
    size_t SkipStray();
    size_t EndByHeader(size_t data, const std::string &tag);
    size_t EndByLineFeed(size_t data, bool *cut);

    ByteStream &in_;
    size_t stray_ = 0;
};

}  // namespace vrsqcli

#endif  // VRSQCLI_TRACE_READER_H
