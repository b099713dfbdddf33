#pragma once

#include "logging/CrashReporter.h"
#include "util/Text.h"

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace tamsel {

// The application object whose event delivery catches what a handler or a
// slot threw, so that one failing event does not end the process.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    // Answers whether the error counts as handled.
    using ErrorHandler = std::function<bool(const QString &error, const QString &stack)>;

    GuardedApplication(int &argc, char **argv);

    // Without a handler an escaping exception goes on as it would without the guard.
    void setErrorHandler(ErrorHandler handler) { m_handler = std::move(handler); }

    bool notify(QObject *receiver, QEvent *event) override;

    // One delivery under the guard: what `deliver` answers, or the handler's
    // answer when it threw.
    template<typename Deliver>
    static bool deliverGuarded(Deliver &&deliver, const ErrorHandler &handler)
    {
        try {
            return deliver();
        } catch (...) {
            if (!handler)
                throw;
            return handler(errorText(std::current_exception()), captureStack());
        }
    }

private:
    ErrorHandler m_handler;
};

}  // namespace tamsel
