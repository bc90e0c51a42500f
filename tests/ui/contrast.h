/*
 * Finds the contrast ratio of two colours: each channel is linearised, weighted into a luminance
 * and offset by 0.05, and the larger is divided by the smaller, so the result runs from 1 for
 * equal colours to 21 for black and white.
 */
#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

/// The contrast of two colours as the web's accessibility guidelines count it.
inline double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}
