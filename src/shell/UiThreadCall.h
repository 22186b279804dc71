#pragma once
// Runs a function on the thread of a Qt object and waits until it is done:
// directly when the caller is already there, else as a blocking queued call.
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

namespace vellox {

template <typename Function>
void CallOnObjectThread(QObject* context, Function&& function) {
    if (QThread::currentThread() == context->thread()) {
        function();
    } else {
        QMetaObject::invokeMethod(context, std::forward<Function>(function),
                                  Qt::BlockingQueuedConnection);
    }
}

}  // namespace vellox
