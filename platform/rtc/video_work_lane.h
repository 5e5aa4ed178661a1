#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace rtc {

// One lane of video work (encoding and decoding, picture conversion) on the codec
// threads, so that none of it runs on the UI thread. A lane runs at most one job at a time
// and hands its result back on the thread that owns the lane. A job offered while the
// previous one is still in flight is refused: a busy machine shows fewer frames instead of
// a growing delay.
class VideoWorkLane : public QObject {
    Q_OBJECT
public:
    explicit VideoWorkLane(QObject* parent = nullptr);
    ~VideoWorkLane() override;

    bool isBusy() const { return inFlight; }

    // Runs `work` on a codec thread, then `done` with its result on this lane's thread
    // (never once the lane is gone). Returns false, and runs nothing, while the previous
    // job is in flight. A job that throws delivers nothing.
    template <typename Result>
    bool offer(std::function<Result()> work, std::function<void(Result)> done)
    {
        if (inFlight)
            return false;
        auto result = std::make_shared<std::optional<Result>>();
        start([work = std::move(work), result] { *result = work(); },
              [done = std::move(done), result] {
                  if (*result)
                      done(std::move(**result));
              });
        return true;
    }

private:
    void start(std::function<void()> work, std::function<void()> done);
    void finish();

    QObject* worker;
    std::function<void()> whenDone;
    bool inFlight = false;
};

}  // namespace rtc
