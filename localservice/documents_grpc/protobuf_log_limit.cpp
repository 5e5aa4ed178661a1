/*
 * Puts a handler of its own in libprotobuf's log, which formats each line and passes it to a
 * replaceable sink. Lines about invalid UTF-8 are rate-limited on the way; others go straight
 * through. The sink, the time of the last such line and the count held back form one process-wide
 * state, used under its mutex.
 */
#include "localservice/documents_grpc/protobuf_log_limit.h"

#include "platform/system/clock.h"

#include <cstdio>
#include <google/protobuf/stubs/logging.h>
#include <mutex>
#include <optional>
#include <utility>

namespace localservice {

namespace {

constexpr qint64 invalidTextInterval = 60 * 1000;

void writeToStandardError(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// libprotobuf logs from whichever thread reads a message: gRPC's own among them.
struct LogState {
    std::mutex mutex;
    ProtobufLogSink sink = writeToStandardError;
    std::optional<qint64> lastInvalidTextWritten;
    int invalidTextHeldBack = 0;
};

LogState& state()
{
    // Built on first use, which C++ makes thread-safe, so a message logged early still finds its
    // sink.
    static LogState state;
    return state;
}

bool isInvalidText(const std::string& message)
{
    return message.find("invalid UTF-8") != std::string::npos;
}

void writeLimited(google::protobuf::LogLevel level, const char* file, int line, const std::string& message)
{
    static const char* const levels[] = {"INFO", "WARNING", "ERROR", "FATAL"};
    std::string text = std::string("[libprotobuf ") + levels[level] + ' ' + file + ':' + std::to_string(line)
                       + "] " + message;
    LogState& log = state();
    const std::lock_guard lock(log.mutex);
    if (isInvalidText(message)) {
        const qint64 now = platform::clock().nowMSecsSinceEpoch();
        // After a line written at 0 ms, those at 10000 and 59999 are only counted; one at 60000 is
        // written with "2 more". The count waits for such a line: no timer reports it.
        if (log.lastInvalidTextWritten && now - *log.lastInvalidTextWritten < invalidTextInterval) {
            ++log.invalidTextHeldBack;
            return;
        }
        if (log.invalidTextHeldBack > 0)
            text += " (" + std::to_string(log.invalidTextHeldBack) + " more like it were not written)";
        log.lastInvalidTextWritten = now;
        log.invalidTextHeldBack = 0;
    }
    // Called with the lock held, which keeps lines whole and in order; a sink must therefore not
    // log through libprotobuf or replace itself.
    log.sink(text);
}

}  // namespace

void limitProtobufLog()
{
    static std::once_flag installed;
    std::call_once(installed, [] { google::protobuf::SetLogHandler(writeLimited); });
}

ProtobufLogSink replaceProtobufLogSink(ProtobufLogSink sink)
{
    LogState& log = state();
    const std::lock_guard lock(log.mutex);
    log.lastInvalidTextWritten.reset();
    log.invalidTextHeldBack = 0;
    return std::exchange(log.sink, std::move(sink));
}

}  // namespace localservice
