#pragma once

// The decoders that take bytes from outside the program, each behind one entry point that
// hands them the bytes as they arrive and checks what they make of them. libFuzzer drives
// them in the clang build (libfuzzer_entry.cpp); the ordinary test suite replays the inputs
// kept in inputs/ through the same functions.

#include <QByteArrayView>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A request to the document service: the first byte picks Commit, BatchGetDocuments,
// RunQuery or Listen (0 to 3, taken modulo 5), the rest is that request's protobuf
// encoding; with 4, the rest is a field path as requests spell them.
void documentRequests(QByteArrayView bytes);
// A binary message of the room's WebSocket (a video frame or a sound packet), and the same
// bytes as a control message.
void roomFrames(QByteArrayView bytes);
// What a data folder's service.json or the service's discovery answer holds; the bytes up
// to the first line break are also read as the query of a discovery request, which
// carries the challenge the service answers.
void serviceAddress(QByteArrayView bytes);
// The bytes a client sends the local service before its request's body.
void httpHead(QByteArrayView bytes);

// A decoder that accepts bytes must make sense of them: a value out of its stated range is
// a fault even where it does not crash this build.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

}  // namespace fuzz
