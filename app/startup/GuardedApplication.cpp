/*
 * Sends each Qt event delivery through deliverGuarded(), which passes an escaping exception to
 * m_handler.
 */
#include "startup/GuardedApplication.h"

namespace tamsel {

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    return deliverGuarded([&] { return QApplication::notify(receiver, event); }, m_handler);
}

}  // namespace tamsel
