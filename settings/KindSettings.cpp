/*
 * Builds the set of enabled document kinds by matching each choice's settings key against the live
 * settings and testing its boolean.
 */
#include "settings/KindSettings.h"

namespace pixelsieve::settings {

run::EnabledKinds enabled_kinds(const SettingsMap& app_settings)
{
    run::EnabledKinds enabled;
    for (const run::KindChoiceText& choice : run::kind_choices())
        for (const auto& [key, live] : app_settings)
            if (key == choice.settings_key && live->boolean())
                enabled.set(choice.choice);
    return enabled;
}

} // namespace pixelsieve::settings
