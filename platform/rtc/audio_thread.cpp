#include "platform/rtc/audio_thread.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

namespace rtc {

namespace {

QMutex mutex;
QThread* running = nullptr;

}  // namespace

QThread* audioThread()
{
    const QMutexLocker lock(&mutex);
    if (!running) {
        running = new QThread;
        running->setObjectName(QStringLiteral("room audio"));
        running->start(QThread::TimeCriticalPriority);
        // It ends with the application object, before static destruction, where a
        // running QThread would abort the process.
        qAddPostRoutine([] {
            const QMutexLocker stopping(&mutex);
            running->quit();
            running->wait();
            delete running;
            running = nullptr;
        });
    }
    return running;
}

}  // namespace rtc
