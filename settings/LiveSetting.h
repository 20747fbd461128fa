#pragma once
// An observable setting value that widgets bind to: writing it updates every bound widget,
// and a bound widget writes it on every user change. Boolean or text, fixed at creation.

#include <QObject>

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pixelsieve::settings {

class LiveSetting : public QObject {
    Q_OBJECT

  public:
    using Value = std::variant<bool, std::string>;

    LiveSetting(Value initial, QObject* parent = nullptr);

    bool is_boolean() const { return std::holds_alternative<bool>(value_); }
    const Value& value() const { return value_; }
    // The boolean; false for a text setting.
    bool boolean() const;
    // The text; "" for a boolean setting.
    const std::string& text() const;

    // Writes a value of the setting's own kind; a value of the other kind is ignored.
    // Emits changed() only when the value differs, so two-way bindings settle.
    void set(Value value);

  signals:
    void changed();

  private:
    Value value_;
};

// The run settings by key, in their fixed order. The pointers are the live settings themselves;
// the map owns none of them.
using SettingsMap = std::vector<std::pair<std::string, LiveSetting*>>;

} // namespace pixelsieve::settings
