/*
 * The initial value fixes the kind. set() drops values of the other kind and equal ones, and
 * stores before it emits, so slots already read the new value.
 */
#include "settings/LiveSetting.h"

namespace pixelsieve::settings {

LiveSetting::LiveSetting(Value initial, QObject* parent)
    : QObject(parent), value_(std::move(initial))
{
}

bool LiveSetting::boolean() const
{
    const bool* value = std::get_if<bool>(&value_);
    return value != nullptr && *value;
}

const std::string& LiveSetting::text() const
{
    // Static, because the function returns a reference.
    static const std::string empty;
    const std::string* value = std::get_if<std::string>(&value_);
    return value != nullptr ? *value : empty;
}

void LiveSetting::set(Value value)
{
    if (value.index() != value_.index() || value == value_)
        return;
    value_ = std::move(value);
    emit changed();
}

} // namespace pixelsieve::settings
