#include "meter/KeyMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Recorder : public KeyMapTargets
{
public:
    std::vector<std::string> calls;

    void resetReadouts() override { calls.push_back("reset readouts"); }
    void selectMeterStandard(int item) override
    {
        calls.push_back("meter standard " + std::to_string(item));
    }
    void selectReference(int item) override
    {
        calls.push_back("reference " + std::to_string(item));
    }
    void toggleDownLevels() override { calls.push_back("toggle down levels"); }
    void toggleCorrelationDisplay() override { calls.push_back("toggle correlation display"); }
};

struct KeyCase
{
    WORD key;
    std::vector<std::string> calls;
};

// Every key of the map with what it does, in order; keys beside the mapped ones do nothing (the
// main keyboard's digits, F9, the keypad's 2 for the reference that has no key).
TEST(KeyMap, EveryKeyRunsItsRowsInOrder)
{
    const KeyCase cases[] = {
        {27, {"reset readouts"}},
        {112, {"meter standard 0"}},
        {113, {"meter standard 1"}},
        {114, {"meter standard 2"}},
        {115, {"meter standard 3"}},
        {116, {"meter standard 4"}},
        {117, {"meter standard 5"}},
        {118, {"meter standard 6", "toggle down levels"}},
        {119, {"meter standard 7", "toggle correlation display"}},
        {96, {"reference 0"}},
        {97, {"reference 1"}},
        {98, {}},
        {'0', {}},
        {'1', {}},
        {120, {}},
        {13, {}},
    };
    for (const KeyCase &c : cases) {
        Recorder recorder;
        applyKeyMap(c.key, recorder);
        EXPECT_EQ(recorder.calls, c.calls) << "key " << c.key;
    }
}

} // namespace
