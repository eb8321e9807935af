/*
 * Puts the program's main-loop interface on top of Qt's event loop. Functions from other threads
 * run on the application object's thread, either queued without waiting or with the sender blocked
 * until they are done. The application object must exist before any of these calls.
 */
#include "app/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>

namespace cu {
namespace {

class TQtMainLoop : public IMainLoop {
public:
    void pump() override { QCoreApplication::processEvents(); }

    void post(std::function<void()> fn) override {
        // An exception must not cross Qt's event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [fn = std::move(fn)] { RunPosted(fn); },
            Qt::QueuedConnection);
    }

    void send(std::function<void()> fn) override {
        QCoreApplication* app = QCoreApplication::instance();
        // A blocking queued call to the caller's own thread would deadlock, so there the function
        // runs directly.
        if (QThread::currentThread() == app->thread()) {
            fn();
            return;
        }
        // An exception cannot cross Qt's call; carry it over by hand.
        std::exception_ptr error;
        QMetaObject::invokeMethod(
            app,
            [&] {
                try {
                    fn();
                } catch (...) {
                    error = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (error)
            std::rethrow_exception(error);
    }

    void run() override { QCoreApplication::exec(); }

    void quit() override {
        // Queued, so any thread may call it, and work the same thread posted earlier still runs
        // first.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    }
};

} // namespace

std::shared_ptr<IMainLoop> CreateQtMainLoop() {
    return std::make_shared<TQtMainLoop>();
}

} // namespace cu
