#pragma once

#include "util/Json.h"

#include <QVariant>

class QQuickItem;

namespace tamsel {

// The node page's "nodes" object: its state holder's view, with the
// interface dialog's text (null while closed).
Json nodesPageJson(QQuickItem &page);
// The page's result in "popped": the subscription written as its node count.
Json nodesResultJson(const QVariant &result);

}  // namespace tamsel
