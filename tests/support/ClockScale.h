#pragma once

#include "Clock.h"

// Runs the program's clock at another speed for one test.
class ClockScale {
public:
    explicit ClockScale(double scale)
        : m_before(Clock::scale())
    {
        Clock::setScale(scale);
    }
    ~ClockScale() { Clock::setScale(m_before); }
    ClockScale(const ClockScale&) = delete;
    ClockScale& operator=(const ClockScale&) = delete;

private:
    double m_before;
};
