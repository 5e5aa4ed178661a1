#pragma once

#include <functional>
#include <string>

namespace localservice {

// libprotobuf writes an error line for every text it finds not to be UTF-8 while reading a
// request, before gRPC refuses the request; any signed-in account can send such requests as
// fast as it likes, and each would add a line to the service's log. Once this is called,
// such lines are written at most once a minute, with how many were held back since; every
// other line of libprotobuf is written as it comes. Safe to call more than once.
void limitProtobufLog();

// Where libprotobuf's lines go (standard error unless replaced); returns the one before. A
// new destination starts a fresh minute.
using ProtobufLogSink = std::function<void(const std::string& line)>;
ProtobufLogSink replaceProtobufLogSink(ProtobufLogSink sink);

}  // namespace localservice
