#pragma once

// The meter's windows with every message box answered and recorded, and the stored settings
// read back one value at a time.

#include "tests/meter/meter_fixture.h"

#include "platform/classlib/registry.h"
#include "platform/win/user32/messagebox.h"

#include <optional>
#include <string>
#include <vector>

class MeterWindows : public metertest::MeterFixture
{
protected:
    MeterWindows()
    {
        previousBoxes_ =
            user32::SetMessageBoxHandler([this](const user32::MessageBoxRequest &request) {
                boxes.push_back(request.text);
                return IDOK;
            });
    }
    ~MeterWindows() override
    {
        DestroyWindows();
        user32::SetMessageBoxHandler(previousBoxes_);
    }

    static std::optional<int> stored(const std::string &name)
    {
        TRegistry registry;
        if (!registry.OpenKey(SettingsKey, false) || !registry.ValueExists(name))
            return std::nullopt;
        return registry.ReadInteger(name);
    }

    std::vector<std::string> boxes;

private:
    user32::MessageBoxHandler previousBoxes_;
};
