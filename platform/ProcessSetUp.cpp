/*
 * Settles the time zone and, on Windows, Qt's regex setting before its first direct Qt call.
 */
#include "platform/ProcessSetUp.h"

#include <QThread>

#include "platform/QtRegexJit.h"
#include "platform/TimeZone.h"

namespace pixelsieve::platform {

void set_up_process()
{
    read_time_zone_once();
    keep_qt_regex_jit_off();
    static_cast<void>(QThread::currentThread());
}

} // namespace pixelsieve::platform
