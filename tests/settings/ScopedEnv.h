#pragma once
// Sets or unsets environment variables for one test and puts the old values back afterwards.
// Names and values are UTF-8.

#include <map>
#include <optional>
#include <string>

#include "platform/EnvironmentVariable.h"

namespace pixelsieve::test {

class ScopedEnv {
  public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                platform::set_environment_variable(name, *value);
            else
                platform::unset_environment_variable(name);
        }
    }
    void set(const std::string& name, const std::string& value)
    {
        remember(name);
        platform::set_environment_variable(name, value);
    }
    void unset(const std::string& name)
    {
        remember(name);
        platform::unset_environment_variable(name);
    }

  private:
    void remember(const std::string& name)
    {
        if (!saved_.count(name))
            saved_[name] = platform::environment_variable(name);
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace pixelsieve::test
