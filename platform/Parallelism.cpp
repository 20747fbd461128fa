/*
 * Raises Qt's thread count to 1 when it reports less.
 */
#include "platform/Parallelism.h"

#include <algorithm>

#include <QThread>

namespace pixelsieve::platform {

int thread_budget()
{
    return std::max(QThread::idealThreadCount(), 1);
}

} // namespace pixelsieve::platform
