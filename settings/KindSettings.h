#pragma once
// Which document kinds the live settings enable.

#include "run/DocumentKinds.h"
#include "settings/LiveSetting.h"

namespace pixelsieve::settings {

// Each choice whose settings key names a true boolean in `app_settings`; a key that is
// missing counts as off.
run::EnabledKinds enabled_kinds(const SettingsMap& app_settings);

} // namespace pixelsieve::settings
